// A right that comes from the program file is dropped before any library code
// runs; root and an ambient launch keep theirs. file_right_probe runs in a user
// namespace of its own with two users mapped, its root and an ordinary user
// 1000 (written from outside, which needs this suite to run as root), in these
// launches:
//   file     user 1000 starts a copy carrying the file right cap_sys_time+p,
//            as the package of version 1.0.0.1 installed the program;
//   root     the namespace's root starts the same copy;
//   ambient  user 1000 starts a plain copy with the right ambient, as a
//            service manager's AmbientCapabilities= hands it to a kiosk account;
//   inheritable, inheritable_plain
//            user 1000 holds the right inheritable only, as pam_cap grants it at
//            login, and starts a copy whose file has it inheritable
//            (cap_sys_time+ei: a file right's start, dropped) or a plain copy
//            (which gets nothing from it);
//   setuid, setgid
//            user 1000 starts a copy that is set-user-ID or set-group-ID root:
//            it ends at once with one line, before any library's constructor.
// The namespace's rights count inside it only: the kernel refuses any change of
// the real clock from there, and the probe sets no clock anyway.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "require.h"

namespace {

// The namespace's ids 0 and 1000 stand for these on the machine: far above any
// account, so nothing of the machine's is theirs.
constexpr unsigned long kOuterRoot = 2'100'000'000;
constexpr uid_t kUser = 1000;
constexpr std::uint64_t kClockBit = std::uint64_t{1} << CAP_SYS_TIME;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  _exit(120);
}

void CopyFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (in < 0 || out < 0) Die("copy");
  char buffer[65536];
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) {
    if (write(out, buffer, static_cast<std::size_t>(n)) != n) Die("copy");
  }
  close(in);
  close(out);
}

enum class Launch { kFile, kRoot, kAmbient, kInheritable, kInheritablePlain, kSetuid, kSetgid };

// In the namespace, as its root: prepares the copies and starts the probe as
// the launch says, its output in dir/out and dir/err. Does not return.
[[noreturn]] void StartProbe(Launch launch, const std::string& probe, const std::string& dir) {
  if (setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0) Die("becoming the namespace's root");
  const std::string withRight = dir + "/probe-file-right";
  const std::string plain = dir + "/probe";
  CopyFile(probe, withRight);
  CopyFile(probe, plain);
  const std::string inheritable = dir + "/probe-inheritable";
  const std::string setuid = dir + "/probe-setuid";
  const std::string setgid = dir + "/probe-setgid";
  CopyFile(probe, inheritable);
  CopyFile(probe, setuid);
  CopyFile(probe, setgid);
  for (const auto& [file, text] : {std::pair{withRight, "cap_sys_time+p"}, std::pair{inheritable, "cap_sys_time+ei"}}) {
    cap_t fileRight = cap_from_text(text);
    if (fileRight == nullptr || cap_set_file(file.c_str(), fileRight) != 0) Die("setcap");
    cap_free(fileRight);
  }
  if (chmod(setuid.c_str(), 04755) != 0 || chmod(setgid.c_str(), 02755) != 0) Die("chmod");

  const int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) Die("output files");

  if (launch != Launch::kRoot) {
    // Keep the permitted set across the change of user, for the ambient and
    // inheritable launches.
    const bool keep = launch == Launch::kAmbient || launch == Launch::kInheritable || launch == Launch::kInheritablePlain;
    if (keep && prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) Die("keepcaps");
    if (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 || setresuid(kUser, kUser, kUser) != 0) {
      Die("becoming user 1000");
    }
  }
  if (launch == Launch::kAmbient) {
    cap_t caps = cap_init();
    const cap_value_t right[] = {CAP_SYS_TIME};
    cap_set_flag(caps, CAP_PERMITTED, 1, right, CAP_SET);
    cap_set_flag(caps, CAP_INHERITABLE, 1, right, CAP_SET);
    if (cap_set_proc(caps) != 0 || prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_TIME, 0, 0) != 0) {
      Die("the ambient right");
    }
    cap_free(caps);
  }
  if (launch == Launch::kInheritable || launch == Launch::kInheritablePlain) {
    // The right inheritable and nothing permitted, as after pam_cap's grant.
    cap_t caps = cap_init();
    const cap_value_t right[] = {CAP_SYS_TIME};
    cap_set_flag(caps, CAP_INHERITABLE, 1, right, CAP_SET);
    if (cap_set_proc(caps) != 0) Die("the inheritable right");
    cap_free(caps);
  }
  std::string program = withRight;
  switch (launch) {
    case Launch::kAmbient:
    case Launch::kInheritablePlain: program = plain; break;
    case Launch::kInheritable: program = inheritable; break;
    case Launch::kSetuid: program = setuid; break;
    case Launch::kSetgid: program = setgid; break;
    case Launch::kFile:
    case Launch::kRoot: break;
  }
  if (chdir(dir.c_str()) != 0) Die("chdir");  // where the probe finds its library
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  char* const envp[] = {nullptr};
  execve(program.c_str(), argv, envp);
  Die("exec");
}

