/*
 * Answers UDP time requests on loopback from a script, so that a test decides what the client
 * sees. The constructor binds two sockets and starts a thread; that thread records each request in
 * requests_, copies the current script, and sends what BuildSntpReply makes of the two. One mutex
 * guards the script and the recorded requests, which tests reach from their own thread, while
 * stop_ ends the loop. Replies carry no time of this machine: unless the script fixes them, their
 * timestamps are derived from the one in the request.
 */
#include "fake_sntp_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

// Big-endian, as on the wire: 00 00 00 01 80 00 00 00 gives 0x0000000180000000, 1.5 seconds. Bytes
// beyond the end count as zero, so a short request is still answered.
std::uint64_t ReadTimestamp(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    value = (value << 8) | (offset + i < bytes.size() ? bytes[offset + i] : 0);
  }
  return value;
}

// Does not check the size: the caller must provide offset + 8 bytes. BuildSntpReply does so with
// its 68-byte minimum.
void WriteTimestamp(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
}

// value + seconds, in NTP units (2^32 per second), wrapping as the era does.
std::uint64_t Shifted(std::uint64_t value, double seconds) {
  // 2.5 seconds become 10737418240 units. A negative shift turns into a large unsigned number, and
  // the wrapping addition then subtracts.
  const auto units = static_cast<std::int64_t>(std::llround(seconds * 4294967296.0));
  return value + static_cast<std::uint64_t>(units);
}

// The caller owns the returned descriptor; every throw after the socket is opened closes it first.
int BoundUdpSocket(const std::string& address, std::uint16_t port, std::uint16_t* boundPort) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("fake SNTP server: socket: ") + std::strerror(errno));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      (ntohl(local.sin_addr.s_addr) >> 24) != 127) {
    ::close(fd);
    throw std::runtime_error("fake SNTP server: loopback addresses only: " + address);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    throw std::runtime_error(std::string("fake SNTP server: bind: ") + std::strerror(err));
  }
  // With port 0 the kernel picks the number, so it has to be read back from the socket.
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  if (boundPort != nullptr) *boundPort = ntohs(local.sin_port);
  return fd;
}

}  // namespace

SntpScript SntpScript::Normal(double offsetSeconds) {
  SntpScript s;
  s.offsetSeconds = offsetSeconds;
  return s;
}
SntpScript SntpScript::Silent() {
  SntpScript s;
  s.action = Action::kSilent;
  return s;
}
SntpScript SntpScript::Length(std::size_t bytes) {
  SntpScript s;
  s.length = bytes;
  return s;
}
SntpScript SntpScript::WrongOriginate() {
  SntpScript s;
  s.wrongOriginate = true;
  return s;
}
SntpScript SntpScript::Mode(int mode) {
  SntpScript s;
  s.mode = mode;
  return s;
}
SntpScript SntpScript::Stratum(int stratum) {
  SntpScript s;
  s.stratum = stratum;
  return s;
}
// The originate time still echoes the request, so the client can match the reply. The zero receive
// time makes the reference time zero as well.
SntpScript SntpScript::KissOfDeath() {
  SntpScript s;
  s.stratum = 0;
  s.referenceId = 0x52415445;  // "RATE"
  s.receive = 0;
  s.transmit = 0;
  return s;
}
SntpScript SntpScript::Leap(int leap) {
  SntpScript s;
  s.leap = leap;
  return s;
}
SntpScript SntpScript::ZeroTransmit() {
  SntpScript s;
  s.transmit = 0;
  return s;
}
SntpScript SntpScript::FromAnotherPort() {
  SntpScript s;
  s.action = Action::kFromAnotherPort;
  return s;
}

// Strays already in `reply` are replaced, and a negative count means none.
SntpScript SntpScript::AfterStrays(const SntpScript& stray, int count, SntpScript reply) {
  reply.strays.assign(static_cast<std::size_t>(count > 0 ? count : 0), stray);
  return reply;
}

