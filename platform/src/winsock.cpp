// Windows Sockets 1.1 in the platform's names, over the installed sockets
// (layer/sockets.h). The platform's rules live here, whichever implementation
// moves the datagrams: the count of starts, the layer's own socket handles,
// error numbers, a datagram longer than the buffer, the broadcast address.
#include "win/winsock.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "errors.h"
#include "installed.h"
#include "layer/sockets.h"

namespace layer {

int Sockets::Startup(std::uint16_t requested, std::uint16_t* version, std::uint16_t* highest) {
  const BYTE major = LOBYTE(requested);
  const BYTE minor = HIBYTE(requested);
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  *version = MAKEWORD(1, 1);
  *highest = MAKEWORD(1, 1);
  return 0;
}

}  // namespace layer

namespace {

layer::Installed<layer::Sockets, layer::LinuxSockets> g_sockets;

// A socket handle names an entry of this table, never a host descriptor: a
// stale or made-up handle finds nothing and touches nothing. Handles are
// multiples of 4 from 0x100 up, as the platform's look, and are not reused.
struct Entry {
  layer::Sockets* sockets;
  long id;
  int type;
};
std::mutex g_mutex;
int g_starts = 0;
std::map<SOCKET, Entry> g_handles;
SOCKET g_nextHandle = 0x100;

bool Started() {
  std::lock_guard lock(g_mutex);
  if (g_starts > 0) return true;
  SetLastError(WSANOTINITIALISED);
  return false;
}

int Failed(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

// Started, and a handle of the table; else the error is set.
bool Find(SOCKET s, Entry* entry) {
  std::lock_guard lock(g_mutex);
  if (g_starts <= 0) {
    SetLastError(WSANOTINITIALISED);
    return false;
  }
  const auto found = g_handles.find(s);
  if (found == g_handles.end()) {
    SetLastError(WSAENOTSOCK);
    return false;
  }
  *entry = found->second;
  return true;
}

// A datagram the peer refused (an ICMP port-unreachable) shows up as
// ECONNREFUSED on the next send or receive; the platform reports it as a reset.
int DatagramError(int err) {
  return err == ECONNREFUSED ? WSAECONNRESET : layer::WsaErrorFromErrno(err);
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

namespace layer {

Sockets& CurrentSockets() { return g_sockets.Current(); }

Sockets* InstallSockets(Sockets* sockets) { return g_sockets.Install(sockets); }

int WinsockStartCount() {
  std::lock_guard lock(g_mutex);
  return g_starts;
}

std::size_t OpenSocketCount() {
  std::lock_guard lock(g_mutex);
  return g_handles.size();
}

}  // namespace layer

// ---- Start and clean-up --------------------------------------------------

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  if (lpWSAData == nullptr) return WSAEFAULT;
  std::uint16_t version = 0;
  std::uint16_t highest = 0;
  if (const int error = layer::CurrentSockets().Startup(wVersionRequested, &version, &highest)) {
    return error;
  }
  std::memset(lpWSAData, 0, sizeof *lpWSAData);
  lpWSAData->wVersion = version;
  lpWSAData->wHighVersion = highest;
  CopyText(lpWSAData->szDescription, sizeof lpWSAData->szDescription,
           "Velmora Windows Sockets layer over POSIX sockets");
  CopyText(lpWSAData->szSystemStatus, sizeof lpWSAData->szSystemStatus, "Running");
  lpWSAData->iMaxSockets = 32767;
  lpWSAData->iMaxUdpDg = 65467;
  std::lock_guard lock(g_mutex);
  ++g_starts;
  return 0;
}

int WSACleanup() {
  std::map<SOCKET, Entry> left;
  {
    std::lock_guard lock(g_mutex);
    if (g_starts <= 0) return Failed(WSANOTINITIALISED);
    // The clean-up that ends the last start closes every socket still open.
    if (--g_starts == 0) left.swap(g_handles);
  }
  for (const auto& [handle, entry] : left) {
    int error = 0;
    entry.sockets->Close(entry.id, &error);
  }
  return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

// ---- Addresses -----------------------------------------------------------

u_long inet_addr(const char* cp) {
  if (cp == nullptr) return INADDR_NONE;
  std::uint32_t address = 0;
  return layer::ParseDottedIPv4(cp, &address) ? address : INADDR_NONE;
}

hostent* gethostbyname(const char* name) {
  if (!Started()) return nullptr;
  if (name == nullptr) {
    SetLastError(WSAEFAULT);
    return nullptr;
  }
  std::vector<std::uint32_t> found;
  const int error = layer::CurrentSockets().Resolve(name, &found);
  if (error != 0 || found.empty()) {
    SetLastError(static_cast<DWORD>(error != 0 ? error : WSANO_DATA));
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
  if (!Started()) return INVALID_SOCKET;
  if (af != AF_INET) {
    SetLastError(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != SOCK_DGRAM && type != SOCK_STREAM) {
    SetLastError(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  layer::Sockets& sockets = layer::CurrentSockets();
  int error = 0;
  const long id = sockets.Open(af, type, protocol, &error);
  if (id < 0) {
    SetLastError(static_cast<DWORD>(layer::WsaErrorFromErrno(error)));
    return INVALID_SOCKET;
  }
  std::lock_guard lock(g_mutex);
  const SOCKET handle = g_nextHandle;
  g_nextHandle += 4;
  g_handles[handle] = Entry{&sockets, id, type};
  return handle;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
  Entry entry;
  if (!Find(s, &entry)) return SOCKET_ERROR;
  if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) return Failed(WSAEFAULT);
  sockaddr_in peer{};
  std::memcpy(&peer, name, sizeof peer);
  if (peer.sin_family != AF_INET) return Failed(WSAEAFNOSUPPORT);
  // A datagram socket reaches the broadcast address only with SO_BROADCAST,
  // which this layer does not offer: refused whatever the routes say.
  if (entry.type == SOCK_DGRAM && peer.sin_addr.s_addr == INADDR_NONE) return Failed(WSAEACCES);
  int error = 0;
  if (entry.sockets->Connect(entry.id, peer.sin_addr.s_addr, peer.sin_port, &error) != 0) {
    return Failed(layer::WsaErrorFromErrno(error));
  }
  return 0;
}

int send(SOCKET s, const char* buf, int len, int flags) {
  Entry entry;
  if (!Find(s, &entry)) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return Failed(WSAEFAULT);
  int error = 0;
  const long n = entry.sockets->Send(entry.id, buf, static_cast<std::size_t>(len), flags, &error);
  return n < 0 ? Failed(DatagramError(error)) : static_cast<int>(n);
}

int recv(SOCKET s, char* buf, int len, int flags) {
  Entry entry;
  if (!Find(s, &entry)) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return Failed(WSAEFAULT);
  int error = 0;
  const bool datagram = entry.type == SOCK_DGRAM;
  const long n = entry.sockets->Receive(entry.id, buf, static_cast<std::size_t>(len), flags, datagram, &error);
  if (n < 0) return Failed(DatagramError(error));
  // A datagram longer than the buffer fills it, and the rest is lost: the
  // platform reports that as a failure.
  if (datagram && n > len) return Failed(WSAEMSGSIZE);
  return static_cast<int>(n);
}

int closesocket(SOCKET s) {
  Entry entry;
  {
    std::lock_guard lock(g_mutex);
    if (g_starts <= 0) return Failed(WSANOTINITIALISED);
    const auto found = g_handles.find(s);
    if (found == g_handles.end()) return Failed(WSAENOTSOCK);
    entry = found->second;
    g_handles.erase(found);
  }
  int error = 0;
  if (entry.sockets->Close(entry.id, &error) != 0) return Failed(layer::WsaErrorFromErrno(error));
  return 0;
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
  if (!Started()) return SOCKET_ERROR;
  WSA_FD_SET* sets[3] = {readfds, writefds, exceptfds};
  const unsigned wants[3] = {layer::kWaitRead, layer::kWaitWrite, layer::kWaitExcept};

  // One wait item per distinct handle, with every wish for it.
  std::vector<SOCKET> handles;
  std::vector<layer::WaitItem> items;
  layer::Sockets* sockets = nullptr;
  for (int k = 0; k < 3; ++k) {
    if (sets[k] == nullptr) continue;
    if (sets[k]->fd_count > FD_SETSIZE) return Failed(WSAEINVAL);
    for (u_int i = 0; i < sets[k]->fd_count; ++i) {
      const SOCKET handle = sets[k]->fd_array[i];
      bool merged = false;
      for (std::size_t j = 0; j < handles.size(); ++j) {
        if (handles[j] == handle) {
          items[j].want |= wants[k];
          merged = true;
        }
      }
      if (merged) continue;
      Entry entry;
      if (!Find(handle, &entry)) return SOCKET_ERROR;
      if (sockets != nullptr && entry.sockets != sockets) return Failed(WSAEINVAL);
      sockets = entry.sockets;
      handles.push_back(handle);
      items.push_back({entry.id, wants[k], 0});
    }
  }
  if (items.empty()) return Failed(WSAEINVAL);

  long long timeoutUs = -1;
  if (timeout != nullptr) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Failed(WSAEINVAL);
    timeoutUs = static_cast<long long>(timeout->tv_sec) * 1'000'000 + timeout->tv_usec;
  }

  int error = 0;
  if (sockets->Wait(items.data(), items.size(), timeoutUs, &error) < 0) {
    return Failed(layer::WsaErrorFromErrno(error));
  }

  int total = 0;
  for (int k = 0; k < 3; ++k) {
    if (sets[k] == nullptr) continue;
    u_int kept = 0;
    for (u_int i = 0; i < sets[k]->fd_count; ++i) {
      for (std::size_t j = 0; j < handles.size(); ++j) {
        if (handles[j] == sets[k]->fd_array[i] && (items[j].ready & wants[k])) {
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