struct ProbeRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A child in a new user namespace whose two ids this process maps from outside,
// in one write per file; it then starts the probe.
ProbeRun InNamespace(Launch launch) {
  char pattern[] = "/tmp/velmora-file-right.XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) return {};
  const std::string dir = made;
  chmod(dir.c_str(), 0755);
  if (chown(dir.c_str(), static_cast<uid_t>(kOuterRoot), static_cast<gid_t>(kOuterRoot)) != 0) return {};
  // The probe where the namespace's root reaches it: the build may sit in a folder
  // only the machine's root may enter (as /root is), and the namespace's root is
  // another user to the machine.
  const std::string source = dir + "/probe-source";
  CopyFile(PROBE_PROGRAM, source);
  CopyFile(EARLY_LIBRARY, dir + "/" EARLY_LIBRARY_NAME);

  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(go[1]);
    if (unshare(CLONE_NEWUSER) != 0) Die("unshare");
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) Die("sync");
    StartProbe(launch, source, dir);
  }
  close(ready[1]);
  close(go[0]);
  char byte = 0;
  ProbeRun run;
  if (read(ready[0], &byte, 1) == 1) {
    std::ostringstream map;
    map << "0 " << kOuterRoot << " 1\n" << kUser << " " << kOuterRoot + kUser << " 1\n";
    const std::string proc = "/proc/" + std::to_string(child);
    for (const char* file : {"/uid_map", "/gid_map"}) {
      std::ofstream(proc + file) << map.str() << std::flush;
    }
    byte = 1;
    if (write(go[1], &byte, 1) != 1) byte = 0;
  }
  close(ready[0]);
  close(go[1]);
  waitpid(child, &run.status, 0);
  run.out = ReadFile(dir + "/out");
  run.err = ReadFile(dir + "/err");
  for (const char* file : {"/out", "/err", "/probe", "/probe-file-right", "/probe-inheritable", "/probe-setuid",
                           "/probe-setgid", "/probe-source", "/" EARLY_LIBRARY_NAME}) {
    unlink((dir + file).c_str());
  }
  rmdir(dir.c_str());
  return run;
}

// The hexadecimal set named `set` from the probe's output line starting with `line`.
std::uint64_t Set(const std::string& out, const std::string& line, const std::string& set) {
  std::istringstream lines(out);
  std::string text;
  while (std::getline(lines, text)) {
    if (text.rfind(line + " ", 0) != 0) continue;
    const std::size_t at = text.find(" " + set + " ");
    if (at == std::string::npos) break;
    return std::stoull(text.substr(at + set.size() + 2), nullptr, 16);
  }
  ADD_FAILURE() << "no " << set << " on the line " << line << " in:\n" << out;
  return ~std::uint64_t{0};
}

TEST(FileRight, IsDroppedBeforeAnyLibraryCodeRunsAndRootAndAmbientKeepTheirs) {
  VELMORA_REQUIRE(getuid() == 0, "mapping a second user into a namespace needs root");
  const char* const kLine =
      "velmora: this program does not use a right from a file (a file capability) and has dropped it; it sets the "
      "clock through the system's authorization instead (systemd-timedated, polkit)\n";
  const struct {
    const char* name;
    Launch launch;
    bool secure;  // the kernel's AT_SECURE
    bool keeps;   // the right is still permitted in main
    const char* err;
  } cases[] = {
      {"a user starts the copy with the file right", Launch::kFile, true, false, kLine},
      {"root starts the copy with the file right", Launch::kRoot, false, true, ""},
      {"a user starts it with the right ambient", Launch::kAmbient, false, true, ""},
      {"a user with the right inheritable starts a copy with it inheritable", Launch::kInheritable, true, false,
       kLine},
      {"a user with the right inheritable starts a plain copy", Launch::kInheritablePlain, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun run = InNamespace(c.launch);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status << "\n" << run.err;
    EXPECT_NE(run.out.find(c.secure ? "secure 1" : "secure 0"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, c.err);
    const std::uint64_t early = Set(run.out, "early", "CapPrm");
    const std::uint64_t permitted = Set(run.out, "main", "CapPrm");
    EXPECT_EQ((early & kClockBit) != 0, c.keeps) << "what a library's constructor held";
    EXPECT_EQ((permitted & kClockBit) != 0, c.keeps);
    if (!c.keeps) {
      // Every right, from every set.
      EXPECT_EQ(early, 0u);
      for (const char* set : {"CapPrm", "CapEff", "CapInh", "CapAmb"}) {
        if (c.launch == Launch::kInheritablePlain && std::string(set) == "CapInh") continue;  // the login's, kept
        EXPECT_EQ(Set(run.out, "main", set), 0u) << set;
      }
    }
  }
}

// A set-user-ID or set-group-ID start: the effective id is not the real one,
// and the libraries about to start would read the user's environment (fontconfig
// its FONTCONFIG_FILE, GTK its modules) with the other account's rights. The
// start ends at once, before any library's constructor, with one line.
TEST(FileRight, ASetUserOrGroupIdStartEndsBeforeAnyLibraryCode) {
  VELMORA_REQUIRE(getuid() == 0, "mapping a second user into a namespace needs root");
  const std::string kLine =
      "velmora: this program does not run set-user-ID or set-group-ID (its effective user or group is not the one "
      "that started it); not starting\n";
  for (const Launch launch : {Launch::kSetuid, Launch::kSetgid}) {
    SCOPED_TRACE(launch == Launch::kSetuid ? "set-user-ID root" : "set-group-ID root");
    const ProbeRun run = InNamespace(launch);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << "status " << run.status;
    EXPECT_EQ(run.err, kLine);
    EXPECT_EQ(run.out, "") << "main ran";
  }
}

}  // namespace