std::vector<std::uint8_t> BuildSntpReply(const std::vector<std::uint8_t>& request, const SntpScript& script) {
  // At least 68 bytes while building, so that the fixed offsets below stay inside the buffer even
  // for a script length of 20; the resize at the end cuts it to the length asked for.
  std::vector<std::uint8_t> reply(std::max<std::size_t>(script.length, 68), 0);
  const std::uint64_t t1 = ReadTimestamp(request, 40);
  const std::uint64_t t2 = script.receive.value_or(Shifted(t1, script.offsetSeconds));
  // Builds on t2, so a fixed receive time moves this one too. With offset 2.5 and hold 0.5 it is
  // t1 + 3 seconds.
  const std::uint64_t t3 = script.transmit.value_or(Shifted(t2, script.holdSeconds));
  std::uint64_t originate = script.originate.value_or(t1);
  // Applied last, so it also corrupts an originate time the script has fixed.
  if (script.wrongOriginate) originate ^= 1;

  // Two bits of leap, three of version, three of mode: the defaults 0, 3 and 4 give 0x1C. The
  // masks keep an oversized value out of its neighbour's bits.
  reply[0] = static_cast<std::uint8_t>(((script.leap & 3) << 6) | ((script.version & 7) << 3) | (script.mode & 7));
  reply[1] = static_cast<std::uint8_t>(script.stratum);
  reply[2] = 6;                                   // poll 64 s
  reply[3] = static_cast<std::uint8_t>(-20);      // precision about 1 us
  reply[12] = static_cast<std::uint8_t>(script.referenceId >> 24);
  reply[13] = static_cast<std::uint8_t>(script.referenceId >> 16);
  reply[14] = static_cast<std::uint8_t>(script.referenceId >> 8);
  reply[15] = static_cast<std::uint8_t>(script.referenceId);
  WriteTimestamp(reply, 16, t2 & ~0xFFFFFFFFull);  // reference: the last whole second
  WriteTimestamp(reply, 24, originate);
  WriteTimestamp(reply, 32, t2);
  WriteTimestamp(reply, 40, t3);
  for (std::size_t i = 48; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(0xA0 + i);  // key id, digest
  reply.resize(script.length);
  return reply;
}

FakeSntpServer::FakeSntpServer(SntpScript script, std::uint16_t port, const std::string& bindAddress)
    : script_(std::move(script)) {
  socket_ = BoundUdpSocket(bindAddress, port, &port_);
  try {
    // Port 0 cannot yield the main port again, since socket_ still holds it.
    otherSocket_ = BoundUdpSocket(bindAddress, 0, nullptr);
  } catch (...) {
    ::close(socket_);
    // The destructor does not run for a constructor that throws, so the first socket is closed
    // here.
    throw;
  }
  // Last, because Serve uses both sockets from its first moment.
  thread_ = std::thread([this] { Serve(); });
}

// Join before closing, or the thread could use a closed descriptor or one reused for something
// else. The wait includes any reply in progress, with its hook and gaps.
FakeSntpServer::~FakeSntpServer() {
  stop_ = true;
  thread_.join();
  ::close(otherSocket_);
  ::close(socket_);
}

// Counts from the next request taken up; one being answered keeps its own copy.
void FakeSntpServer::SetScript(SntpScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<std::vector<std::uint8_t>> FakeSntpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeSntpServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void FakeSntpServer::Serve() {
  while (!stop_) {
    pollfd p{socket_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;  // wake up regularly to see stop_

    std::vector<std::uint8_t> request(2048);
    sockaddr_in client{};
    socklen_t clientLength = sizeof client;
    const ssize_t n = ::recvfrom(socket_, request.data(), request.size(), 0,
                                 reinterpret_cast<sockaddr*>(&client), &clientLength);
    if (n < 0) continue;
    // Cut to what arrived, so that tests see the exact datagram. An empty one is recorded too and
    // answered as if its time were zero.
    request.resize(static_cast<std::size_t>(n));
    // Answers go back only to loopback.
    if ((ntohl(client.sin_addr.s_addr) >> 24) != 127) continue;

    SntpScript script;
    {
      // One lock for both steps, and released before anything is sent: a beforeReply hook may then
      // call SetScript or Requests without a deadlock. A client holding its reply also finds its
      // request already counted.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      script = script_;
    }
    // Sends one datagram and ignores the script's own strays, so strays do not nest. A silent
    // script returns before its hook runs.
    const auto sendTo = [&](const SntpScript& s) {
      if (s.action == SntpScript::Action::kSilent) return;
      if (s.beforeReply) s.beforeReply();
      const std::vector<std::uint8_t> reply = BuildSntpReply(request, s);
      const int from = s.action == SntpScript::Action::kFromAnotherPort ? otherSocket_ : socket_;
      ::sendto(from, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&client), clientLength);
    };
    if (script.flood.count() > 0 && !script.strays.empty()) {
      const auto end = std::chrono::steady_clock::now() + script.flood;
      while (!stop_ && std::chrono::steady_clock::now() < end) sendTo(script.strays.front());
    }
    for (const SntpScript& stray : script.strays) {
      // The flood has already sent this one; it is told apart by address, as equal copies may
      // follow it.
      if (script.flood.count() > 0 && &stray == &script.strays.front()) continue;
      sendTo(stray);
      // Also after the last stray: three strays 10 ms apart put the reply at least 30 ms after the
      // first.
      if (script.strayGap.count() > 0) std::this_thread::sleep_for(script.strayGap);
    }
    sendTo(script);
  }
}

// Returns -1 when the folder cannot be opened, so callers must not take the result as a count
// unchecked.
int OpenDescriptorCount() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the directory's own descriptor
}

std::uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  // The port is read while the socket is still open, and a failure is thrown only after the close,
  // so no descriptor leaks.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(local.sin_port);
}

}  // namespace testing_support
