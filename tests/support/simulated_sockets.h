// Simulated sockets: an in-memory loopback network with the Linux semantics the
// program meets. UDP only moves datagrams between a socket and the peers a test
// puts on loopback ports; nothing leaves the process and nothing blocks.
//  - connect to any 127.x.y.z address, and to 0.0.0.0, which Linux delivers to
//    this machine; any other address has no route (ENETUNREACH);
//  - a datagram to a port where no peer listens is refused: the socket turns
//    readable and the next send or receive fails with ECONNREFUSED, once;
//  - a receive takes one whole datagram and reports its whole length;
//  - a peer's answers arrive with the send that caused it, or, from a timed
//    peer, each after its own delay on the simulated clock given; a wait that
//    finds nothing ready moves that clock to the next arrival within its
//    timeout, or lets the whole timeout pass (durations read through the layer
//    add up) and returns 0, at once when it has no limit; a receive with
//    nothing queued fails with EAGAIN instead of blocking;
//  - the resolver knows "localhost", dotted texts and the names a test adds;
//  - a woken socket (Wake: the layer closes its handle while a call uses it)
//    reads as hung up: readable, and a receive gets nothing, as on Linux.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "layer/clock.h"
#include "layer/sockets.h"

namespace testing_support {

class SimulatedClock;

class SimulatedSockets final : public layer::Sockets {
 public:
  using Datagram = std::vector<std::uint8_t>;
  // A peer's answer to one datagram: the datagrams it sends back, in order.
  using Peer = std::function<std::vector<Datagram>(const Datagram& request)>;
  // A timed peer's answer: each datagram with the time after the request at
  // which it arrives (needs the simulated clock).
  using Arrival = std::pair<std::chrono::nanoseconds, Datagram>;
  using TimedPeer = std::function<std::vector<Arrival>(const Datagram& request)>;

  explicit SimulatedSockets(SimulatedClock* clock = nullptr) : clock_(clock) {}

  layer::SocketResult<long> Open(int family, int type, int protocol) override;
  layer::SocketError Connect(long id, std::uint32_t address, std::uint16_t port) override;
  layer::SocketResult<long> Send(long id, const void* data, std::size_t length, int flags) override;
  layer::SocketResult<long> Receive(long id, void* data, std::size_t length, int flags, bool datagram) override;
  layer::SocketError Close(long id) override;
  layer::SocketError Wake(long id) override;
  layer::SocketResult<int> Wait(layer::WaitItem* items, std::size_t count, long long timeoutUs) override;
  layer::SocketResult<std::vector<std::uint32_t>> Resolve(const char* name) override;

  // A peer on a loopback port (host byte order; every 127.x.y.z address and
  // 0.0.0.0 reach it), answering each datagram.
  void AddPeer(std::uint16_t port, Peer peer);
  void AddTimedPeer(std::uint16_t port, TimedPeer peer);
  void RemovePeer(std::uint16_t port);
  // The resolver gives these addresses (network order) for the name, or the
  // failure.
  void AddName(const std::string& name, std::vector<std::uint32_t> addresses,
               layer::ResolveFailure failure = layer::ResolveFailure::kNone);

  // The next wait that finds nothing ready first runs `action` (without the
  // simulator's lock), as if another thread acted while it blocked, and then
  // looks again.
  void DuringNextWait(std::function<void()> action);

  // Sockets open now, and datagrams sent to peers so far.
  std::size_t OpenCount() const;
  std::size_t SentCount() const;

 private:
  struct Socket {
    int type = 0;
    bool connected = false;
    std::uint32_t address = 0;
    std::uint16_t port = 0;  // host order
    std::deque<Datagram> queue;
    std::multimap<layer::MonoTime, Datagram> arriving;  // a timed peer's, not yet due
    int pendingError = 0;
    bool woken = false;
  };
  layer::SocketResult<int> Ready(layer::WaitItem* items, std::size_t count);
  // Moves what is due by now from `arriving` to the queue.
  void Deliver(Socket& socket);
  layer::MonoTime Now() const;
  // The socket of an id, or null (EBADF).
  Socket* Find(long id);

  SimulatedClock* clock_;
  mutable std::mutex mutex_;
  long nextId_ = 3;
  std::map<long, Socket> sockets_;
  std::map<std::uint16_t, TimedPeer> peers_;
  std::map<std::string, std::pair<std::vector<std::uint32_t>, layer::ResolveFailure>> names_;
  std::size_t sent_ = 0;
  std::function<void()> duringWait_;
};

}  // namespace testing_support
