// The host's sockets and resolver behind the layer's Windows Sockets. The layer
// (platform/src/winsock.cpp) keeps the platform's rules: starts and clean-ups,
// its own socket handles, error numbers, a datagram longer than the buffer. An
// implementation only moves datagrams: the Linux one over POSIX sockets, or a
// simulated one that a test installs (tests/support).
//
// This header names nothing of the platform's socket API (see win/winsock.h), so
// that the Linux implementation can include the host's headers beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layer/scoped.h"

namespace layer {

enum WaitFor : unsigned { kWaitRead = 1, kWaitWrite = 2, kWaitExcept = 4 };
struct WaitItem {
  long id;         // the implementation's socket
  unsigned want;   // WaitFor bits
  unsigned ready;  // filled in: the WaitFor bits that came true
};

// Socket ids are the implementation's own (a descriptor on Linux); the program
// never sees them. Every failure is told in the host's terms: each call returns
// its result, or -1 with an errno value in *error (Startup returns the errno
// value itself, Resolve also the resolver's own codes); the layer turns them into
// the platform's numbers, in one place (platform/src/errors.cpp).
class Sockets {
 public:
  virtual ~Sockets() = default;

  // The version a start is granted and the highest one offered, for a request
  // of 1.1 or more (low byte major, high byte minor; the layer refuses an older
  // request itself). Returns 0, or an errno value when the sockets cannot start
  // (ENOSYS: none on this system). The default grants 1.1.
  virtual int Startup(std::uint16_t requested, std::uint16_t* version, std::uint16_t* highest);

  // family and type with the platform's numbers, which are the host's.
  virtual long Open(int family, int type, int protocol, int* error) = 0;
  // Address and port in network byte order.
  virtual int Connect(long id, std::uint32_t address, std::uint16_t port, int* error) = 0;
  virtual long Send(long id, const void* data, std::size_t length, int flags, int* error) = 0;
  // Receives at most `length` bytes into `data`. On a datagram socket (the
  // caller knows what it opened) that is one datagram, and the result is its
  // whole length, which is more than `length` when the rest was cut off.
  virtual long Receive(long id, void* data, std::size_t length, int flags, bool datagram, int* error) = 0;
  virtual int Close(long id, int* error) = 0;
  // Wakes every call blocked on the socket (a wait, a receive), so that it
  // returns soon; the socket stays open until Close. The layer calls it when a
  // socket's handle is closed while another thread's call is using it. The
  // default does nothing, for implementations in which nothing blocks.
  virtual int Wake(long id, int* error);
  // Waits until an item is ready, at most timeoutUs microseconds (negative: no
  // limit). Returns the count of ready items, 0 on timeout. A pending error or a
  // hang-up makes a socket readable: the next receive reports it.
  virtual int Wait(WaitItem* items, std::size_t count, long long timeoutUs, int* error) = 0;
  // IPv4 addresses of a name, network order. Returns 0, or the host resolver's
  // code (EAI_NONAME, EAI_AGAIN, EAI_FAIL, EAI_NODATA...; those are negative)
  // or an errno value (positive) where the resolver reports a system error.
  virtual int Resolve(const char* name, std::vector<std::uint32_t>* addresses) = 0;
};

// The sockets the layer uses now: the Linux ones unless others are installed.
Sockets& CurrentSockets();
// Installs sockets and returns the previous ones; nullptr restores the Linux ones.
// Handles opened on the Linux sockets keep them. Handles opened on other sockets
// being replaced are closed through them then (their owner may discard them
// right after): those handles name no socket any more.
Sockets* InstallSockets(Sockets* sockets);

// POSIX sockets, getaddrinfo and ppoll.
Sockets& LinuxSockets();

// Text to a network-order IPv4 address, the forms inet_aton reads (a.b.c.d,
// a.b.c, a.b, a). The same for every implementation.
bool ParseDottedIPv4(const char* text, std::uint32_t* address);

// Installs sockets for the life of a scope.
using ScopedSockets = Scoped<Sockets, InstallSockets>;

}  // namespace layer
