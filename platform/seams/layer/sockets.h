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

namespace layer {

enum WaitFor : unsigned { kWaitRead = 1, kWaitWrite = 2, kWaitExcept = 4 };
struct WaitItem {
  long id;         // the implementation's socket
  unsigned want;   // WaitFor bits
  unsigned ready;  // filled in: the WaitFor bits that came true
};

// Socket ids are the implementation's own (a descriptor on Linux); the program
// never sees them. Each call returns its result, or -1 with an errno value in
// *error; the layer turns errno into the platform's number.
class Sockets {
 public:
  virtual ~Sockets() = default;

  // The version a start is granted and the highest one offered, for a request
  // (low byte major, high byte minor). Returns 0 or the platform's error number
  // (WSAVERNOTSUPPORTED, WSASYSNOTREADY). The default grants 1.1 to any request
  // from 1.1 up.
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
  // Waits until an item is ready, at most timeoutUs microseconds (negative: no
  // limit). Returns the count of ready items, 0 on timeout. A pending error or a
  // hang-up makes a socket readable: the next receive reports it.
  virtual int Wait(WaitItem* items, std::size_t count, long long timeoutUs, int* error) = 0;
  // IPv4 addresses of a name, network order. Returns 0, or the platform's
  // resolver error (WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY, WSANO_DATA).
  virtual int Resolve(const char* name, std::vector<std::uint32_t>* addresses) = 0;
};

// The sockets the layer uses now: the Linux ones unless others are installed.
Sockets& CurrentSockets();
// Installs sockets and returns the previous ones; nullptr restores the Linux ones.
// Handles opened before keep the implementation they were opened on.
Sockets* InstallSockets(Sockets* sockets);

// POSIX sockets, getaddrinfo and ppoll.
Sockets& LinuxSockets();

// Text to a network-order IPv4 address, the forms inet_aton reads (a.b.c.d,
// a.b.c, a.b, a). The same for every implementation.
bool ParseDottedIPv4(const char* text, std::uint32_t* address);

// Starts not yet cleaned up, over the whole process.
int WinsockStartCount();
// Socket handles open now (a clean-up that ends the last start closes them all).
std::size_t OpenSocketCount();

// Installs sockets for the life of a scope.
class ScopedSockets {
 public:
  explicit ScopedSockets(Sockets& sockets) : previous_(InstallSockets(&sockets)) {}
  ~ScopedSockets() { InstallSockets(previous_); }
  ScopedSockets(const ScopedSockets&) = delete;
  ScopedSockets& operator=(const ScopedSockets&) = delete;

 private:
  Sockets* previous_;
};

}  // namespace layer
