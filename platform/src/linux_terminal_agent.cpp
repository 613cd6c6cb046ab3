// The terminal's authentication agent: pkttyagent started and ended around a
// request. The only host calls of this area.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "terminal_agent.h"

namespace layer {
namespace {

// The agent polkit installs; a fixed path, never one the environment names.
constexpr char kAgent[] = "/usr/bin/pkttyagent";
constexpr int kRegisterBoundMs = 10'000;

}  // namespace

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

void TerminalAgent::Start() {
  if (pid_ > 0 || ::geteuid() == 0 || !StandardInputIsTerminal() || ::access(kAgent, X_OK) != 0) return;
  int notify[2];
  if (::pipe2(notify, O_CLOEXEC) != 0) return;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: only async-signal-safe calls until exec. It ends with us, and
    // its end of the pipe stays open across exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int fd = notify[1];
    if (::fcntl(fd, F_SETFD, 0) != 0) ::_exit(127);
    char number[16];
    int length = 0;
    char digits[16];
    for (int v = fd; v > 0 || length == 0; v /= 10) digits[length++] = static_cast<char>('0' + v % 10);
    for (int i = 0; i < length; ++i) number[i] = digits[length - 1 - i];
    number[length] = '\0';
    char* const argv[] = {const_cast<char*>(kAgent), const_cast<char*>("--notify-fd"), number,
                          const_cast<char*>("--fallback"), nullptr};
    ::execv(kAgent, argv);
    ::_exit(127);
  }
  ::close(notify[1]);
  if (pid < 0) {
    ::close(notify[0]);
    return;
  }
  pid_ = pid;
  // The agent closes its end once it has registered; an agent that fails
  // closes it by ending.
  pollfd wait{notify[0], POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&wait, 1, kRegisterBoundMs);
  } while (ready < 0 && errno == EINTR);
  ::close(notify[0]);
}

TerminalAgent::~TerminalAgent() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace layer
