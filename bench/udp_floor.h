// The floor the query is measured against: one 48-byte datagram out and the
// answer back on a loopback socket that is already open and connected. Host
// sockets, kept out of the translation unit that sees the layer's socket names.
#pragma once

#include <cstdint>

class UdpFloor {
 public:
  explicit UdpFloor(std::uint16_t port);
  ~UdpFloor();
  UdpFloor(const UdpFloor&) = delete;
  UdpFloor& operator=(const UdpFloor&) = delete;

  // Sends a 48-byte client request and waits for the reply; false on a failure.
  bool RoundTrip();

 private:
  int fd_ = -1;
};
