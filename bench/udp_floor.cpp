/*
 * Connects the socket once, so that a round trip is just a send and a blocking recv without
 * addresses.
 */
#include "udp_floor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

UdpFloor::UdpFloor(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
}

UdpFloor::~UdpFloor() { ::close(fd_); }

bool UdpFloor::RoundTrip() {
  unsigned char request[48] = {0x1B};
  request[40] = 0xE9;  // a nonzero transmit time
  unsigned char reply[68];
  if (::send(fd_, request, sizeof request, 0) != sizeof request) return false;
  // An error gives -1 and a short datagram less than 48; both count as failure.
  return ::recv(fd_, reply, sizeof reply, 0) >= 48;
}
