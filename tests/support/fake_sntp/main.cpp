// The scripted SNTP server as a program, for tests that run the real binary in a
// network namespace. Prints "ready" once it listens, and with --delay "request"
// as each request comes, before the reply it holds back; runs until SIGINT/SIGTERM,
// until its standard input closes when --until-eof is given, or --max-seconds.
//
//   fake_sntp_server [--bind 127.0.0.1] [--port 123] [--offset 2.5] [--hold S]
//                    [--delay S] [--silent] [--from-another-port] [--length N] [--mode N]
//                    [--stratum N] [--leap N] [--kiss] [--zero-transmit]
//                    [--wrong-originate] [--max-seconds 600] [--until-eof]
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fake_sntp_server.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "fake_sntp_server: %s\n", why);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  using testing_support::SntpScript;
  SntpScript script = SntpScript::Normal();
  std::string bind = "127.0.0.1";
  long port = 123;
  double maxSeconds = 600;
  bool untilEof = false;
  double delaySeconds = 0;  // the reply goes out this long after the request came

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(("missing value after " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--bind") bind = value();
    else if (arg == "--port") port = std::strtol(value(), nullptr, 10);
    else if (arg == "--offset") script.offsetSeconds = std::strtod(value(), nullptr);
    else if (arg == "--hold") script.holdSeconds = std::strtod(value(), nullptr);
    else if (arg == "--delay") delaySeconds = std::strtod(value(), nullptr);
    else if (arg == "--silent") script.action = SntpScript::Action::kSilent;
    else if (arg == "--from-another-port") script.action = SntpScript::Action::kFromAnotherPort;
    else if (arg == "--length") script.length = std::strtoul(value(), nullptr, 10);
    else if (arg == "--mode") script.mode = std::atoi(value());
    else if (arg == "--stratum") script.stratum = std::atoi(value());
    else if (arg == "--leap") script.leap = std::atoi(value());
    else if (arg == "--kiss") script = SntpScript::KissOfDeath();
    else if (arg == "--zero-transmit") script.transmit = 0;
    else if (arg == "--wrong-originate") script.wrongOriginate = true;
    else if (arg == "--max-seconds") maxSeconds = std::strtod(value(), nullptr);
    else if (arg == "--until-eof") untilEof = true;
    else Usage(("unknown argument " + arg).c_str());
  }
  if (port < 0 || port > 65535) Usage("port out of range");
  // A reply held back: each request is a line as it comes, so that a test can
  // act while the client waits (and only then, as the line takes time too).
  if (delaySeconds > 0) {
    script.beforeReply = [delaySeconds] {
      std::printf("request\n");
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::duration<double>(delaySeconds));
    };
  }

  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  try {
    testing_support::FakeSntpServer server(script, static_cast<std::uint16_t>(port), bind);
    std::printf("listening on %s port %u\nready\n", bind.c_str(), server.Port());
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    while (!g_stop && std::chrono::steady_clock::now() < end) {
      if (untilEof) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
          char buffer[64];
          if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    std::fprintf(stderr, "fake_sntp_server: answered %zu requests\n", server.RequestCount());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
