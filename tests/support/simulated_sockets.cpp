/*
 * Holds the open sockets and the peers in maps behind one mutex and moves datagrams between them
 * in memory. Send hands a request to the peer's function and files the answers in the socket's
 * `arriving` map by due time; Deliver moves those that are due to `queue`, and Receive takes them
 * from there. Find and Deliver take no lock and rely on the caller to hold mutex_, while Ready
 * takes it and so must be called without it. Peers and wait actions run with the mutex free, so
 * they may call the simulator themselves.
 */
#include "simulated_sockets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "simulated_clock.h"

namespace testing_support {
namespace {

constexpr int kStream = 1;  // SOCK_STREAM, the platform's and the host's number
constexpr int kDatagram = 2;

std::uint32_t HostOrder(std::uint32_t network) { return __builtin_bswap32(network); }

layer::SocketError Fail(int err) { return layer::SocketError::Errno(err); }

}  // namespace

SimulatedSockets::Socket* SimulatedSockets::Find(long id) {
  const auto found = sockets_.find(id);
  return found != sockets_.end() ? &found->second : nullptr;
}

layer::SocketResult<long> SimulatedSockets::Open(int family, int type, int /*protocol*/) {
  if (family != 2 /* AF_INET */) return Fail(EAFNOSUPPORT);
  if (type != kDatagram && type != kStream) return Fail(ESOCKTNOSUPPORT);
  std::lock_guard lock(mutex_);
  // Ids only count up, so a closed id is not handed out again and later calls with it get EBADF.
  const long id = nextId_++;
  sockets_[id].type = type;
  return id;
}

layer::SocketError SimulatedSockets::Connect(long id, std::uint32_t address, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  Socket* s = Find(id);
  if (s == nullptr) return Fail(EBADF);
  const std::uint32_t host = HostOrder(address);
  // Only this machine is reachable: loopback, and 0.0.0.0, which means it.
  if (host != 0 && (host >> 24) != 127) return Fail(ENETUNREACH);
  const std::uint16_t hostPort = __builtin_bswap16(port);
  if (s->type == kStream && peers_.count(hostPort) == 0) return Fail(ECONNREFUSED);
  s->connected = true;
  s->address = address;
  s->port = hostPort;
  // Connecting again drops a refusal left by the earlier peer, but datagrams already queued or
  // arriving stay.
  s->pendingError = 0;
  return {};
}

layer::SocketResult<long> SimulatedSockets::Send(long id, const void* data, std::size_t length, int /*flags*/) {
  TimedPeer peer;
  Datagram request;
  {
    std::lock_guard lock(mutex_);
    Socket* s = Find(id);
    if (s == nullptr) return Fail(EBADF);
    if (!s->connected) return Fail(EDESTADDRREQ);
    if (s->pendingError != 0) return Fail(std::exchange(s->pendingError, 0));
    const auto found = peers_.find(s->port);
    if (found == peers_.end()) {
      // The refusal comes back as an error the socket holds for its next call.
      s->pendingError = ECONNREFUSED;
      return static_cast<long>(length);
    }
    // The peer is copied so that it can run after the lock is released even if RemovePeer erases
    // its entry meanwhile.
    peer = found->second;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    request.assign(bytes, bytes + length);
    ++sent_;
  }
  // The peer runs outside the lock, as a server on its own would.
  std::vector<Arrival> replies = peer(request);
  std::lock_guard lock(mutex_);
  // The peer or another thread may have closed the socket meanwhile; the answers are then dropped
  // and the send still succeeds.
  if (Socket* s = Find(id)) {
    const layer::MonoTime sent = Now();
    // Entries with the same time keep their insertion order in a multimap, so answers with equal
    // delays stay in the order the peer gave.
    for (Arrival& reply : replies) s->arriving.emplace(sent + reply.first, std::move(reply.second));
    Deliver(*s);
  }
  return static_cast<long>(length);
}

layer::SocketResult<long> SimulatedSockets::Receive(long id, void* data, std::size_t length, int /*flags*/,
                                                    bool /*datagram*/) {
  std::lock_guard lock(mutex_);
  Socket* s = Find(id);
  if (s == nullptr) return Fail(EBADF);
  Deliver(*s);
  // Queued data goes out before a held error or a hang-up is reported, so neither hides an answer
  // that came in.
  if (!s->queue.empty()) {
    const Datagram datagram = std::move(s->queue.front());
    s->queue.pop_front();
    // A short buffer loses the rest: a 48-byte datagram read into 10 bytes copies 10 and returns
    // 48.
    const std::size_t copied = datagram.size() < length ? datagram.size() : length;
    if (copied > 0) std::memcpy(data, datagram.data(), copied);
    return static_cast<long>(datagram.size());
  }
  if (s->pendingError != 0) return Fail(std::exchange(s->pendingError, 0));
  if (s->woken) return 0L;  // hung up: nothing more to read
  return Fail(EAGAIN);
}

layer::SocketError SimulatedSockets::Close(long id) {
  std::lock_guard lock(mutex_);
  if (sockets_.erase(id) == 0) return Fail(EBADF);
  return {};
}

layer::SocketError SimulatedSockets::Wake(long id) {
  std::lock_guard lock(mutex_);
  Socket* s = Find(id);
  if (s == nullptr) return Fail(EBADF);
  s->woken = true;
  return {};
}

void SimulatedSockets::DuringNextWait(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  duringWait_ = std::move(action);
}

layer::SocketResult<int> SimulatedSockets::Ready(layer::WaitItem* items, std::size_t count) {
  std::lock_guard lock(mutex_);
  int ready = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Socket* s = Find(items[i].id);
    if (s == nullptr) return Fail(EBADF);
    Deliver(*s);
    unsigned bits = 0;
    if ((items[i].want & layer::kWaitRead) && (!s->queue.empty() || s->pendingError != 0 || s->woken)) {
      bits |= layer::kWaitRead;
    }
    if (items[i].want & layer::kWaitWrite) bits |= layer::kWaitWrite;
    items[i].ready = bits;
    if (bits != 0) ++ready;
  }
  return ready;
}

