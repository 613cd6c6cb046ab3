// chronyd from Debian as an independent SNTP peer on a loopback port: the program
// unpacked from its package (tests/support/peer_package.sh), never an installed
// service. It runs with -x, so it never touches the clock, without the virtual
// clock (it serves the real time), from a configuration in a temporary folder, and
// is ended by its pid when the object goes. Tests start it inside the clock guard.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace testing_support {

class ChronyPeer {
 public:
  // Starts the chronyd at `program` on 127.0.0.1:port (0: a free port) with
  // `local stratum N`; with stratum 0, with no source at all, so that it answers
  // as a server that is not synchronised.
  explicit ChronyPeer(std::string program, std::uint16_t port = 0, int stratum = 8);
  ~ChronyPeer();
  ChronyPeer(const ChronyPeer&) = delete;
  ChronyPeer& operator=(const ChronyPeer&) = delete;

  // Sends client requests (bounded in count and time) until one is answered by a
  // synchronised server reply, or with `synchronised` false by any server reply.
  // False when none came within `limit`.
  bool WaitUntilAnswering(std::chrono::milliseconds limit, bool synchronised = true);

  std::uint16_t Port() const { return port_; }
  int Pid() const { return pid_; }
  // chronyd's own output so far, for messages when something fails.
  std::string Log() const;

 private:
  std::string dir_;
  std::uint16_t port_ = 0;
  int pid_ = -1;
};

}  // namespace testing_support
