// The datagram socket the exchange talks through, over Windows Sockets.
#include "Sntp.h"

#include <cstring>

#include "win/trace.h"

BOOL CUdpSocket::Create() {
  m_socket = socket(AF_INET, SOCK_DGRAM, 0);
  return m_socket != INVALID_SOCKET;
}

// Needs Create first. Connecting a datagram socket sends nothing to the peer; it fixes the address
// that Send uses and limits Receive to datagrams from that peer.
BOOL CUdpSocket::Connect(LPCSTR host, int port) {
  ASSERT(m_socket != INVALID_SOCKET);
  sockaddr_in peer;
  std::memset(&peer, 0, sizeof peer);
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));

  // 255.255.255.255 reads as INADDR_NONE too, so it goes to the resolver.
  peer.sin_addr.s_addr = inet_addr(host);
  if (peer.sin_addr.s_addr == INADDR_NONE) {
    const hostent* entry = gethostbyname(host);
    if (entry == nullptr) return FALSE;  // the resolver's error stays
    if (entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
      SetLastError(WSANO_DATA);
      return FALSE;
    }
    // Only the resolver's first address is tried. It is already in network byte order, so it is
    // copied without conversion.
    std::memcpy(&peer.sin_addr, entry->h_addr_list[0], sizeof peer.sin_addr);
  }
  return connect(m_socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

BOOL CUdpSocket::Send(const void* buffer, int length) {
  ASSERT(m_socket != INVALID_SOCKET);
  return send(m_socket, static_cast<const char*>(buffer), length, 0) != SOCKET_ERROR;
}

// Gives recv's result unchanged: the byte count, 0 for an empty datagram, or SOCKET_ERROR.
int CUdpSocket::Receive(void* buffer, int length) {
  ASSERT(m_socket != INVALID_SOCKET);
  return recv(m_socket, static_cast<char*>(buffer), length, 0);
}

// FALSE means that select failed. A timeout is no failure: it returns TRUE with `readable` set to
// FALSE.
BOOL CUdpSocket::IsReadable(BOOL* readable, DWORD timeoutMs) {
  timeval timeout;
  timeout.tv_sec = static_cast<long>(timeoutMs / 1000);
  // The remainder goes in as microseconds: 2500 ms becomes 2 s and 500000 us.
  timeout.tv_usec = static_cast<long>((timeoutMs % 1000) * 1000);
  fd_set readSet;
  FD_ZERO(&readSet);
  FD_SET(m_socket, &readSet);
  const int result = select(0, &readSet, nullptr, nullptr, &timeout);
  if (result == SOCKET_ERROR) return FALSE;  // `readable` is left alone
  *readable = result != 0;
  return TRUE;
}

// Resetting the handle makes a second Close do nothing.
void CUdpSocket::Close() {
  if (m_socket != INVALID_SOCKET) {
    const int result = closesocket(m_socket);
    ASSERT(result != SOCKET_ERROR);
    (void)result;
  }
  m_socket = INVALID_SOCKET;
}
