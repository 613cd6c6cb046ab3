// Test controls of the layer's Windows Sockets: what WSAStartup grants, the
// balance of starts and clean-ups, and the resolver behind gethostbyname.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace layer {

// Starts not yet cleaned up, over the whole process.
int WinsockStartCount();

// From now on WSAStartup grants this version (wVersion and wHighVersion) to every
// request; 0 restores the normal grant of 1.1.
void SetWinsockGrantedVersion(WORD version);
// From now on WSAStartup fails with this error number and counts nothing;
// 0 restores normal starts.
void FailWinsockStartupWith(int error);

// The socket calls a test can make fail.
enum class SocketCall { kSocket, kConnect, kSend, kRecv, kSelect, kClosesocket };
// The next `times` calls of `call` (after Windows Sockets is started) fail with
// `error` and do nothing else; 0 times clears it. closesocket still closes.
void InjectSocketFailure(SocketCall call, int error, int times = 1);

// What gethostbyname asks: a name to IPv4 addresses in network byte order.
// Returns 0, or the platform's resolver error (WSAHOST_NOT_FOUND...).
using Resolver = std::function<int(const std::string& name, std::vector<std::uint32_t>* addresses)>;
// Installs a resolver and returns the previous one; an empty one restores the
// host's resolver (getaddrinfo). Tests install one so that no query leaves the machine.
Resolver InstallResolver(Resolver resolver);

}  // namespace layer