layer::SocketResult<int> SimulatedSockets::Wait(layer::WaitItem* items, std::size_t count, long long timeoutUs) {
  layer::SocketResult<int> ready = Ready(items, count);
  if (!ready.Failed() && ready.value == 0) {
    std::function<void()> action;
    {
      std::lock_guard lock(mutex_);
      // Taking the action out clears it, so it runs for one wait only.
      action = std::exchange(duringWait_, nullptr);
    }
    if (action) {
      action();
      ready = Ready(items, count);
    }
  }
  if (ready.Failed() || ready.value != 0 || clock_ == nullptr || timeoutUs <= 0) return ready;
  // The clock moves to the next arrival on a socket waited for when that comes
  // within the timeout, else the whole timeout passes.
  const layer::MonoTime now = Now();
  const layer::MonoTime limit = now + std::chrono::microseconds(timeoutUs);
  // With a timeout of 1000 us, an arrival 300 us ahead moves the clock by 300 and Ready then
  // reports it; one due exactly at 1000 leaves `next` equal to `limit` and counts as a timeout.
  layer::MonoTime next = limit;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      Socket* s = Find(items[i].id);
      if (s != nullptr && (items[i].want & layer::kWaitRead) && !s->arriving.empty()) {
        next = std::min(next, s->arriving.begin()->first);
      }
    }
  }
  clock_->Advance(next - now);
  return next < limit ? Ready(items, count) : layer::SocketResult<int>(0);
}

layer::SocketResult<std::vector<std::uint32_t>> SimulatedSockets::Resolve(const char* name) {
  {
    std::lock_guard lock(mutex_);
    // Added names are looked up first, so a test can override localhost or a dotted text.
    const auto found = names_.find(name);
    if (found != names_.end()) {
      if (found->second.second != layer::ResolveFailure::kNone) {
        return layer::SocketError::Resolve(found->second.second);
      }
      return found->second.first;
    }
  }
  std::uint32_t address = 0;
  // The host's resolver reads a dotted text (255.255.255.255 too) as itself.
  if (layer::ParseDottedIPv4(name, &address)) return std::vector<std::uint32_t>{address};
  if (std::strcmp(name, "localhost") == 0) return std::vector<std::uint32_t>{__builtin_bswap32(0x7F000001u)};
  return layer::SocketError::Resolve(layer::ResolveFailure::kNoName);
}

// Wraps the peer as a timed one with zero delays, so that Send deals with a single kind of peer.
void SimulatedSockets::AddPeer(std::uint16_t port, Peer peer) {
  AddTimedPeer(port, [peer = std::move(peer)](const Datagram& request) {
    std::vector<Arrival> arrivals;
    for (Datagram& datagram : peer(request)) arrivals.emplace_back(std::chrono::nanoseconds(0), std::move(datagram));
    return arrivals;
  });
}

void SimulatedSockets::AddTimedPeer(std::uint16_t port, TimedPeer peer) {
  std::lock_guard lock(mutex_);
  peers_[port] = std::move(peer);
}

// Without a clock the time stays at one fixed value: answers with no delay are due at once, and a
// delayed one never is.
layer::MonoTime SimulatedSockets::Now() const {
  return clock_ != nullptr ? clock_->Monotonic() : layer::MonoTime{};
}

void SimulatedSockets::Deliver(Socket& socket) {
  const layer::MonoTime now = Now();
  // The bound includes the present instant, which lets an answer with zero delay be queued within
  // the Send that caused it.
  while (!socket.arriving.empty() && socket.arriving.begin()->first <= now) {
    socket.queue.push_back(std::move(socket.arriving.begin()->second));
    socket.arriving.erase(socket.arriving.begin());
  }
}

void SimulatedSockets::RemovePeer(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  peers_.erase(port);
}

void SimulatedSockets::AddName(const std::string& name, std::vector<std::uint32_t> addresses,
                               layer::ResolveFailure failure) {
  std::lock_guard lock(mutex_);
  names_[name] = {std::move(addresses), failure};
}

std::size_t SimulatedSockets::OpenCount() const {
  std::lock_guard lock(mutex_);
  return sockets_.size();
}

std::size_t SimulatedSockets::SentCount() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace testing_support
