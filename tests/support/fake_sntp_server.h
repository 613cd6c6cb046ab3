// A scripted SNTP server for tests: in-process, on its own thread, on a free
// 127.0.0.1 port (or a given one). Every reply is built from the captured request,
// so a script can answer correctly or corrupt exactly one field.
//
// The interface uses plain integers only, so that a test including the layer's
// win/winsock.h can use it; the implementation talks to the host's sockets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// How the server answers each request. Timestamps are raw 64-bit NTP values.
struct SntpScript {
  enum class Action {
    kAnswer,           // reply from the port the request went to
    kSilent,           // never reply
    kFromAnotherPort,  // reply from another socket of this server (a forged source)
  };
  Action action = Action::kAnswer;

  // T2 = the request's transmit time + offsetSeconds; T3 = T2 + holdSeconds.
  double offsetSeconds = 0.0;
  double holdSeconds = 0.0;
  // Fixed values in place of the computed ones.
  std::optional<std::uint64_t> receive;
  std::optional<std::uint64_t> transmit;
  std::optional<std::uint64_t> originate;  // default: the request's transmit time
  bool wrongOriginate = false;             // the request's transmit time, last bit flipped

  int leap = 0;
  int version = 3;
  int mode = 4;
  int stratum = 2;
  std::uint32_t referenceId = 0x7F000001;
  std::size_t length = 48;  // bytes sent; beyond 48 the optional fields are filled

  // Runs on the server's thread after a request arrived (and after the strays
  // below were sent) and before the reply is built, e.g. to move a simulated
  // clock as if the exchange took time.
  std::function<void()> beforeReply;

  // Datagrams sent to the client from the same address and port before the
  // reply, each built from the request as its own script says (its own
  // beforeReply runs first), `strayGap` apart and as far before the reply.
  std::vector<SntpScript> strays;
  std::chrono::milliseconds strayGap{0};
  // When set, the first stray is sent again and again for this long (a flood),
  // before the other strays and the reply.
  std::chrono::milliseconds flood{0};

  static SntpScript Normal(double offsetSeconds = 0.0);
  static SntpScript Silent();
  static SntpScript Length(std::size_t bytes);
  static SntpScript WrongOriginate();
  static SntpScript Mode(int mode);
  static SntpScript Stratum(int stratum);
  static SntpScript KissOfDeath();  // stratum 0, reference "RATE"
  static SntpScript Leap(int leap);
  static SntpScript ZeroTransmit();
  static SntpScript FromAnotherPort();
  // `reply`, after `count` datagrams built as `stray` says.
  static SntpScript AfterStrays(const SntpScript& stray, int count, SntpScript reply = Normal());
};

// Builds the reply to `request` as `script` says (the bytes actually sent).
std::vector<std::uint8_t> BuildSntpReply(const std::vector<std::uint8_t>& request, const SntpScript& script);

class FakeSntpServer {
 public:
  // port 0: a free one. Binds 127.0.0.1 unless another loopback address is given.
  explicit FakeSntpServer(SntpScript script = SntpScript::Normal(), std::uint16_t port = 0,
                          const std::string& bindAddress = "127.0.0.1");
  ~FakeSntpServer();
  FakeSntpServer(const FakeSntpServer&) = delete;
  FakeSntpServer& operator=(const FakeSntpServer&) = delete;

  std::uint16_t Port() const { return port_; }
  void SetScript(SntpScript script);

  // Requests received so far, as received.
  std::vector<std::vector<std::uint8_t>> Requests() const;
  std::size_t RequestCount() const;

 private:
  void Serve();

  int socket_ = -1;
  int otherSocket_ = -1;  // for replies from another port
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  SntpScript script_;
  std::vector<std::vector<std::uint8_t>> requests_;
  std::thread thread_;
};

// The count of the process's open descriptors (entries of /proc/self/fd).
int OpenDescriptorCount();

// A UDP port of 127.0.0.1 that nothing listens on: one the kernel handed out to
// a socket bound for the purpose, then released (host order).
std::uint16_t FreeLoopbackPort();

}  // namespace testing_support
