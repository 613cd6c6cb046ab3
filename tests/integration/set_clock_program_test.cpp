// The whole program path: set_clock_program runs in the sandbox (a user
// namespace, the virtual clock preloaded) and steps the clock one hour ahead.
// The virtual clock must have moved by that hour, and this machine's clock not.
// Also the guard's own refusals, since every test of a real binary relies on them.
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
#include <vector>

#include "capstate.h"
#include "require.h"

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

// Runs a command through the guard with the given options and a fresh clock
// file, bounded by `timeout`.
SandboxRun RunInSandbox(const std::vector<std::string>& options,
                        const std::vector<std::string>& command) {
  char dir[] = "/tmp/velmora-setclock.XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string clockFile = std::string(dir) + "/offset";
  const std::string out = std::string(dir) + "/stdout";
  const std::string err = std::string(dir) + "/stderr";

  std::vector<std::string> args = {"timeout", "60", VELMORA_SANDBOX, "--clock-file", clockFile};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("--");
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  SandboxRun run{};
  EXPECT_EQ(posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  waitpid(pid, &run.status, 0);
  run.output = ReadFile(out);
  run.errors = ReadFile(err);
  run.offset = std::strtoll(ReadFile(clockFile).c_str(), nullptr, 10);
  for (const auto& path : {clockFile, out, err}) unlink(path.c_str());
  rmdir(dir);
  return run;
}

TEST(SetClockProgram, MovesTheVirtualClockByAnHourAndTheRealClockNot) {
  VELMORA_REQUIRE(testing_support::UserNamespacesAvailable(), "this machine refuses user namespaces");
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
    const SandboxRun run =
        RunInSandbox({"--preload", VELMORA_VCLOCK_LIB}, {SET_CLOCK_PROGRAM, c.mode});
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

// The guard itself: it refuses to run the command when the virtual clock is not
// there or does not work, and when it is asked to skip the namespace (as the
// command or as a daemon the test's system bus starts).
TEST(SandboxGuard, RefusesToRunTheCommandWithoutAWorkingVirtualClock) {
  VELMORA_REQUIRE(testing_support::UserNamespacesAvailable(), "this machine refuses user namespaces");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* reason;
  };
  const Case cases[] = {
      {"no such library", {"--preload", "/nonexistent/libvelmora_vclock.so"}, "not found"},
      {"a file that is no clock library", {"--preload", VELMORA_SANDBOX},
       "a step through the virtual clock failed"},
      {"told it is inside already", {"--inside", "--preload", VELMORA_VCLOCK_LIB},
       "outer namespace"},
      {"told it is a daemon of the test's bus", {"--daemon", "--preload", VELMORA_VCLOCK_LIB},
       "outer namespace"},
      {"a system bus with no folder", {"--system-bus", "/nonexistent", "--preload", VELMORA_VCLOCK_LIB},
       "is no folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SandboxRun run = RunInSandbox(c.options, {"echo", "the command ran"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 97);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
  }
  // And with a working clock the same command runs, in a private loopback too,
  // where the machine's own system bus is out of reach even when named.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket", 1);
  const SandboxRun run =
      RunInSandbox({"--net", "--preload", VELMORA_VCLOCK_LIB},
                   {"sh", "-c", "echo the command ran; ls -A /run/dbus; echo ${DBUS_SYSTEM_BUS_ADDRESS-unset}"});
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  EXPECT_EQ(run.output, "the command ran\nunset\n") << run.errors;
}

}  // namespace
