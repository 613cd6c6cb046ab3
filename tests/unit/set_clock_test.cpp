// CTimeServerClient::SetSystemClock over the fake clock and the fake capability
// state: the success path and every way it can fail, each with its trace, its
// result, the clock left alone, the right lowered and the token closed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Sntp.h"
#include "capture.h"
#include "layer/capabilities.h"
#include "layer/clock.h"

using namespace std::chrono_literals;
using layer::PrivilegeCall;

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
      effectiveDuringSet_ = caps_.Read().effective;
      tokensDuringSet_ = layer::OpenTokenCount();
    });
    tokensBefore_ = layer::OpenTokenCount();
  }

  layer::FakeClock clock_{kStart};
  layer::ScopedClock installedClock_{clock_};
  layer::FakeCapabilities caps_{/*permitted=*/true, /*effective=*/false};
  layer::ScopedCapabilities installedCaps_{caps_};
  testing_support::TraceCapture traces_;
  CTimeServerClient client_;

  std::size_t tokensBefore_ = 0;
  std::optional<bool> effectiveDuringSet_;
  std::size_t tokensDuringSet_ = 0;
};

TEST_F(SetClockTest, SetsTheUtcClockWithTheRightRaisedOnlyForTheCall) {
  EXPECT_FALSE(caps_.Read().effective);
  SetLastError(0xdeadbeef);
  EXPECT_TRUE(client_.SetSystemClock(kTargetStamp));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(clock_.Now(), kTarget);
  ASSERT_EQ(clock_.SetCalls().size(), 1u);
  EXPECT_EQ(effectiveDuringSet_, true);
  EXPECT_EQ(tokensDuringSet_, tokensBefore_ + 1);  // the token is open only meanwhile
  EXPECT_FALSE(caps_.Read().effective);
  EXPECT_EQ(caps_.Raises(), 1);
  EXPECT_EQ(caps_.Lowers(), 1);
  EXPECT_EQ(layer::OpenTokenCount(), tokensBefore_);
  EXPECT_TRUE(traces_.Lines().empty());

  // The same client sets the clock again, with a fresh token.
  const CNtpTimestamp later = kTargetStamp + 60.0;
  EXPECT_TRUE(client_.SetSystemClock(later));
  EXPECT_EQ(clock_.Now(), kTarget + 60s);
  EXPECT_EQ(caps_.Raises(), 2);
  EXPECT_FALSE(caps_.Read().effective);
  EXPECT_EQ(layer::OpenTokenCount(), tokensBefore_);
}

