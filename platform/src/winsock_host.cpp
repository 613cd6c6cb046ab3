// The host side of Windows Sockets: POSIX sockets, getaddrinfo and ppoll.
// This file must not include win/winsock.h (see winsock_host.h).
#include "winsock_host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "win/winsock_errors.h"

namespace layer::host {

int WsaErrorFromErrno(int err) {
  switch (err) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EPERM:
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;  // EWOULDBLOCK is the same number here
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOMEM:
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    default:
      // A number with no counterpart is a gap in this table: say so, loudly.
      std::fprintf(stderr, "winsock: errno %d (%s) has no Windows Sockets number\n", err,
                   std::strerror(err));
      return WSASYSCALLFAILURE;
  }
}

namespace {

int Fail(int* error, int wsaError) {
  *error = wsaError;
  return -1;
}

bool IsSocketDescriptor(long fd) {
  if (fd < 0 || fd > INT_MAX) return false;
  struct stat st{};
  return fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A datagram the peer refused shows up as ECONNREFUSED on the next send or
// receive; the platform reports it as a reset connection.
int DatagramError(int err) {
  return err == ECONNREFUSED ? WSAECONNRESET : WsaErrorFromErrno(err);
}

}  // namespace

long OpenSocket(int family, int type, int protocol, int* error) {
  // The platform's numbers for AF_INET, SOCK_STREAM and SOCK_DGRAM are the host's.
  const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return Fail(error, WsaErrorFromErrno(errno));
  return fd;
}

int ConnectV4(long fd, std::uint32_t address, std::uint16_t port, int* error) {
  if (fd < 0 || fd > INT_MAX) return Fail(error, WSAENOTSOCK);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = port;
  peer.sin_addr.s_addr = address;
  int rc;
  do {
    rc = ::connect(static_cast<int>(fd), reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Fail(error, WsaErrorFromErrno(errno));
  return 0;
}

long SendOn(long fd, const void* data, std::size_t length, int flags, int* error) {
  if (fd < 0 || fd > INT_MAX) return Fail(error, WSAENOTSOCK);
  ssize_t n;
  do {
    n = ::send(static_cast<int>(fd), data, length, flags | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(error, DatagramError(errno));
  return n;
}

long ReceiveOn(long fd, void* data, std::size_t length, int flags, int* error) {
  if (fd < 0 || fd > INT_MAX) return Fail(error, WSAENOTSOCK);
  // On a datagram socket MSG_TRUNC makes recv return the datagram's whole
  // length. The platform fills the buffer with the start of a longer datagram,
  // discards the rest and fails with WSAEMSGSIZE; the caller must not take the
  // cut datagram for a whole one. (On a stream socket MSG_TRUNC would discard
  // the data, so it is used on datagram sockets only.)
  int type = 0;
  socklen_t typeLength = sizeof type;
  const bool datagram = ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 &&
                        type == SOCK_DGRAM;
  ssize_t n;
  do {
    n = ::recv(static_cast<int>(fd), data, length, flags | (datagram ? MSG_TRUNC : 0));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(error, DatagramError(errno));
  if (datagram && static_cast<std::size_t>(n) > length) return Fail(error, WSAEMSGSIZE);
  return n;
}

int CloseSocket(long fd, int* error) {
  if (!IsSocketDescriptor(fd)) return Fail(error, WSAENOTSOCK);
  // close() releases the descriptor even when it reports EINTR; never retry.
  if (::close(static_cast<int>(fd)) != 0 && errno != EINTR) {
    return Fail(error, WsaErrorFromErrno(errno));
  }
  return 0;
}

int WaitReady(WaitItem* items, std::size_t count, long long timeoutUs, int* error) {
  std::vector<pollfd> polls(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!IsSocketDescriptor(items[i].fd)) return Fail(error, WSAENOTSOCK);
    short events = 0;
    if (items[i].want & kWaitRead) events |= POLLIN;
    if (items[i].want & kWaitWrite) events |= POLLOUT;
    if (items[i].want & kWaitExcept) events |= POLLPRI;
    polls[i] = pollfd{static_cast<int>(items[i].fd), events, 0};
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
  if (rc < 0) return Fail(error, WsaErrorFromErrno(errno));

  int ready = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const short got = polls[i].revents;
    unsigned bits = 0;
    // An error waiting to be collected, or a hang-up, makes a socket readable:
    // the next receive reports it.
    if ((items[i].want & kWaitRead) && (got & (POLLIN | POLLERR | POLLHUP))) bits |= kWaitRead;
    if ((items[i].want & kWaitWrite) && (got & (POLLOUT | POLLERR))) bits |= kWaitWrite;
    if ((items[i].want & kWaitExcept) && (got & POLLPRI)) bits |= kWaitExcept;
    items[i].ready = bits;
    if (bits != 0) ++ready;
  }
  return ready;
}

bool ParseIPv4(const char* text, std::uint32_t* address) {
  in_addr parsed{};
  if (::inet_aton(text, &parsed) == 0) return false;
  *address = parsed.s_addr;
  return true;
}

int ResolveV4(const char* name, std::vector<std::uint32_t>* addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(name, nullptr, &hints, &found);
  switch (rc) {
    case 0: break;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return WSANO_DATA;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SYSTEM: return WsaErrorFromErrno(errno);
    default: return WSAHOST_NOT_FOUND;  // EAI_NONAME and anything else
  }
  addresses->clear();
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    bool seen = false;
    for (std::uint32_t known : *addresses) seen = seen || known == in->sin_addr.s_addr;
    if (!seen) addresses->push_back(in->sin_addr.s_addr);
  }
  ::freeaddrinfo(found);
  return addresses->empty() ? WSANO_DATA : 0;
}

}  // namespace layer::host
