// CTimeServerClient::SetSystemClock over the simulated clock and capability
// state: the success path and every way it can fail, each with its trace, its
// result, the clock left alone, the right lowered and the token closed.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Sntp.h"
#include "capture.h"
#include "layer/capabilities.h"
#include "layer/clock.h"
#include "layer/time_service.h"
#include "layer_state.h"
#include "simulated_capabilities.h"
#include "simulated_clock.h"
#include "simulated_time_service.h"

using namespace std::chrono_literals;

namespace {

const layer::WallTime kStart{1'600'000'000s};        // 2020-09-13 12:26:40 UTC
const layer::WallTime kTarget{1'709'629'447s + 123ms};  // 2024-03-05 09:04:07.123 UTC
constexpr ULONGLONG kNtpMinusUnix = 2'208'988'800;
// kTarget as an NTP timestamp: the seconds, and 123 ms as the fraction table has it.
const CNtpTimestamp kTargetStamp{((1'709'629'447 + kNtpMinusUnix) << 32) + 528'280'977};

class SetClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.OnSet([this](layer::WallTime) {
      effectiveDuringSet_ = caps_.Effective();
      tokensDuringSet_ = testing_support::OpenTokenHandles();
    });
    tokensBefore_ = testing_support::OpenTokenHandles();
  }

  testing_support::SimulatedClock clock_{kStart};
  layer::ScopedClock installedClock_{clock_};
  testing_support::SimulatedCapabilities caps_{/*permitted=*/true, /*effective=*/false};
  layer::ScopedCapabilities installedCaps_{caps_};
  testing_support::TraceCapture traces_;
  CTimeServerClient client_;

  std::size_t tokensBefore_ = 0;
  std::optional<bool> effectiveDuringSet_;
  std::size_t tokensDuringSet_ = 0;
};

TEST_F(SetClockTest, SetsTheUtcClockWithTheRightRaisedOnlyForTheCall) {
  EXPECT_FALSE(caps_.Effective());
  SetLastError(0xdeadbeef);
  EXPECT_TRUE(client_.SetSystemClock(kTargetStamp));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(clock_.Now(), kTarget);
  ASSERT_EQ(clock_.SetCalls().size(), 1u);
  EXPECT_EQ(effectiveDuringSet_, true);
  EXPECT_EQ(tokensDuringSet_, tokensBefore_ + 1);  // the token is open only meanwhile
  EXPECT_FALSE(caps_.Effective());
  EXPECT_EQ(caps_.Raises(), 1);
  EXPECT_EQ(caps_.Lowers(), 1);
  EXPECT_EQ(testing_support::OpenTokenHandles(), tokensBefore_);
  EXPECT_TRUE(traces_.Lines().empty());

  // The same client sets the clock again, with a fresh token.
  const CNtpTimestamp later = kTargetStamp + 60.0;
  EXPECT_TRUE(client_.SetSystemClock(later));
  EXPECT_EQ(clock_.Now(), kTarget + 60s);
  EXPECT_EQ(caps_.Raises(), 2);
  EXPECT_FALSE(caps_.Effective());
  EXPECT_EQ(testing_support::OpenTokenHandles(), tokensBefore_);
}

TEST_F(SetClockTest, AFractionThatRoundsToAWholeSecondSetsTheNextSecond) {
  // Fractions from 0xFFDF3B64 up round to 1000 ms, which no calendar record holds.
  const CNtpTimestamp almost{(kTargetStamp.Value() & 0xFFFFFFFF00000000ull) | 0xFFDF3B64u};
  EXPECT_TRUE(client_.SetSystemClock(almost));
  EXPECT_EQ(clock_.Now(), layer::WallTime{1'709'629'448s});
  EXPECT_TRUE(traces_.Lines().empty());
}

// Each failure comes from a state of the simulated platform, not from an error
// scripted for one call: the capability state cannot be read, the kernel knows
// no clock right, the kernel refuses to change the effective set, the account
// lacks the right (then the clock refuses the step by itself).
TEST_F(SetClockTest, EachFailureIsTracedAndLeavesNoRightRaisedNorTokenOpen) {
  struct Case {
    const char* name;
    std::function<void(testing_support::SimulatedCapabilities&)> arrange;
    std::vector<std::string> traces;
    bool result;
    bool clockCalled;  // SetSystemTime reached the clock
    bool clockMoved;
    int changes;       // changes of the effective set asked of the kernel
    DWORD lastError;
    bool effectiveAfter;
  };
  const Case cases[] = {
      {"the token cannot be opened", [](auto& caps) { caps.SetReadError(EACCES); },
       {"Failed to get Adjust priviledge token\n"}, false, false, false, 0, ERROR_ACCESS_DENIED,
       false},
      {"the privilege name cannot be looked up", [](auto& caps) { caps.ForgetClockRight(); },
       {"Failed in callup to lookup priviledge\n"}, false, false, false, 0,
       ERROR_NO_SUCH_PRIVILEGE, false},
      {"the privilege cannot be enabled", [](auto& caps) { caps.RefuseChanges({ENOMEM}); },
       {"Failed to adjust SetTime priviledge\n"}, false, false, false, 1, ERROR_NOT_ENOUGH_MEMORY,
       false},
      {"the account has no right to set the clock", [](auto& caps) { caps.SetPermitted(false); },
       {"Failed in call to set the system time\n"}, false, true, false, 0,
       ERROR_PRIVILEGE_NOT_HELD, false},
      {"the privilege cannot be disabled again: the result stands",
       [](auto& caps) { caps.RefuseChanges({0, ENOMEM}); },
       {"Failed to reset SetTime priviledge\n"}, true, true, true, 2, ERROR_SUCCESS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::SimulatedClock clock(kStart);
    layer::ScopedClock installedClock(clock);
    testing_support::SimulatedCapabilities caps(/*permitted=*/true, /*effective=*/false);
    layer::ScopedCapabilities installedCaps(caps);
    testing_support::TraceCapture traces;
    c.arrange(caps);
    CTimeServerClient client;

    SetLastError(0xdeadbeef);
    EXPECT_EQ(client.SetSystemClock(kTargetStamp), c.result);
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(traces.Lines(), c.traces);
    EXPECT_EQ(clock.SetCalls().size(), c.clockCalled ? 1u : 0u);
    EXPECT_EQ(clock.Now(), c.clockMoved ? kTarget : kStart);
    EXPECT_EQ(caps.Changes(), c.changes);
    EXPECT_EQ(caps.Effective(), c.effectiveAfter);
    EXPECT_EQ(testing_support::OpenTokenHandles(), tokensBefore_);
  }
}

TEST_F(SetClockTest, WithoutCapabilitiesTheClockIsSetWithoutPrivilegeWork) {
  // No capability state to read: the token reports 120, and the clock takes the
  // step from an account that holds the right outright (effective all along).
  testing_support::SimulatedClock clock(kStart);
  layer::ScopedClock installedClock(clock);
  testing_support::SimulatedCapabilities caps(/*permitted=*/true, /*effective=*/true);
  layer::ScopedCapabilities installedCaps(caps);
  testing_support::TraceCapture traces;
  CTimeServerClient client;
  int readsDuringSet = -1;
  clock.OnSet([&](layer::WallTime) {
    layer::ClockRight right;
    readsDuringSet = caps.Read(&right);
    caps.SetReadError(0);  // the clock's own look at the right succeeds
  });
  caps.SetNoState();

  SetLastError(0xdeadbeef);
  EXPECT_TRUE(client.SetSystemClock(kTargetStamp));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(readsDuringSet, ENOSYS) << "no state until the clock call";
  EXPECT_EQ(clock.Now(), kTarget);
  EXPECT_TRUE(traces.Lines().empty());
  EXPECT_EQ(caps.Changes(), 0);
  EXPECT_EQ(testing_support::OpenTokenHandles(), tokensBefore_);
}

// A user without the right: enabling the privilege assigns nothing (success
// with ERROR_NOT_ALL_ASSIGNED, as the platform reports it), so SetSystemTime
// runs and asks the system's time service. Granted, the clock is set; refused,
// the layer's line says why and the client's own trace follows, with 1314.
TEST_F(SetClockTest, WithoutTheRightTheClockIsSetThroughTheSystemsAuthorization) {
  using Service = testing_support::SimulatedTimeService;
  caps_.SetPermitted(false);
  struct Case {
    const char* name;
    Service::Authority authority;
    BOOL result;
    DWORD lastError;
    std::vector<std::string> traces;
  };
  const Case cases[] = {
      {"granted after a 3 s prompt", Service::Authority::kGrants, TRUE, ERROR_NOT_ALL_ASSIGNED, {}},
      {"refused", Service::Authority::kRefuses, FALSE, ERROR_PRIVILEGE_NOT_HELD,
       {"The system did not authorize this user to set the clock (org.freedesktop.DBus.Error.AccessDenied)\n",
        "Failed in call to set the system time\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::SimulatedClock clock(kStart);
    layer::ScopedClock installedClock(clock);
    Service service(clock);
    layer::ScopedTimeService installedService(service);
    service.SetAuthority(c.authority, 3s);
    testing_support::TraceCapture traces;

    SetLastError(0xdeadbeef);
    EXPECT_EQ(client_.SetSystemClock(kTargetStamp), c.result);
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(traces.Lines(), c.traces);
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_EQ(service.Requests()[0], std::chrono::duration_cast<std::chrono::microseconds>(kTarget - kStart));
    EXPECT_EQ(clock.Now(), (c.result ? kTarget : kStart) + 3s);
    EXPECT_TRUE(clock.SetCalls().empty());
    EXPECT_EQ(caps_.Changes(), 0);
    EXPECT_EQ(testing_support::OpenTokenHandles(), tokensBefore_);
  }
}

}  // namespace
