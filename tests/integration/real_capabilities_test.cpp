// SetSystemClock over the real capability code (libcap), in a child process that
// moves into a user namespace of its own, so the suite's rights stay as they are
// and the kernel would refuse any real change of the clock. The clock is the
// simulated one; like the kernel it refuses a step unless CAP_SYS_TIME is
// effective in the capability state, here the real one, read through libcap
// (and checked straight from /proc as well).
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Sntp.h"
#include "capstate.h"
#include "capture.h"
#include "layer/clock.h"
#include "require.h"
#include "simulated_clock.h"

using namespace std::chrono_literals;

namespace {

const layer::WallTime kStart{1'600'000'000s};
constexpr ULONGLONG kNtpMinusUnix = 2'208'988'800;
const CNtpTimestamp kTargetStamp{(1'709'629'447 + kNtpMinusUnix) << 32};
const layer::WallTime kTarget{1'709'629'447s};

// Reports a failed check of the child and ends it with status 1.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "child: %s\n", what.c_str());
  std::fflush(stderr);
  _exit(1);
}

void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

struct Outcome {
  BOOL result;
  DWORD lastError;
  bool effectiveDuringSet;
  std::vector<std::string> traces;
  layer::WallTime clockAfter;
};

// In the child: a user namespace of its own (full rights inside it only), the
// clock right made permitted-but-not-effective, or taken away altogether.
Outcome SetClockInUserNamespace(bool permitted) {
  Check(unshare(CLONE_NEWUSER) == 0, "cannot enter a user namespace");
  Check(testing_support::LowerClockRight(/*fromPermitted=*/!permitted), "cannot lower the right");
  const auto before = testing_support::ReadClockRightSets();
  Check(before.read && before.permitted == permitted && !before.effective,
        "the right is not set up as the case needs");

  testing_support::SimulatedClock clock(kStart);
  layer::ScopedClock installed(clock);
  Outcome outcome{};
  clock.OnSet([&](layer::WallTime) {
    outcome.effectiveDuringSet = testing_support::ReadClockRightSets().effective;
  });
  testing_support::TraceCapture traces;
  CTimeServerClient client;
  SetLastError(0xdeadbeef);
  outcome.result = client.SetSystemClock(kTargetStamp);
  outcome.lastError = GetLastError();
  outcome.traces = traces.Lines();
  outcome.clockAfter = clock.Now();

  const auto after = testing_support::ReadClockRightSets();
  Check(after.read && !after.effective, "the right is still effective afterwards");
  Check(after.permitted == permitted, "the permitted set changed");
  return outcome;
}

class RealCapabilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE(testing_support::UserNamespacesAvailable(), "this machine refuses user namespaces");
    GTEST_FLAG_SET(death_test_style, "fast");
  }
};

TEST_F(RealCapabilitiesTest, APermittedRightIsRaisedForTheCallAndLoweredAfter) {
  EXPECT_EXIT(
      {
        const Outcome o = SetClockInUserNamespace(/*permitted=*/true);
        Check(o.result == TRUE, "SetSystemClock failed");
        Check(o.effectiveDuringSet, "the right was not effective while the clock was set");
        Check(o.traces.empty(), "unexpected trace: " + (o.traces.empty() ? "" : o.traces[0]));
        Check(o.clockAfter == kTarget, "the clock is not at the target");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(RealCapabilitiesTest, WithoutTheRightNothingChangesAndTheTraceSaysWhy) {
  EXPECT_EXIT(
      {
        const Outcome o = SetClockInUserNamespace(/*permitted=*/false);
        Check(o.result == FALSE, "SetSystemClock succeeded without the right");
        Check(o.lastError == ERROR_PRIVILEGE_NOT_HELD,
              "last error " + std::to_string(o.lastError) + ", not 1314");
        Check(o.traces == std::vector<std::string>{"Failed in call to set the system time\n"},
              "traces are not the one expected");
        Check(o.clockAfter == kStart, "the clock moved");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
