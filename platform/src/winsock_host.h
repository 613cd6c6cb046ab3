// The host side of Windows Sockets: the only code that calls the host's sockets,
// resolver and poll. It speaks in neutral names and plain integers, so that
// winsock.cpp (the platform's names) and winsock_host.cpp (the host's names) never
// meet in one translation unit. Every failure comes back as the platform's error
// number, translated from errno in one place (WsaErrorFromErrno).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace layer::host {

// The platform's number for an errno value.
int WsaErrorFromErrno(int err);

// Each call returns its result, or -1 with the platform's error number in *error.
long OpenSocket(int family, int type, int protocol, int* error);
// Address and port in network byte order.
int ConnectV4(long fd, std::uint32_t address, std::uint16_t port, int* error);
long SendOn(long fd, const void* data, std::size_t length, int flags, int* error);
long ReceiveOn(long fd, void* data, std::size_t length, int flags, int* error);
// Closes only sockets: anything else fails with WSAENOTSOCK and stays open.
int CloseSocket(long fd, int* error);

enum WaitFor : unsigned { kWaitRead = 1, kWaitWrite = 2, kWaitExcept = 4 };
struct WaitItem {
  long fd;
  unsigned want;   // WaitFor bits
  unsigned ready;  // filled in: the WaitFor bits that came true
};
// Waits for any item to become ready, at most timeoutUs microseconds (negative:
// no limit). Returns the count of ready items, 0 on timeout.
int WaitReady(WaitItem* items, std::size_t count, long long timeoutUs, int* error);

// Text to a network-order IPv4 address, as inet_aton reads it.
bool ParseIPv4(const char* text, std::uint32_t* address);
// IPv4 addresses of a name through getaddrinfo; 0 or WSAHOST_NOT_FOUND,
// WSATRY_AGAIN, WSANO_RECOVERY, WSANO_DATA.
int ResolveV4(const char* name, std::vector<std::uint32_t>* addresses);

}  // namespace layer::host
