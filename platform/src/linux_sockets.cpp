// The Linux sockets behind Windows Sockets: POSIX sockets, getaddrinfo and
// ppoll. The only code that calls the host's sockets and resolver; it must not
// include win/winsock.h (see layer/sockets.h).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include "layer/sockets.h"
#include "linux_resolver.h"

namespace layer {
namespace {

int Descriptor(long id) { return id >= 0 && id <= INT_MAX ? static_cast<int>(id) : -1; }

class PosixSockets final : public Sockets {
 public:
  SocketResult<long> Open(int family, int type, int protocol) override {
    // The platform's numbers for AF_INET, SOCK_STREAM and SOCK_DGRAM are the host's.
    const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) return SocketError::Errno(errno);
    return static_cast<long>(fd);
  }

  SocketError Connect(long id, std::uint32_t address, std::uint16_t port) override {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = port;
    peer.sin_addr.s_addr = address;
    int rc;
    do {
      rc = ::connect(Descriptor(id), reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (rc != 0 && errno == EINTR);
    return rc != 0 ? SocketError::Errno(errno) : SocketError{};
  }

  SocketResult<long> Send(long id, const void* data, std::size_t length, int flags) override {
    ssize_t n;
    do {
      n = ::send(Descriptor(id), data, length, flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return SocketError::Errno(errno);
    return static_cast<long>(n);
  }

  SocketResult<long> Receive(long id, void* data, std::size_t length, int flags, bool datagram) override {
    // MSG_TRUNC makes a datagram socket report the datagram's whole length; on
    // a stream it would throw bytes away, so only datagrams get it.
    if (datagram) flags |= MSG_TRUNC;
    ssize_t n;
    do {
      n = ::recv(Descriptor(id), data, length, flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return SocketError::Errno(errno);
    return static_cast<long>(n);
  }

  SocketError Close(long id) override {
    // close() releases the descriptor even when it reports EINTR; never retry.
    if (::close(Descriptor(id)) != 0 && errno != EINTR) return SocketError::Errno(errno);
    return {};
  }

  SocketError Wake(long id) override {
    // A shut-down socket is readable and hung up at once, so a poll or a
    // receive on it returns; for a datagram socket that is not connected the
    // kernel says ENOTCONN, and wakes the waiters all the same.
    if (::shutdown(Descriptor(id), SHUT_RDWR) != 0 && errno != ENOTCONN) return SocketError::Errno(errno);
    return {};
  }

  SocketResult<int> Wait(WaitItem* items, std::size_t count, long long timeoutUs) override {
    std::vector<pollfd> polls(count);
    for (std::size_t i = 0; i < count; ++i) {
      short events = 0;
      if (items[i].want & kWaitRead) events |= POLLIN;
      if (items[i].want & kWaitWrite) events |= POLLOUT;
      if (items[i].want & kWaitExcept) events |= POLLPRI;
      polls[i] = pollfd{Descriptor(items[i].id), events, 0};
      items[i].ready = 0;
    }

    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::microseconds(timeoutUs < 0 ? 0 : timeoutUs);
    int rc;
    for (;;) {
      timespec ts{};
      timespec* limit = nullptr;
      if (timeoutUs >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Steady::now());
        const long long ns = left.count() > 0 ? left.count() : 0;
        ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        limit = &ts;
      }
      rc = ::ppoll(polls.data(), polls.size(), limit, nullptr);
      if (rc >= 0 || errno != EINTR) break;
    }
    if (rc < 0) return SocketError::Errno(errno);

    int ready = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const short got = polls[i].revents;
      if (got & POLLNVAL) return SocketError::Errno(ENOTSOCK);
      unsigned bits = 0;
      if ((items[i].want & kWaitRead) && (got & (POLLIN | POLLERR | POLLHUP))) bits |= kWaitRead;
      if ((items[i].want & kWaitWrite) && (got & (POLLOUT | POLLERR))) bits |= kWaitWrite;
      if ((items[i].want & kWaitExcept) && (got & POLLPRI)) bits |= kWaitExcept;
      items[i].ready = bits;
      if (bits != 0) ++ready;
    }
    return ready;
  }

  SocketResult<std::vector<std::uint32_t>> Resolve(const char* name) override {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name, nullptr, &hints, &found);
    if (rc != 0) return ResolveErrorFromHost(rc, errno);
    std::vector<std::uint32_t> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
      if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      bool seen = false;
      for (std::uint32_t known : addresses) seen = seen || known == in->sin_addr.s_addr;
      if (!seen) addresses.push_back(in->sin_addr.s_addr);
    }
    ::freeaddrinfo(found);
    if (addresses.empty()) return SocketError::Resolve(ResolveFailure::kNoData);
    return addresses;
  }
};

}  // namespace

SocketError ResolveErrorFromHost(int code, int systemError) {
  switch (code) {
    case EAI_SYSTEM: return SocketError::Errno(systemError);
    case EAI_AGAIN: return SocketError::Resolve(ResolveFailure::kTryAgain);
    case EAI_FAIL: return SocketError::Resolve(ResolveFailure::kFail);
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return SocketError::Resolve(ResolveFailure::kNoData);
    case EAI_MEMORY: return SocketError::Resolve(ResolveFailure::kNoMemory);
    default: return SocketError::Resolve(ResolveFailure::kNoName);  // EAI_NONAME and the rest
  }
}

Sockets& LinuxSockets() {
  static PosixSockets sockets;
  return sockets;
}

bool ParseDottedIPv4(const char* text, std::uint32_t* address) {
  in_addr parsed{};
  if (::inet_aton(text, &parsed) == 0) return false;
  *address = parsed.s_addr;
  return true;
}

}  // namespace layer
