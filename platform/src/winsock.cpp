// Windows Sockets 1.1 in the platform's names, over the installed sockets
// (layer/sockets.h). The platform's rules live here, whichever implementation
// moves the datagrams: the count of starts, the layer's own socket handles,
// error numbers, a datagram longer than the buffer, the broadcast address.
#include "win/winsock.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "errors.h"
#include "installed.h"
#include "layer/handles.h"
#include "layer/sockets.h"

namespace layer {

SocketResult<SocketVersions> Sockets::Startup(std::uint16_t) {
  return SocketVersions{MAKEWORD(1, 1), MAKEWORD(1, 1)};
}

SocketError Sockets::Wake(long) { return {}; }

}  // namespace layer

namespace {

constinit layer::Installed<layer::Sockets, layer::LinuxSockets> g_sockets;

// A socket handle names one of these in the layer's handle table, never a host
// descriptor: a stale or made-up handle finds nothing and touches nothing. A
// call holds the object for its span, so a close on another thread cannot
// release the descriptor under it (nor can the kernel hand the number to
// another socket meanwhile): the close wakes the call, and whoever lets go of
// the object last closes the descriptor.
struct Socket final : layer::HandleObject {
  Socket(layer::Sockets* on, long socketId, int socketType)
      : HandleObject(layer::HandleKind::kSocket), sockets(on), id(socketId), type(socketType) {}
  ~Socket() override {
    if (!released.exchange(true)) sockets->Close(id);
  }
  layer::Sockets* const sockets;
  const long id;
  const int type;
  std::atomic<bool> closed{false};    // the handle was closed, maybe while a call held it
  std::atomic<bool> released{false};  // closed through its sockets
};
using SocketRef = std::shared_ptr<Socket>;

std::mutex g_mutex;
int g_starts = 0;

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

// Started, and a socket handle of the table; else null, with the error set.
SocketRef Find(SOCKET s) {
  if (!Started()) return nullptr;
  auto found = std::static_pointer_cast<Socket>(layer::Handles().Find(s, layer::HandleKind::kSocket));
  if (found == nullptr) SetLastError(WSAENOTSOCK);
  return found;
}

// Closes a socket whose handle has left the table. When a call on another thread
// still holds it, that call is woken (it fails with WSAEINTR, as the platform's
// blocking calls do when their socket is closed) and the descriptor closes when
// it lets go. Returns 0 or the platform's error number.
int Close(SocketRef socket) {
  socket->closed = true;
  if (socket.use_count() > 1) {
    socket->sockets->Wake(socket->id);
    return 0;
  }
  if (socket->released.exchange(true)) return 0;
  const layer::SocketError error = socket->sockets->Close(socket->id);
  return error.Failed() ? layer::WsaErrorFrom(error) : 0;
}

// A call that held the socket while its handle was closed.
bool ClosedMeanwhile(const Socket& socket) { return socket.closed.load(); }

// A datagram the peer refused (an ICMP port-unreachable) shows up as
// ECONNREFUSED on the next send or receive; the platform reports it as a reset.
int DatagramError(const layer::SocketError& error) {
  return error.err == ECONNREFUSED ? WSAECONNRESET : layer::WsaErrorFrom(error);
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

Sockets* InstallSockets(Sockets* sockets) {
  Sockets* previous = g_sockets.Install(sockets);
  // Sockets that go out may be discarded by their owner right after: what is
  // open on them is closed now, while they are there to close it, so that no
  // later call (a clean-up, the last holder letting go) reaches them.
  if (previous != &CurrentSockets() && previous != &LinuxSockets()) {
    for (auto& object : Handles().RemoveAll(HandleKind::kSocket, [previous](const HandleObject& o) {
           return static_cast<const Socket&>(o).sockets == previous;
         })) {
      Close(std::static_pointer_cast<Socket>(std::move(object)));
    }
  }
  return previous;
}

}  // namespace layer

// ---- Start and clean-up --------------------------------------------------

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  if (lpWSAData == nullptr) return WSAEFAULT;
  // Versions before 1.1 are not offered.
  const BYTE major = LOBYTE(wVersionRequested);
  const BYTE minor = HIBYTE(wVersionRequested);
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  const auto granted = layer::CurrentSockets().Startup(wVersionRequested);
  if (granted.Failed()) return layer::WsaErrorFrom(granted.error);
  std::memset(lpWSAData, 0, sizeof *lpWSAData);
  lpWSAData->wVersion = granted.value.version;
  lpWSAData->wHighVersion = granted.value.highest;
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
  {
    std::lock_guard lock(g_mutex);
    if (g_starts <= 0) return Failed(WSANOTINITIALISED);
    if (--g_starts > 0) return 0;
  }
  // The clean-up that ends the last start closes every socket still open.
  for (auto& object : layer::Handles().RemoveAll(layer::HandleKind::kSocket, [](const layer::HandleObject&) {
         return true;
       })) {
    Close(std::static_pointer_cast<Socket>(std::move(object)));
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
  const auto found = layer::CurrentSockets().Resolve(name);
  if (found.Failed() || found.value.empty()) {
    SetLastError(static_cast<DWORD>(found.Failed() ? layer::WsaErrorFrom(found.error) : WSANO_DATA));
    return nullptr;
  }

  HostEntryStore& store = t_host;
  store.name = name;
  store.addresses.assign(found.value.begin(), found.value.end());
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
  const auto opened = sockets.Open(af, type, protocol);
  if (opened.Failed()) {
    SetLastError(static_cast<DWORD>(layer::WsaErrorFrom(opened.error)));
    return INVALID_SOCKET;
  }
  return layer::Handles().Add(std::make_shared<Socket>(&sockets, opened.value, type));
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
  const SocketRef socket = Find(s);
  if (socket == nullptr) return SOCKET_ERROR;
  if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) return Failed(WSAEFAULT);
  sockaddr_in peer{};
  std::memcpy(&peer, name, sizeof peer);
  if (peer.sin_family != AF_INET) return Failed(WSAEAFNOSUPPORT);
  // A datagram socket reaches the broadcast address only with SO_BROADCAST,
  // which this layer does not offer: refused whatever the routes say.
  if (socket->type == SOCK_DGRAM && peer.sin_addr.s_addr == INADDR_NONE) return Failed(WSAEACCES);
  const layer::SocketError error = socket->sockets->Connect(socket->id, peer.sin_addr.s_addr, peer.sin_port);
  return error.Failed() ? Failed(layer::WsaErrorFrom(error)) : 0;
}

