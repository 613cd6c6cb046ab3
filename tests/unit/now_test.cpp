// CNtpTimestamp::Now over the layer's clock: a simulated one installed, read
// back to the millisecond, on both sides of the 2036 wrap. (The Windows build
// runs the rest of the timestamp tests on the system's own clock.)
#include <gtest/gtest.h>

#include <chrono>

#include "Sntp.h"
#include "calendar.h"
#include "layer/clock.h"
#include "simulated_clock.h"

namespace {

using namespace std::chrono;
using testing_support::CalendarRecordOf;
using testing_support::ShowRecord;

TEST(Now, ReadsTheLayersClockWithMillisecondsTruncated) {
  testing_support::SimulatedClock clock(layer::WallTime(sys_days(year(2024) / February / 29).time_since_epoch() + hours(13) +
                                         milliseconds(250) + microseconds(999)));
  layer::ScopedClock installed(clock);
  const CNtpTimestamp now = CNtpTimestamp::Now();
  EXPECT_EQ(now.Seconds(), 3918153600u + 13 * 3600);
  EXPECT_EQ(now.Fraction(), 0x40000000u) << "250 ms, a quarter of 2^32";
  clock.Advance(milliseconds(2000));
  EXPECT_EQ(CNtpTimestamp::Now() - now, 2.0);
}

TEST(Now, KeepsTimeAcrossTheWrapAndInEraOne) {
  // The clock half a second before the wrap; the server 2.5 s ahead.
  const sys_time<milliseconds> beforeWrap =
      sys_days(year(2036) / February / 7) + hours(6) + minutes(28) + seconds(15) + milliseconds(500);
  testing_support::SimulatedClock clock(layer::WallTime(beforeWrap.time_since_epoch()));
  layer::ScopedClock installed(clock);
  const CNtpTimestamp start = CNtpTimestamp::Now();
  EXPECT_EQ(start.Value(), 0xFFFFFFFF80000000ull);
  EXPECT_EQ(ShowRecord((start + 2.5).ToSystemTime()), ShowRecord(CalendarRecordOf(beforeWrap + milliseconds(2500))));
  clock.Advance(milliseconds(1000));
  const CNtpTimestamp after = CNtpTimestamp::Now();
  EXPECT_EQ(after.Value(), 0x0000000080000000ull);
  EXPECT_EQ(after - start, 1.0);
  EXPECT_EQ(start - after, -1.0);

  const sys_time<milliseconds> y2040 = sys_days(year(2040) / January / 1) + milliseconds(125);
  clock.Advance(y2040 - (beforeWrap + milliseconds(1000)));
  const CNtpTimestamp now = CNtpTimestamp::Now();
  EXPECT_EQ(now.Seconds(), 123010304u);
  EXPECT_EQ(ShowRecord(now.ToSystemTime()), ShowRecord(CalendarRecordOf(y2040)));
  EXPECT_EQ(ShowRecord((now + 2.5).ToSystemTime()), ShowRecord(CalendarRecordOf(y2040 + milliseconds(2500))));
}

}  // namespace
