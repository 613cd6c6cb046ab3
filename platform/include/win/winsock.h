// Windows Sockets 1.1: the calls, records and error numbers the program uses.
//
// Only the layer touches the host's sockets. This header declares the platform's
// names (socket, connect, fd_set, timeval, sockaddr_in, hostent, htons...) with
// the platform's types and meanings; behind them the layer's own sockets move
// the datagrams (on Linux over the host's POSIX sockets, resolver and poll, in
// one file that never includes this header).
//
// The host's C library declares fd_set, timeval and select through <cstdlib> and
// <string> already, with another meaning (a descriptor bitmap). So that both can
// live in one translation unit, this header pulls those declarations in first and
// then names its own records WSA_FD_SET and WSA_TIMEVAL (and its 32-bit WSA_ULONG),
// with fd_set, timeval and u_long as macros for them; the FD_* macros are the platform's. select is an overload on the
// platform's set type. A file that includes this header must therefore not use the
// host's select or fd_set; no file outside platform/ has reason to.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "win/types.h"
#include "win/winsock_errors.h"

// The C library's u_char, u_short and u_int are the same types; its u_long has
// 64 bits, the platform's 32, so u_long names the platform's own type here.
using u_char = unsigned char;
using u_short = unsigned short;
using u_int = unsigned int;
using WSA_ULONG = std::uint32_t;
#define u_long WSA_ULONG

// A socket handle: an entry of the layer's own table, never a host descriptor,
// so a stale or made-up handle names no socket (WSAENOTSOCK) and touches no
// descriptor of the process. Not a number the program may compute with.
using SOCKET = std::uintptr_t;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

#ifndef AF_INET
#define AF_INET 2
#endif
#ifndef SOCK_STREAM
#define SOCK_STREAM 1
#endif
#ifndef SOCK_DGRAM
#define SOCK_DGRAM 2
#endif
#ifndef INADDR_ANY
#define INADDR_ANY static_cast<u_long>(0x00000000)
#endif
#ifndef INADDR_NONE
#define INADDR_NONE static_cast<u_long>(0xffffffff)
#endif

// ---- Start and clean-up --------------------------------------------------

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
  WORD wVersion;      // the version granted
  WORD wHighVersion;  // the highest version offered
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

// Grants 1.1 to any request for 1.1 or later and counts the start; a request
// below 1.1 gets WSAVERNOTSUPPORTED. Returns 0 or the error number (the last-error
// value is not used). Every socket call needs a start not yet cleaned up, and
// fails with WSANOTINITIALISED otherwise.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
// Undoes one start; the one that ends the last start closes every socket still
// open. Without a start: SOCKET_ERROR, WSANOTINITIALISED.
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

// ---- Addresses -----------------------------------------------------------

struct in_addr {
  u_long s_addr;  // network byte order
};

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  short sin_family;
  u_short sin_port;  // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16);
static_assert(sizeof(sockaddr) == 16);

struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;  // null-terminated; each entry h_length bytes, network order
};
#define h_addr h_addr_list[0]

// The dotted form (and the shorter forms a.b.c, a.b, a) to a network-order
// address; INADDR_NONE when the text is not one, which 255.255.255.255 also gives.
u_long inet_addr(const char* cp);
// IPv4 addresses of a name. The entry belongs to the calling thread and stays
// valid until its next call. On failure: null, with WSAHOST_NOT_FOUND,
// WSATRY_AGAIN, WSANO_RECOVERY or WSANO_DATA in the last-error value.
hostent* gethostbyname(const char* name);

u_short htons(u_short hostshort);
u_short ntohs(u_short netshort);
u_long htonl(u_long hostlong);
u_long ntohl(u_long netlong);

// ---- Sockets -------------------------------------------------------------

SOCKET socket(int af, int type, int protocol);
// A datagram socket cannot be connected to the broadcast address (there is no
// SO_BROADCAST here): WSAEACCES.
int connect(SOCKET s, const sockaddr* name, int namelen);
int send(SOCKET s, const char* buf, int len, int flags);
// A datagram the peer refused (an ICMP port-unreachable) reads as WSAECONNRESET.
// A datagram longer than len fills the buffer, the rest is lost, and the call
// fails with WSAEMSGSIZE.
int recv(SOCKET s, char* buf, int len, int flags);
int closesocket(SOCKET s);

// ---- Waiting -------------------------------------------------------------

#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ZERO
#undef FD_ISSET
#define FD_SETSIZE 64

// A set of handles (not a bitmap), as the platform has it.
struct WSA_FD_SET {
  u_int fd_count;
  SOCKET fd_array[FD_SETSIZE];
};
struct WSA_TIMEVAL {
  long tv_sec;
  long tv_usec;
};
#define fd_set WSA_FD_SET
#define timeval WSA_TIMEVAL

int __WSAFDIsSet(SOCKET s, WSA_FD_SET* set);

inline void WsaFdSetAdd(SOCKET s, WSA_FD_SET* set) {
  for (u_int i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] == s) return;
  }
  if (set->fd_count < FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}
inline void WsaFdSetRemove(SOCKET s, WSA_FD_SET* set) {
  for (u_int i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] == s) {
      for (u_int j = i + 1; j < set->fd_count; ++j) set->fd_array[j - 1] = set->fd_array[j];
      --set->fd_count;
      return;
    }
  }
}

#define FD_ZERO(set) (static_cast<WSA_FD_SET*>(set)->fd_count = 0)
#define FD_SET(s, set) WsaFdSetAdd((s), (set))
#define FD_CLR(s, set) WsaFdSetRemove((s), (set))
#define FD_ISSET(s, set) __WSAFDIsSet((s), (set))

// The first argument is ignored. Waits until a handle of readfds can be read
// (data, or an error to collect), one of writefds written, or one of exceptfds
// has urgent data, or the timeout passes (null: no limit). Leaves in each set
// only its ready handles and returns their total count, 0 on timeout. All three
// sets empty or null: WSAEINVAL. A handle that is no socket: WSAENOTSOCK.
int select(int nfds, WSA_FD_SET* readfds, WSA_FD_SET* writefds, WSA_FD_SET* exceptfds,
           const WSA_TIMEVAL* timeout);
