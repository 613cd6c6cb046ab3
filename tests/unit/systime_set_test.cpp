// SetSystemTime and SetLocalTime over the simulated clock and capability
// state: which records they take, what instant they set, and the clock right
// held for exactly the span of the clock call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "clock_rows.h"
#include "layer/capabilities.h"
#include "layer/clock.h"
#include "simulated_capabilities.h"
#include "simulated_clock.h"
#include "win/systime.h"
#include "win/types.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

const layer::WallTime kStart{1'709'629'447s};  // 2024-03-05 09:04:07 UTC

using contract::Record;

// Runs the test in a fixed time zone with daylight saving time, described by
// rule so that no zone database is needed.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

class SetTimeTest : public ::testing::Test {
 protected:
  testing_support::SimulatedClock clock_{kStart};
  layer::ScopedClock installedClock_{clock_};
  testing_support::SimulatedCapabilities caps_{/*permitted=*/true, /*effective=*/false};
  layer::ScopedCapabilities installedCaps_{caps_};
};

TEST_F(SetTimeTest, RecordsOutOfRangeChangeNothing) {
  struct Case {
    const char* name;
    SYSTEMTIME st;
  };
  const Case cases[] = {
      {"month 0", Record(2024, 0, 1)},
      {"month 13", Record(2024, 13, 1)},
      {"day 0", Record(2024, 1, 0)},
      {"April 31", Record(2024, 4, 31)},
      {"February 29 of a common year", Record(2023, 2, 29)},
      {"February 29 of 1900", Record(1900, 2, 29)},
      {"February 30 of a leap year", Record(2024, 2, 30)},
      {"hour 24", Record(2024, 1, 1, 24)},
      {"minute 60", Record(2024, 1, 1, 0, 60)},
      {"second 60", Record(2024, 1, 1, 0, 0, 60)},
      {"millisecond 1000", Record(2024, 1, 1, 0, 0, 0, 1000)},
      {"year 1600", Record(1600, 12, 31)},
      {"year 30828", Record(30828, 1, 1)},
      // Valid records, but beyond what the clock can hold (1677 to 2262).
      {"year 1601", Record(1601, 1, 1)},
      {"year 30827", Record(30827, 12, 31, 23, 59, 59, 999)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetSystemTime(&c.st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetLocalTime(&c.st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(SetSystemTime(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(clock_.SetCalls().empty());
  EXPECT_EQ(caps_.Raises(), 0);
}

TEST_F(SetTimeTest, SetSystemTimeSetsTheUtcInstantToTheMillisecond) {
  struct Case {
    const char* name;
    SYSTEMTIME st;
    layer::WallTime expected;
  };
  const Case cases[] = {
      {"leap day", Record(2024, 2, 29, 12, 34, 56, 789),
       sys_days{2024y / 2 / 29} + 12h + 34min + 56s + 789ms},
      {"last millisecond of a century year", Record(2000, 12, 31, 23, 59, 59, 999),
       sys_days{2000y / 12 / 31} + 23h + 59min + 59s + 999ms},
      {"the NTP era's last second", Record(2036, 2, 7, 6, 28, 15),
       sys_days{2036y / 2 / 7} + 6h + 28min + 15s},
      {"the epoch", Record(1970, 1, 1), layer::WallTime{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SYSTEMTIME st = c.st;
    st.wDayOfWeek = 6;  // ignored, whatever it says
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(SetSystemTime(&st));
    EXPECT_EQ(clock_.Now(), c.expected);
    SYSTEMTIME back{};
    GetSystemTime(&back);
    EXPECT_EQ(back.wYear, c.st.wYear);
    EXPECT_EQ(back.wMonth, c.st.wMonth);
    EXPECT_EQ(back.wDay, c.st.wDay);
    EXPECT_EQ(back.wSecond, c.st.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
  }
}

TEST_F(SetTimeTest, SetLocalTimeReadsTheRecordInTheTimeZone) {
  // Central European time: UTC+1, summer time UTC+2 from the last Sunday of
  // March 02:00 to the last Sunday of October 03:00.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* name;
    SYSTEMTIME local;
    layer::WallTime expected;
  };
  const Case cases[] = {
      {"winter", Record(2024, 1, 15, 12, 0, 0, 250), sys_days{2024y / 1 / 15} + 11h + 250ms},
      {"summer", Record(2024, 7, 1, 12, 0, 0, 250), sys_days{2024y / 7 / 1} + 10h + 250ms},
      {"new year in UTC is still the old year here", Record(2025, 1, 1, 0, 30),
       sys_days{2024y / 12 / 31} + 23h + 30min},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SetLocalTime(&c.local));
    EXPECT_EQ(clock_.Now(), c.expected);
    SYSTEMTIME back{};
    GetLocalTime(&back);
    EXPECT_EQ(back.wDay, c.local.wDay);
    EXPECT_EQ(back.wHour, c.local.wHour);
    EXPECT_EQ(back.wMinute, c.local.wMinute);
    EXPECT_EQ(back.wMilliseconds, c.local.wMilliseconds);
  }
}

TEST_F(SetTimeTest, TheRightIsRaisedOnlyForTheClockCallAndPutBackAsFound) {
  const SYSTEMTIME settable = Record(2024, 3, 5, 10, 0, 0, 5);
  // A valid record the Linux clock cannot take: it starts in 1970.
  const SYSTEMTIME beforeTheEpoch = Record(1900, 1, 1, 0, 0, 0, 500);
  struct Case {
    const char* name;
    bool noState, permitted, effective;
    SYSTEMTIME st;
    DWORD error;  // ERROR_SUCCESS: set
    bool effectiveDuringSet;
    int raises;
  };
  const Case cases[] = {
      {"permitted, not effective: raised for the call", false, true, false, settable, ERROR_SUCCESS,
       true, 1},
      {"already effective: left effective", false, true, true, settable, ERROR_SUCCESS, true, 0},
      {"not permitted: the clock refuses", false, false, false, settable, ERROR_PRIVILEGE_NOT_HELD,
       false, 0},
      {"no capability state: nothing to raise, the clock refuses", true, false, false, settable,
       ERROR_PRIVILEGE_NOT_HELD, false, 0},
      {"raised, and lowered again when the clock refuses the instant", false, true, false,
       beforeTheEpoch, ERROR_INVALID_PARAMETER, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::SimulatedClock clock(kStart);
    layer::ScopedClock installedClock(clock);
    testing_support::SimulatedCapabilities caps(c.permitted, c.effective);
    layer::ScopedCapabilities installedCaps(caps);
    if (c.noState) caps.SetNoState();
    std::optional<bool> during;
    clock.OnSet([&](layer::WallTime) { during = caps.Effective(); });

    SetLastError(0xdeadbeef);
    const BOOL set = SetSystemTime(&c.st);
    EXPECT_EQ(set, c.error == ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), set ? 0xdeadbeef : c.error);
    const layer::WallTime expected{sys_days{2024y / 3 / 5} + 10h + 5ms};
    EXPECT_EQ(clock.Now(), set ? expected : kStart);
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(*during, c.effectiveDuringSet);
    EXPECT_EQ(caps.Effective(), c.effective);
    EXPECT_EQ(caps.Raises(), c.raises);
    EXPECT_EQ(caps.Lowers(), c.raises);
  }
}

}  // namespace
