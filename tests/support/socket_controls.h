// Test controls over the Linux sockets: a resolver of the test's own, what a
// start is granted, and failures of single calls. The first use installs, for
// the rest of the process, sockets that forward every call to the Linux ones
// unless a control says otherwise; nothing of this is in the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layer/sockets.h"
#include "win/types.h"

namespace testing_support {

// What gethostbyname asks: a name to IPv4 addresses in network byte order.
// Returns kNone, or the resolver's answer that the layer reports as the
// platform's resolver error (kNoName: WSAHOST_NOT_FOUND...).
using Resolver =
    std::function<layer::ResolveFailure(const std::string& name, std::vector<std::uint32_t>* addresses)>;
// Installs a resolver and returns the previous one; an empty one restores the
// host's resolver. Tests install one so that no query leaves the machine.
Resolver InstallResolver(Resolver resolver);

// From now on WSAStartup grants this version (wVersion and wHighVersion) to every
// request; 0 restores the normal grant.
void SetWinsockGrantedVersion(WORD version);
// From now on WSAStartup fails as the host would with errno `err` (the layer
// reports the platform's number for it: ENOSYS is WSASYSNOTREADY); 0 restores it.
void FailWinsockStartupWith(int err);

// The socket calls a test can make fail.
enum class SocketCall { kSocket, kConnect, kSend, kRecv, kSelect, kClosesocket };
// The next `times` calls of `call` fail as the host would with errno `err` (the
// layer reports the platform's number for it) and do nothing else; 0 times
// clears it. closesocket still closes.
void InjectSocketFailure(SocketCall call, int err, int times = 1);

}  // namespace testing_support
