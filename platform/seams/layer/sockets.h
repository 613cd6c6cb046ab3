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
#include <utility>
#include <vector>

#include "layer/scoped.h"

namespace layer {

enum WaitFor : unsigned { kWaitRead = 1, kWaitWrite = 2, kWaitExcept = 4 };
struct WaitItem {
  long id;         // the implementation's socket
  unsigned want;   // WaitFor bits
  unsigned ready;  // filled in: the WaitFor bits that came true
};

// How a call of the sockets failed, in the host's terms: an errno value, or one
// of the resolver's own answers, which have none. Every call of Sockets reports
// its failure in this one shape; the layer turns it into the platform's number
// in one place (platform/src/errors.cpp). A default one is success.
enum class ResolveFailure {
  kNone,
  kNoName,    // no such name
  kTryAgain,  // the name server could not answer now
  kFail,      // the name server failed for good
  kNoData,    // the name is known but has no IPv4 address
  kNoMemory,  // out of memory while resolving
};
struct SocketError {
  int err = 0;  // an errno value, or 0
  ResolveFailure resolve = ResolveFailure::kNone;

  static SocketError Errno(int err) { return SocketError{err, ResolveFailure::kNone}; }
  static SocketError Resolve(ResolveFailure failure) { return SocketError{0, failure}; }
  bool Failed() const { return err != 0 || resolve != ResolveFailure::kNone; }
};

// A call's value, or its failure (then `value` is its default).
template <typename T>
struct SocketResult {
  T value{};
  SocketError error;

  SocketResult() = default;
  SocketResult(T v) : value(std::move(v)) {}  // NOLINT: a value is a success
  SocketResult(SocketError e) : error(e) {}   // NOLINT: an error is a failure
  bool Failed() const { return error.Failed(); }
};

// The version a start is granted and the highest one offered (low byte major,
// high byte minor).
struct SocketVersions {
  std::uint16_t version = 0;
  std::uint16_t highest = 0;
};

// Socket ids are the implementation's own (a descriptor on Linux); the program
// never sees them.
class Sockets {
 public:
  virtual ~Sockets() = default;

  // The versions for a request of 1.1 or more (the layer refuses an older
  // request itself); fails when the sockets cannot start (ENOSYS: none on this
  // system). The default grants 1.1.
  virtual SocketResult<SocketVersions> Startup(std::uint16_t requested);

  // family and type with the platform's numbers, which are the host's.
  virtual SocketResult<long> Open(int family, int type, int protocol) = 0;
  // Address and port in network byte order.
  virtual SocketError Connect(long id, std::uint32_t address, std::uint16_t port) = 0;
  virtual SocketResult<long> Send(long id, const void* data, std::size_t length, int flags) = 0;
  // Receives at most `length` bytes into `data`. On a datagram socket (the
  // caller knows what it opened) that is one datagram, and the result is its
  // whole length, which is more than `length` when the rest was cut off.
  virtual SocketResult<long> Receive(long id, void* data, std::size_t length, int flags, bool datagram) = 0;
  virtual SocketError Close(long id) = 0;
  // Wakes every call blocked on the socket (a wait, a receive), so that it
  // returns soon; the socket stays open until Close. The layer calls it when a
  // socket's handle is closed while another thread's call is using it. The
  // default does nothing, for implementations in which nothing blocks.
  virtual SocketError Wake(long id);
  // Waits until an item is ready, at most timeoutUs microseconds (negative: no
  // limit). The count of ready items, 0 on timeout. A pending error or a
  // hang-up makes a socket readable: the next receive reports it.
  virtual SocketResult<int> Wait(WaitItem* items, std::size_t count, long long timeoutUs) = 0;
  // IPv4 addresses of a name, network order. The layer takes an empty list
  // for kNoData.
  virtual SocketResult<std::vector<std::uint32_t>> Resolve(const char* name) = 0;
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