int send(SOCKET s, const char* buf, int len, int flags) {
  const SocketRef socket = Find(s);
  if (socket == nullptr) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return Failed(WSAEFAULT);
  const auto sent = socket->sockets->Send(socket->id, buf, static_cast<std::size_t>(len), flags);
  return sent.Failed() ? Failed(DatagramError(sent.error)) : static_cast<int>(sent.value);
}

int recv(SOCKET s, char* buf, int len, int flags) {
  const SocketRef socket = Find(s);
  if (socket == nullptr) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return Failed(WSAEFAULT);
  const bool datagram = socket->type == SOCK_DGRAM;
  const auto received = socket->sockets->Receive(socket->id, buf, static_cast<std::size_t>(len), flags, datagram);
  if (ClosedMeanwhile(*socket)) return Failed(WSAEINTR);
  if (received.Failed()) return Failed(DatagramError(received.error));
  // A datagram longer than the buffer fills it, and the rest is lost: the
  // platform reports that as a failure.
  if (datagram && received.value > len) return Failed(WSAEMSGSIZE);
  return static_cast<int>(received.value);
}

int closesocket(SOCKET s) {
  if (!Started()) return SOCKET_ERROR;
  auto socket = std::static_pointer_cast<Socket>(layer::Handles().Remove(s, layer::HandleKind::kSocket));
  if (socket == nullptr) return Failed(WSAENOTSOCK);
  const int error = Close(std::move(socket));
  return error != 0 ? Failed(error) : 0;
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
  std::vector<SocketRef> held;  // kept alive for the wait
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
      SocketRef socket = Find(handle);
      if (socket == nullptr) return SOCKET_ERROR;
      if (sockets != nullptr && socket->sockets != sockets) return Failed(WSAEINVAL);
      sockets = socket->sockets;
      handles.push_back(handle);
      items.push_back({socket->id, wants[k], 0});
      held.push_back(std::move(socket));
    }
  }
  if (items.empty()) return Failed(WSAEINVAL);

  long long timeoutUs = -1;
  if (timeout != nullptr) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Failed(WSAEINVAL);
    timeoutUs = static_cast<long long>(timeout->tv_sec) * 1'000'000 + timeout->tv_usec;
  }

  const auto waited = sockets->Wait(items.data(), items.size(), timeoutUs);
  for (const SocketRef& socket : held) {
    if (ClosedMeanwhile(*socket)) return Failed(WSAEINTR);
  }
  if (waited.Failed()) return Failed(layer::WsaErrorFrom(waited.error));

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
