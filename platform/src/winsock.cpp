// Windows Sockets 1.1 in the platform's names. Host calls go through
// winsock_host.h; every error reaches the caller in the last-error value.
#include "win/winsock.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "layer/winsock_control.h"
#include "winsock_host.h"

namespace {

std::atomic<int> g_starts{0};
std::atomic<WORD> g_grantedVersion{0};
std::atomic<int> g_startupError{0};

std::mutex g_resolverMutex;
layer::Resolver g_resolver;

struct Injected {
  std::atomic<int> error{0};
  std::atomic<int> times{0};
};
Injected g_injected[6];

// True, with the error set, when a test made this call fail.
bool InjectedFailure(layer::SocketCall call) {
  Injected& injected = g_injected[static_cast<int>(call)];
  int times = injected.times.load();
  while (times > 0) {
    if (injected.times.compare_exchange_weak(times, times - 1)) {
      SetLastError(static_cast<DWORD>(injected.error.load()));
      return true;
    }
  }
  return false;
}

bool Started() {
  if (g_starts.load(std::memory_order_acquire) > 0) return true;
  SetLastError(WSANOTINITIALISED);
  return false;
}

// A handle is the host descriptor it stands for; anything out of that range is no socket.
long ToDescriptor(SOCKET s) {
  return s <= static_cast<SOCKET>(0x7fffffff) ? static_cast<long>(s) : -1L;
}

int Failed(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

void CopyText(char* to, std::size_t size, const char* text) {
  std::strncpy(to, text, size - 1);
  to[size - 1] = '\0';
}

// The entry gethostbyname hands out: owned by the thread, rebuilt at each call.
struct HostEntryStore {
  hostent entry{};
  std::string name;
  std::vector<u_long> addresses;
  std::vector<char*> addressList;
  char* noAliases[1] = {nullptr};
};
thread_local HostEntryStore t_host;

}  // namespace

// ---- Start and clean-up --------------------------------------------------

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  if (const int error = g_startupError.load(); error != 0) return error;
  if (lpWSAData == nullptr) return WSAEFAULT;

  WORD granted = g_grantedVersion.load();
  if (granted == 0) {
    const BYTE major = LOBYTE(wVersionRequested);
    const BYTE minor = HIBYTE(wVersionRequested);
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    granted = MAKEWORD(1, 1);
  }

