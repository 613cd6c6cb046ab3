// The whole program path: set_clock_program runs in the sandbox (a user
// namespace, the virtual clock preloaded) and steps the clock one hour ahead.
// The virtual clock must have moved by that hour, and this machine's clock not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "capstate.h"

extern char** environ;

namespace {

std::int64_t Nanoseconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct SandboxRun {
  int status;
  std::string output;
  std::string errors;
  std::int64_t offset;  // the virtual clock's offset afterwards, ns
};

// Runs the program through the guard, bounded by `timeout`.
SandboxRun RunInSandbox(const char* mode) {
  char dir[] = "/tmp/velmora-setclock.XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string clockFile = std::string(dir) + "/offset";
  const std::string out = std::string(dir) + "/stdout";
  const std::string err = std::string(dir) + "/stderr";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const char* argv[] = {"timeout", "60", VELMORA_SANDBOX, "--preload", VELMORA_VCLOCK_LIB,
                        "--clock-file", clockFile.c_str(), "--", SET_CLOCK_PROGRAM, mode, nullptr};
  pid_t pid = -1;
  SandboxRun run{};
  EXPECT_EQ(posix_spawnp(&pid, "timeout", &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  waitpid(pid, &run.status, 0);
  run.output = ReadFile(out);
  run.errors = ReadFile(err);
  const std::string offset = ReadFile(clockFile);
  run.offset = offset.empty() ? 0 : std::stoll(offset);
  for (const auto& path : {clockFile, out, err}) unlink(path.c_str());
  rmdir(dir);
  return run;
}

TEST(SetClockProgram, MovesTheVirtualClockByAnHourAndTheRealClockNot) {
  if (!testing_support::UserNamespacesAvailable()) GTEST_SKIP() << "no user namespaces here";
  struct Case {
    const char* mode;
    int exitStatus;
    std::int64_t offset;  // ns, within 10 ms
    const char* trace;    // expected on standard error, or nullptr
  };
  const Case cases[] = {
      {"permitted", 0, 3'600'000'000'000, nullptr},
      {"none", 1, 0, "Failed in call to set the system time\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::int64_t realBefore = Nanoseconds(CLOCK_REALTIME);
    const std::int64_t monoBefore = Nanoseconds(CLOCK_MONOTONIC);
    const SandboxRun run = RunInSandbox(c.mode);
    const std::int64_t realElapsed = Nanoseconds(CLOCK_REALTIME) - realBefore;
    const std::int64_t monoElapsed = Nanoseconds(CLOCK_MONOTONIC) - monoBefore;

    ASSERT_TRUE(WIFEXITED(run.status)) << run.errors;
    ASSERT_NE(WEXITSTATUS(run.status), 97) << "the sandbox refused: " << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), c.exitStatus) << run.output << run.errors;
    EXPECT_NEAR(static_cast<double>(run.offset), static_cast<double>(c.offset), 10e6);
    if (c.trace) {
      EXPECT_NE(run.errors.find(c.trace), std::string::npos) << run.errors;
    }
    // The real clock ran with the monotonic one: no step of it during the run.
    EXPECT_NEAR(static_cast<double>(realElapsed), static_cast<double>(monoElapsed), 100e6);
  }
}

}  // namespace