TEST_F(SetClockTest, AFractionThatRoundsToAWholeSecondSetsTheNextSecond) {
  // Fractions from 0xFFDF3B64 up round to 1000 ms, which no calendar record holds.
  const CNtpTimestamp almost{(kTargetStamp.Value() & 0xFFFFFFFF00000000ull) | 0xFFDF3B64u};
  EXPECT_TRUE(client_.SetSystemClock(almost));
  EXPECT_EQ(clock_.Now(), layer::WallTime{1'709'629'448s});
  EXPECT_TRUE(traces_.Lines().empty());
}

TEST_F(SetClockTest, EachFailureIsTracedAndLeavesNoRightRaisedNorTokenOpen) {
  struct Case {
    const char* name;
    std::function<void(layer::FakeCapabilities&, layer::FakeClock&)> arrange;
    std::vector<std::string> traces;
    bool result;
    bool clockCalled;  // SetSystemTime reached the clock
    bool clockMoved;
    int adjustCalls;   // enable and disable attempts
    DWORD lastError;
    bool effectiveAfter;
  };
  const Case cases[] = {
      {"the token cannot be opened",
       [](auto& caps, auto&) { caps.Script(PrivilegeCall::OpenProcessToken, {ERROR_ACCESS_DENIED}); },
       {"Failed to get Adjust priviledge token\n"}, false, false, false, 0, ERROR_ACCESS_DENIED,
       false},
      {"the privilege name cannot be looked up",
       [](auto& caps, auto&) {
         caps.Script(PrivilegeCall::LookupPrivilegeValue, {ERROR_NO_SUCH_PRIVILEGE});
       },
       {"Failed in callup to lookup priviledge\n"}, false, false, false, 0,
       ERROR_NO_SUCH_PRIVILEGE, false},
      {"the privilege cannot be enabled",
       [](auto& caps, auto&) {
         caps.Script(PrivilegeCall::AdjustTokenPrivileges, {ERROR_NOT_ENOUGH_MEMORY});
       },
       {"Failed to adjust SetTime priviledge\n"}, false, false, false, 2, ERROR_NOT_ENOUGH_MEMORY,
       false},
      {"the privilege can be neither enabled nor disabled",
       [](auto& caps, auto&) {
         caps.Script(PrivilegeCall::AdjustTokenPrivileges,
                     {ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY});
       },
       {"Failed to adjust SetTime priviledge\n", "Failed to reset SetTime priviledge\n"}, false,
       false, false, 2, ERROR_NOT_ENOUGH_MEMORY, false},
      {"the account has no right to set the clock",
       [](auto& caps, auto& clock) {
         caps.SetPermitted(false);
         clock.FailSetWith(ERROR_PRIVILEGE_NOT_HELD);
       },
       {"Failed in call to set the system time\n"}, false, true, false, 2,
       ERROR_PRIVILEGE_NOT_HELD, false},
      {"the clock refuses the calendar record",
       [](auto&, auto& clock) { clock.FailSetWith(ERROR_INVALID_PARAMETER); },
       {"Failed in call to set the system time\n"}, false, true, false, 2,
       ERROR_INVALID_PARAMETER, false},
      {"the privilege cannot be disabled again: the result stands",
       [](auto& caps, auto&) {
         caps.Script(PrivilegeCall::AdjustTokenPrivileges, {ERROR_SUCCESS, ERROR_NOT_ENOUGH_MEMORY});
       },
       {"Failed to reset SetTime priviledge\n"}, true, true, true, 2, ERROR_SUCCESS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer::FakeClock clock(kStart);
    layer::ScopedClock installedClock(clock);
    layer::FakeCapabilities caps(/*permitted=*/true, /*effective=*/false);
    layer::ScopedCapabilities installedCaps(caps);
    testing_support::TraceCapture traces;
    c.arrange(caps, clock);
    CTimeServerClient client;

    SetLastError(0xdeadbeef);
    EXPECT_EQ(client.SetSystemClock(kTargetStamp), c.result);
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(traces.Lines(), c.traces);
    EXPECT_EQ(clock.SetCalls().size(), c.clockCalled ? 1u : 0u);
    EXPECT_EQ(clock.Now(), c.clockMoved ? kTarget : kStart);
    EXPECT_EQ(caps.Calls(PrivilegeCall::AdjustTokenPrivileges), c.adjustCalls);
    EXPECT_EQ(caps.Read().effective, c.effectiveAfter);
    EXPECT_EQ(layer::OpenTokenCount(), tokensBefore_);
  }
}

TEST_F(SetClockTest, WithoutCapabilitiesTheClockIsSetWithoutPrivilegeWork) {
  struct Case {
    const char* name;
    bool unavailable;  // else opening the token is made to report 120
  };
  for (const Case& c : {Case{"no capability state", true}, Case{"the token reports 120", false}}) {
    SCOPED_TRACE(c.name);
    layer::FakeClock clock(kStart);
    layer::ScopedClock installedClock(clock);
    layer::FakeCapabilities caps(/*permitted=*/false, /*effective=*/false);
    layer::ScopedCapabilities installedCaps(caps);
    if (c.unavailable) {
      caps.SetUnavailable();
    } else {
      caps.Script(PrivilegeCall::OpenProcessToken, {ERROR_CALL_NOT_IMPLEMENTED});
    }
    testing_support::TraceCapture traces;
    CTimeServerClient client;

    SetLastError(0xdeadbeef);
    EXPECT_TRUE(client.SetSystemClock(kTargetStamp));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(clock.Now(), kTarget);
    EXPECT_TRUE(traces.Lines().empty());
    EXPECT_EQ(caps.Calls(PrivilegeCall::LookupPrivilegeValue), 0);
    EXPECT_EQ(caps.Calls(PrivilegeCall::AdjustTokenPrivileges), 0);
    EXPECT_EQ(caps.Raises(), 0);
    EXPECT_EQ(layer::OpenTokenCount(), tokensBefore_);
  }
}

}  // namespace