  std::memset(lpWSAData, 0, sizeof *lpWSAData);
  lpWSAData->wVersion = granted;
  lpWSAData->wHighVersion = granted;
  CopyText(lpWSAData->szDescription, sizeof lpWSAData->szDescription,
           "Velmora Windows Sockets layer over POSIX sockets");
  CopyText(lpWSAData->szSystemStatus, sizeof lpWSAData->szSystemStatus, "Running");
  lpWSAData->iMaxSockets = 32767;
  lpWSAData->iMaxUdpDg = 65467;
  g_starts.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

int WSACleanup() {
  int starts = g_starts.load(std::memory_order_acquire);
  do {
    if (starts <= 0) return Failed(WSANOTINITIALISED);
  } while (!g_starts.compare_exchange_weak(starts, starts - 1, std::memory_order_acq_rel));
  return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

namespace layer {

int WinsockStartCount() { return g_starts.load(std::memory_order_acquire); }
void SetWinsockGrantedVersion(WORD version) { g_grantedVersion.store(version); }
void FailWinsockStartupWith(int error) { g_startupError.store(error); }

void InjectSocketFailure(SocketCall call, int error, int times) {
  Injected& injected = g_injected[static_cast<int>(call)];
  injected.error.store(error);
  injected.times.store(times > 0 ? times : 0);
}

Resolver InstallResolver(Resolver resolver) {
  std::lock_guard lock(g_resolverMutex);
  Resolver previous = std::move(g_resolver);
  g_resolver = std::move(resolver);
  return previous;
}

}  // namespace layer

// ---- Addresses -----------------------------------------------------------

u_long inet_addr(const char* cp) {
  if (cp == nullptr) return INADDR_NONE;
  std::uint32_t address = 0;
  return layer::host::ParseIPv4(cp, &address) ? address : INADDR_NONE;
}

hostent* gethostbyname(const char* name) {
  if (!Started()) return nullptr;
  if (name == nullptr) {
    SetLastError(WSAEFAULT);
    return nullptr;
  }

  layer::Resolver resolver;
  {
    std::lock_guard lock(g_resolverMutex);
    resolver = g_resolver;
  }
  std::vector<std::uint32_t> found;
  const int error = resolver ? resolver(name, &found) : layer::host::ResolveV4(name, &found);
  if (error == 0 && found.empty()) {
    SetLastError(WSANO_DATA);
    return nullptr;
  }
  if (error != 0) {
    SetLastError(static_cast<DWORD>(error));
    return nullptr;
  }

  HostEntryStore& store = t_host;
  store.name = name;
  store.addresses.assign(found.begin(), found.end());
  store.addressList.clear();
  for (u_long& address : store.addresses) store.addressList.push_back(reinterpret_cast<char*>(&address));
  store.addressList.push_back(nullptr);
  store.entry.h_name = store.name.data();
  store.entry.h_aliases = store.noAliases;
  store.entry.h_addrtype = AF_INET;
  store.entry.h_length = sizeof(u_long);
  store.entry.h_addr_list = store.addressList.data();
  return &store.entry;
}

u_short htons(u_short hostshort) { return __builtin_bswap16(hostshort); }
u_short ntohs(u_short netshort) { return __builtin_bswap16(netshort); }
u_long htonl(u_long hostlong) { return __builtin_bswap32(hostlong); }
u_long ntohl(u_long netlong) { return __builtin_bswap32(netlong); }
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte-order calls assume a little-endian host");

// ---- Sockets -------------------------------------------------------------

SOCKET socket(int af, int type, int protocol) {
  if (!Started() || InjectedFailure(layer::SocketCall::kSocket)) return INVALID_SOCKET;
  if (af != AF_INET) {
    SetLastError(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != SOCK_DGRAM && type != SOCK_STREAM) {
    SetLastError(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  int error = 0;
  const long fd = layer::host::OpenSocket(af, type, protocol, &error);
  if (fd < 0) {
    SetLastError(static_cast<DWORD>(error));
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
  if (!Started() || InjectedFailure(layer::SocketCall::kConnect)) return SOCKET_ERROR;
  if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) return Failed(WSAEFAULT);
  sockaddr_in peer{};
  std::memcpy(&peer, name, sizeof peer);
  if (peer.sin_family != AF_INET) return Failed(WSAEAFNOSUPPORT);
  int error = 0;
  if (layer::host::ConnectV4(ToDescriptor(s), peer.sin_addr.s_addr, peer.sin_port, &error) != 0) {
    return Failed(error);
  }
  return 0;
}

int send(SOCKET s, const char* buf, int len, int flags) {
  if (!Started() || InjectedFailure(layer::SocketCall::kSend)) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return Failed(WSAEFAULT);
  int error = 0;
  const long n = layer::host::SendOn(ToDescriptor(s), buf, static_cast<std::size_t>(len), flags, &error);
  return n < 0 ? Failed(error) : static_cast<int>(n);
}

int recv(SOCKET s, char* buf, int len, int flags) {
  if (!Started() || InjectedFailure(layer::SocketCall::kRecv)) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return Failed(WSAEFAULT);
  int error = 0;
  const long n = layer::host::ReceiveOn(ToDescriptor(s), buf, static_cast<std::size_t>(len), flags, &error);
  return n < 0 ? Failed(error) : static_cast<int>(n);
}

int closesocket(SOCKET s) {
  if (!Started()) return SOCKET_ERROR;
  int error = 0;
  const bool closed = layer::host::CloseSocket(ToDescriptor(s), &error) == 0;
  if (InjectedFailure(layer::SocketCall::kClosesocket)) return SOCKET_ERROR;
  return closed ? 0 : Failed(error);
}

// ---- Waiting -------------------------------------------------------------

int __WSAFDIsSet(SOCKET s, WSA_FD_SET* set) {
  if (set == nullptr) return 0;
  for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
    if (set->fd_array[i] == s) return 1;
  }
  return 0;
}

int select(int /*nfds: ignored, as on the platform*/, WSA_FD_SET* readfds, WSA_FD_SET* writefds,
           WSA_FD_SET* exceptfds, const WSA_TIMEVAL* timeout) {
  if (!Started() || InjectedFailure(layer::SocketCall::kSelect)) return SOCKET_ERROR;
  WSA_FD_SET* sets[3] = {readfds, writefds, exceptfds};
  const unsigned wants[3] = {layer::host::kWaitRead, layer::host::kWaitWrite, layer::host::kWaitExcept};

  // One wait item per distinct handle, with every wish for it.
  std::vector<layer::host::WaitItem> items;
  for (int k = 0; k < 3; ++k) {
    if (sets[k] == nullptr) continue;
    if (sets[k]->fd_count > FD_SETSIZE) return Failed(WSAEINVAL);
    for (u_int i = 0; i < sets[k]->fd_count; ++i) {
      const long fd = ToDescriptor(sets[k]->fd_array[i]);
      if (fd < 0) return Failed(WSAENOTSOCK);
      bool merged = false;
      for (auto& item : items) {
        if (item.fd == fd) {
          item.want |= wants[k];
          merged = true;
        }
      }
      if (!merged) items.push_back({fd, wants[k], 0});
    }
  }
  if (items.empty()) return Failed(WSAEINVAL);

  long long timeoutUs = -1;
  if (timeout != nullptr) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Failed(WSAEINVAL);
    timeoutUs = static_cast<long long>(timeout->tv_sec) * 1'000'000 + timeout->tv_usec;
  }

  int error = 0;
  if (layer::host::WaitReady(items.data(), items.size(), timeoutUs, &error) < 0) return Failed(error);

  int total = 0;
  for (int k = 0; k < 3; ++k) {
    if (sets[k] == nullptr) continue;
    u_int kept = 0;
    for (u_int i = 0; i < sets[k]->fd_count; ++i) {
      const long fd = ToDescriptor(sets[k]->fd_array[i]);
      for (const auto& item : items) {
        if (item.fd == fd && (item.ready & wants[k])) {
          sets[k]->fd_array[kept++] = sets[k]->fd_array[i];
          break;
        }
      }
    }
    sets[k]->fd_count = kept;
    total += static_cast<int>(kept);
  }
  return total;
}
