// The session bus this process may use, and the toolkit's wait at start (see
// bus_address.h).
#include "bus_address.h"

#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace afx::bus {
namespace {

// Settles, through environment variables alone, which buses the toolkit's accessibility bridge
// will find; a variable set to nothing counts as unset. KeepFromLaunchingBus goes first and
// narrows the session address or turns the bridge off, and KeepToolkitFromWaiting acts on what it
// left. The latter forks a child that makes the blocking calls and reports in lines over a pipe,
// while the parent reads them against a deadline and kills the child at the end. The child sends
// "none" alone, or "alive" followed by an address line or "none".
bool Unset(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || value[0] == '\0';
}

void WriteLine(int out, std::string line) {
  line += '\n';
  const char* data = line.data();
  std::size_t left = line.size();
  // A write may take only part of the line, so the rest is sent in further rounds.
  while (left > 0) {
    const ssize_t written = ::write(out, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

// In the child: connects to the session bus ("alive" once the daemon has taken
// the connection), then asks where the accessibility bus is ("address ADDRESS",
// or "none"). Whatever it takes, the parent waits no longer than its bounds.
[[noreturn]] void AskForAccessibilityBus(int out, const char* session) {
  // The call is given no time limit; the parent's deadline is what bounds it.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      session,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection == nullptr) {
    WriteLine(out, "none");  // no bus there: the bridge finds none either, at once
    ::_exit(0);
  }
  WriteLine(out, "alive");
  std::string line = "none";
  GVariant* reply =
      g_dbus_connection_call_sync(connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kAccessibilityWaitMs, nullptr, nullptr);
  if (reply != nullptr) {
    const char* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    // The address must fit on one line, because the parent takes a newline as the end of the
    // answer. It is copied, since the pointer borrows from the reply released below.
    if (address[0] != '\0' && std::strchr(address, '\n') == nullptr) line = std::string("address ") + address;
    g_variant_unref(reply);
  }
  WriteLine(out, line);
  ::_exit(0);
}

}  // namespace

// For example, "unix:path=/a;tcp:host=b;unix:path=/c" becomes "unix:path=/a;unix:path=/c".
std::string LocalEntries(const char* address) {
  std::string kept;
  std::string all(address);
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string entry = all.substr(start, end - start);
    if (entry.rfind("unix:", 0) == 0) {
      if (!kept.empty()) kept += ';';
      kept += entry;
    }
    start = end + 1;
  }
  return kept;
}

void KeepFromLaunchingBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string local = address != nullptr ? LocalEntries(address) : std::string();
  if (!local.empty()) {
    // Written back only when an entry was dropped.
    if (local != address) ::setenv("DBUS_SESSION_BUS_ADDRESS", local.c_str(), 1);
    return;
  }
  if (Unset("AT_SPI_BUS_ADDRESS")) ::setenv("NO_AT_BRIDGE", "1", 1);
}

void KeepToolkitFromWaiting() {
  if (!Unset("NO_AT_BRIDGE") || !Unset("AT_SPI_BUS_ADDRESS") || Unset("DBUS_SESSION_BUS_ADDRESS")) return;
  // The check above has ruled out a null value here.
  const std::string session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  // Empties the output buffers, so the child does not inherit text that could be written twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe[0]);
    ::close(pipe[1]);
    return;
  }
  if (child == 0) {
    ::close(pipe[0]);
    // Does not return, so everything below runs in the parent alone.
    AskForAccessibilityBus(pipe[1], session.c_str());
  }
  ::close(pipe[1]);
  // The child's lines as they come, each within its bound.
  std::string answer;
  bool alive = false;
  bool done = false;
  const auto start = std::chrono::steady_clock::now();
  while (!done) {
    // Both bounds count from the start: after "alive" at 200 ms, the second line may come until
    // 6000 ms. Working out the rest anew each round keeps interruptions from extending the wait.
    const auto deadline = start + std::chrono::milliseconds(kSessionBusWaitMs + (alive ? kAccessibilityWaitMs : 0));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{pipe[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[512];
    const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the child's end of the pipe is closed, which shows only because the parent has
    // closed its own copy of that end.
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
    alive = answer.rfind("alive\n", 0) == 0;
    // "alive" and its newline take 6 characters, so the search for the second line's end begins
    // there: in "alive\nnone\n" it finds position 10. A line received in part has no newline yet
    // and the loop reads on.
    const std::size_t last = alive ? answer.find('\n', 6) : answer.find('\n');
    done = last != std::string::npos;
  }
  ::close(pipe[0]);
  ::kill(child, SIGKILL);  // our own child; gone already when it answered
  // Collects the killed child, so that no zombie process remains.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!done) {
    ::setenv("NO_AT_BRIDGE", "1", 1);
    if (alive) {
      std::fprintf(stderr,
                   "velmora: the session bus did not say within %d ms where the accessibility bus is: the window is "
                   "not offered to accessibility tools (screen readers) this run\n",
                   kAccessibilityWaitMs);
    } else {
      std::fprintf(stderr,
                   "velmora: the session bus did not answer within %d ms: the window is not offered to "
                   "accessibility tools (screen readers) this run\n",
                   kSessionBusWaitMs);
    }
    return;
  }
  // What remains is the child's last line; if that is "none", the environment stays as it was.
  if (alive) answer.erase(0, 6);
  const std::string prefix = "address ";
  if (answer.rfind(prefix, 0) == 0) {
    ::setenv("AT_SPI_BUS_ADDRESS", answer.substr(prefix.size(), answer.find('\n') - prefix.size()).c_str(), 1);
  }
}

}  // namespace afx::bus
