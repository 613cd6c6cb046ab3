// The contract tables against the Linux layer. Rows that set the clock run here
// for real, so this program refuses to start outside the clock guard
// (tests/support/sandbox.sh): in a child user namespace, where the kernel
// refuses any change of the real clock, with the virtual clock preloaded, which
// takes the steps instead and, like the kernel, only with CAP_SYS_TIME
// effective. Run with --net, so the sockets rows see only this loopback.
//
// A row that needs a state of the clock right runs in a child process that
// first lowers the right as asked (as namespace root the suite holds it fully).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "blocked.h"
#include "capstate.h"
#include "contract.h"
#include "fake_sntp_server.h"

namespace {

// A UDP peer on 127.0.0.1 that answers each datagram with `length` bytes.
class Peer {
 public:
  explicit Peer(int length) : length_(length) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      std::perror("contract peer");
      std::abort();
    }
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  unsigned short Port() const { return port_; }

 private:
  void Serve() {
    std::string reply(static_cast<std::size_t>(length_), '\0');
    for (int i = 0; i < length_; ++i) reply[static_cast<std::size_t>(i)] = static_cast<char>(i + 1);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char request[512];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      if (::recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &size) < 0) continue;
      if ((ntohl(from.sin_addr.s_addr) >> 24) != 127) continue;  // loopback only
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }

  int length_;
  int fd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class LinuxEnvironment final : public contract::Environment {
 public:
  const char* Name() const override { return "linux"; }

  contract::Outcome WithClockRight(contract::Right right, const std::function<contract::Outcome()>& row) override {
    int fds[2];
    if (::pipe(fds) != 0) return {-999, 0, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      std::string report;
      const bool permitted = right == contract::Right::kHeld;
      const auto sets = testing_support::LowerClockRight(/*fromPermitted=*/!permitted)
                            ? testing_support::ReadClockRightSets()
                            : testing_support::ClockRightSets{};
      if (!sets.read || sets.permitted != permitted || sets.effective) {
        report = "-999\n0\nthe clock right could not be set up\n";
      } else {
        const contract::Outcome o = row();
        report = std::to_string(o.result) + "\n" + std::to_string(o.lastError) + "\n" + o.seen + "\n";
      }
      const ssize_t written = ::write(fds[1], report.data(), report.size());
      _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-999, 0, "the row's process failed"};
    std::istringstream lines(report);
    std::string result, error, seen;
    std::getline(lines, result);
    std::getline(lines, error);
    std::getline(lines, seen);
    return {std::stoll(result), static_cast<DWORD>(std::stoul(error)), seen};
  }

  unsigned short AnsweringPeer(int length) override {
    auto& peer = peers_[length];
    if (!peer) peer = std::make_unique<Peer>(length);
    return peer->Port();
  }

  unsigned short RefusedPort() override { return testing_support::FreeLoopbackPort(); }

  // `act` runs once this thread is inside the call the layer blocks in: a
  // wait (select, over ppoll) or a receive.
  contract::Outcome WhileWaiting(const std::function<contract::Outcome()>& wait,
                                 const std::function<void()>& act) override {
    std::thread other([&act, waiter = testing_support::ThisThreadId()] {
      if (!testing_support::WaitUntilBlockedIn(waiter, {SYS_ppoll, SYS_recvfrom})) {
        ADD_FAILURE() << "the call never blocked";
      }
      act();
    });
    const contract::Outcome outcome = wait();
    other.join();
    return outcome;
  }

 private:
  std::map<int, std::unique_ptr<Peer>> peers_;
};

// Inside the guard: a child user namespace (its uid map is not the whole
// identity range of the initial one) and the virtual clock preloaded.
bool InsideTheClockGuard(std::string* why) {
  std::ifstream map("/proc/self/uid_map");
  long inner = -1, outer = -1, count = -1;
  if (!(map >> inner >> outer >> count)) {
    *why = "no uid map";
    return false;
  }
  if (inner == 0 && outer == 0 && count == 4294967295L) {
    *why = "in the initial user namespace, where a step would move the real clock";
    return false;
  }
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::strstr(preload, "vclock") == nullptr || std::getenv("VELMORA_VCLOCK_FILE") == nullptr) {
    *why = "the virtual clock is not preloaded";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!InsideTheClockGuard(&why)) {
    std::fprintf(stderr, "contract_linux_test: %s; run it through tests/support/sandbox.sh --net\n", why.c_str());
    return 97;
  }
  LinuxEnvironment environment;
  contract::SetEnvironment(&environment);
  return RUN_ALL_TESTS();
}
