/*
 * Runs a real chronyd on loopback as a child process, with its configuration, log and state files
 * in one temporary folder. The constructor returns once the fork succeeds, not once the server
 * answers, so WaitUntilAnswering comes before any use that needs replies. When that wait finds the
 * child ended, it sets pid_ to -1, and the destructor then signals nothing and only removes the
 * folder.
 */
#include "chrony_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fake_sntp_server.h"

namespace testing_support {

ChronyPeer::ChronyPeer(std::string program, std::uint16_t port, int stratum)
    : port_(port != 0 ? port : FreeLoopbackPort()) {
  char pattern[] = "/tmp/velmora-chrony-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  const std::string conf = dir_ + "/chrony.conf";
  {
    // The inner scope closes the stream, so the text is on file before chronyd reads it.
    std::ofstream out(conf);
    // Stratum 0 leaves the local line out; with no time source configured, chronyd then answers as
    // unsynchronised.
    out << "port " << port_ << "\n"
        << "bindaddress 127.0.0.1\n"
        << "allow 127.0.0.1\n"
        << (stratum != 0 ? "local stratum " + std::to_string(stratum) + "\n" : std::string())
        << "cmdport 0\n"
        << "bindcmdaddress /\n"
        << "driftfile " << dir_ << "/drift\n"
        << "pidfile " << dir_ << "/chronyd.pid\n";
  }
  const std::string log = dir_ + "/chronyd.log";

  // Everything the child needs is made before the fork: chronyd's arguments (as
  // root it stays root, since the files it writes are in a folder only root may
  // enter) and this environment without the preloads, so that chronyd serves
  // the real time.
  std::vector<const char*> args = {program.c_str(), "-x", "-d"};
  if (::geteuid() == 0) args.insert(args.end(), {"-u", "root"});
  args.insert(args.end(), {"-f", conf.c_str(), nullptr});
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0) environment.push_back(*entry);
  }
  environment.push_back(nullptr);

  // The -d option stops chronyd from detaching, so this pid stays the server's own to signal and
  // reap.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child: chronyd in the foreground, its output in the folder.
    ::setpgid(0, 0);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    ::execve(program.c_str(), const_cast<char* const*>(args.data()), environment.data());
    ::_exit(127);
  }
  pid_ = pid;
}

ChronyPeer::~ChronyPeer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {  // up to 2 s, then without mercy
      // WNOHANG gives 0 while the child still runs, which leads to another pause.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool ChronyPeer::WaitUntilAnswering(std::chrono::milliseconds limit, bool synchronised) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port_);
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);

  const auto end = std::chrono::steady_clock::now() + limit;
  bool answered = false;
  // The attempts bound the wait as well as the limit: at up to 100 ms of poll and 50 ms of pause
  // each, 100 of them take about 15 s.
  for (int attempt = 0; attempt < 100 && !answered && std::chrono::steady_clock::now() < end; ++attempt) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {  // chronyd ended early
      pid_ = -1;
      break;
    }
    // 0x1B is leap 0, version 3, mode 3: a client request.
    unsigned char request[48] = {0x1B};
    request[40] = static_cast<unsigned char>(attempt + 1);  // any nonzero transmit time
    ::send(fd, request, sizeof request, 0);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      unsigned char reply[68] = {};
      const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
      // Mode 4 is a server's reply and leap 3 means unsynchronised. A first byte of 0x1C (leap 0)
      // can pass either way, while 0xDC (leap 3) passes only when synchronised is false.
      answered = n >= 48 && (reply[0] & 7) == 4 &&
                 (!synchronised || ((reply[0] >> 6) != 3 && reply[1] >= 1 && reply[1] <= 15));
    }
    // A port not yet open can make poll return at once with an error, so without this pause the
    // attempts would run out before chronyd is up.
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fd);
  return answered;
}

std::string ChronyPeer::Log() const {
  std::ifstream in(dir_ + "/chronyd.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testing_support
