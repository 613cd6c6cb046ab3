// NTP timestamps and their calendar arithmetic: known answers at the edges, the
// millisecond table, and std::chrono as an oracle written another way.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Sntp.h"
#include "capture.h"
#include "layer/clock.h"
#include "simulated_clock.h"

namespace {

using namespace std::chrono;
using testing_support::AssertCapture;

SYSTEMTIME Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

std::string Show(const SYSTEMTIME& st) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", st.wYear, st.wMonth,
                st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
  return text;
}

CNtpTimestamp At(DWORD seconds, DWORD fraction) {
  return CNtpTimestamp((static_cast<ULONGLONG>(seconds) << 32) | fraction);
}

constexpr sys_days kNtpEpoch = sys_days(year(1900) / January / 1);

TEST(MillisecondTable, EveryEntryIsTheNearestFractionOfItsMillisecond) {
  for (WORD ms = 0; ms < 1000; ++ms) {
    // i * 2^32 / 1000 to nearest, in exact integer arithmetic (no ties exist).
    const auto expected = static_cast<DWORD>(((static_cast<ULONGLONG>(ms) << 32) + 500) / 1000);
    ASSERT_EQ(MillisecondsToFraction(ms), expected) << "ms " << ms;
  }
  EXPECT_EQ(MillisecondsToFraction(1), 0x418937u);
  EXPECT_EQ(MillisecondsToFraction(500), 0x80000000u);
  EXPECT_EQ(MillisecondsToFraction(999), 0xFFBE76C9u);
}

TEST(Fractions, RoundToMillisecondsHalfUpAndEveryMillisecondRoundTrips) {
  struct Case {
    DWORD fraction;
    DWORD ms;
  };
  for (const Case& c : {Case{0, 0}, Case{0x80000000u, 500}, Case{0x418937u, 1}, Case{0xFFDF3B63u, 999},
                        Case{0xFFDF3B64u, 1000}, Case{0xFFFFFFFFu, 1000}}) {
    EXPECT_EQ(FractionToMilliseconds(c.fraction), c.ms) << std::hex << "fraction 0x" << c.fraction;
  }
  for (WORD ms = 0; ms < 1000; ++ms) {
    ASSERT_EQ(FractionToMilliseconds(MillisecondsToFraction(ms)), ms) << "ms " << ms;
  }
  EXPECT_EQ(FractionToSeconds(0), 0.0);
  EXPECT_EQ(FractionToSeconds(0xFFFFFFFFu), 1.0);
  EXPECT_EQ(FractionToSeconds(0x80000000u), 0x80000000u * (1.0 / 4294967295.0));
  // Multiplied by the rounded reciprocal, not divided by the divisor: for this
  // fraction the two differ in the last bit.
  EXPECT_EQ(FractionToSeconds(3628045u), 0x1.bae06801bae06p-11);
  EXPECT_NE(FractionToSeconds(3628045u), 3628045u / 4294967295.0);
}

TEST(Calendar, KnownDatesBothWays) {
  struct Case {
    const char* name;
    SYSTEMTIME st;
    DWORD seconds;
    DWORD fraction;
    WORD dayOfWeek;
  };
  const Case cases[] = {
      {"era start", Date(1900, 1, 1), 0, 0, 1},
      {"1900 is no leap year", Date(1900, 3, 1), 59 * 86400, 0, 4},
      {"2000-01-01", Date(2000, 1, 1), 3155673600u, 0, 6},
      {"2000 is a leap year", Date(2000, 2, 29, 12), 3155673600u + 59 * 86400 + 12 * 3600, 0, 2},
      {"2024-02-29", Date(2024, 2, 29, 23, 59, 59, 500), 3918239999u, 0x80000000u, 4},
      {"half past noon", Date(1970, 1, 1, 12, 30, 0, 1), 2208988800u + 45000, 0x418937u, 4},
      {"era end", Date(2036, 2, 7, 6, 28, 15, 999), 0xFFFFFFFFu, 0xFFBE76C9u, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CNtpTimestamp t(c.st);
    EXPECT_EQ(t.Seconds(), c.seconds);
    EXPECT_EQ(t.Fraction(), c.fraction);
    SYSTEMTIME expected = c.st;
    expected.wDayOfWeek = c.dayOfWeek;
    EXPECT_EQ(Show(t.ToSystemTime()), Show(expected));
  }
  EXPECT_EQ(DayNumberFromDate(1900, 1, 1), kJulianDay1900);
  WORD y = 0, m = 0, d = 0;
  DateFromDayNumber(kJulianDay1900, &y, &m, &d);
  EXPECT_EQ(Show(Date(y, m, d)), Show(Date(1900, 1, 1)));
}

TEST(Calendar, DayNumbersAgreeWithChronoForEveryDateOfYearsOneTo9999) {
  // The Julian day number of 1970-01-01 is 2440588.
  const sys_days first = sys_days(year(1) / January / 1);
  const sys_days last = sys_days(year(9999) / December / 31);
  for (sys_days day = first; day <= last; day += days(1)) {
    const year_month_day date(day);
    const auto expected = static_cast<LONG>(day.time_since_epoch().count() + 2440588);
    const WORD yy = static_cast<WORD>(int(date.year()));
    const WORD mm = static_cast<WORD>(unsigned(date.month()));
    const WORD dd = static_cast<WORD>(unsigned(date.day()));
    ASSERT_EQ(DayNumberFromDate(yy, mm, dd), expected) << Show(Date(yy, mm, dd));
    WORD y = 0, m = 0, d = 0;
    DateFromDayNumber(expected, &y, &m, &d);
    ASSERT_TRUE(y == yy && m == mm && d == dd) << Show(Date(yy, mm, dd)) << " came back as " << Show(Date(y, m, d));
  }
}

TEST(Calendar, TimestampsAgreeWithChronoAcrossTheEra) {
  // Every 997 hours and 13 minutes from 1900 to 2036, plus the leap days around
  // which calendars go wrong.
  std::vector<sys_seconds> instants;
  const sys_seconds end = sys_days(year(2036) / February / 7) + hours(6) + minutes(28) + seconds(15);
  for (sys_seconds t = kNtpEpoch; t <= end; t += hours(997) + minutes(13) + seconds(7)) instants.push_back(t);
  for (int y : {1904, 1996, 2000, 2004, 2024, 2032}) {
    instants.push_back(sys_days(year(y) / February / 29) + hours(23) + minutes(59) + seconds(59));
    instants.push_back(sys_days(year(y) / March / 1));
  }
  instants.push_back(end);

  for (sys_seconds t : instants) {
    const sys_days day = floor<days>(t);
    const year_month_day date(day);
    const hh_mm_ss<seconds> time(t - day);
    const SYSTEMTIME st = Date(int(date.year()), unsigned(date.month()), unsigned(date.day()),
                               int(time.hours().count()), int(time.minutes().count()),
                               int(time.seconds().count()));
    const auto ntpSeconds = static_cast<DWORD>((t - sys_seconds(kNtpEpoch)).count());

    const CNtpTimestamp fromCalendar(st);
    ASSERT_EQ(fromCalendar.Seconds(), ntpSeconds) << Show(st);
    ASSERT_EQ(fromCalendar.Fraction(), 0u) << Show(st);

    SYSTEMTIME expected = st;
    expected.wDayOfWeek = static_cast<WORD>(weekday(day).c_encoding());
    ASSERT_EQ(Show(At(ntpSeconds, 0).ToSystemTime()), Show(expected));
  }
}

TEST(Calendar, FractionThatRoundsToAWholeSecondCarriesIntoTheNextOne) {
  struct Case {
    const char* name;
    CNtpTimestamp t;
    SYSTEMTIME expected;
  };
  const DWORD y2000 = 3155673600u;
  const Case cases[] = {
      {"just below the carry", At(y2000, 0xFFDF3B63u), Date(2000, 1, 1, 0, 0, 0, 999)},
      {"first fraction that carries", At(y2000, 0xFFDF3B64u), Date(2000, 1, 1, 0, 0, 1, 0)},
      {"carry across a year", At(y2000 - 1, 0xFFFFFFFFu), Date(2000, 1, 1, 0, 0, 0, 0)},
      {"carry past the last second of the era", At(0xFFFFFFFFu, 0xFFFFFFFFu), Date(2036, 2, 7, 6, 28, 16, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SYSTEMTIME got = c.t.ToSystemTime();
    got.wDayOfWeek = 0;
    EXPECT_EQ(Show(got), Show(c.expected));
  }
}

#ifndef NDEBUG
TEST(Calendar, OutOfRangeInputFailsItsAssertionAndGoesOnAsDescribed) {
  {
    AssertCapture asserts;
    const CNtpTimestamp t(Date(2036, 2, 7, 6, 28, 16));
    EXPECT_EQ(asserts.Failures().size(), 1u) << "one second past the era";
    EXPECT_EQ(t.Seconds(), 0u) << "the low 32 bits of the count";
  }
  {
    AssertCapture asserts;
    const CNtpTimestamp t(Date(1899, 12, 31, 23, 59, 59));
    EXPECT_GE(asserts.Failures().size(), 1u) << "a day before the era";
    EXPECT_EQ(t.Seconds(), 0xFFFFFFFFu);
  }
  {
    AssertCapture asserts;
    EXPECT_EQ(MillisecondsToFraction(1000), MillisecondsToFraction(999));
    ASSERT_EQ(asserts.Failures().size(), 1u);
    EXPECT_NE(asserts.Failures()[0].file.find("Sntp.cpp"), std::string::npos);
  }
}
#endif

TEST(Arithmetic, DifferencesAreSignedAndAntisymmetric) {
  const CNtpTimestamp pairs[][2] = {
      {At(100, 0), At(100, 0)},
      {At(105, 0), At(100, 0)},
      {At(0, 1), At(0xFFFFFFFFu, 0xFFFFFFFFu)},
      {At(3155673600u, 0x80000000u), At(3155673599u, 0xC0000000u)},
      {At(7, 0x12345678u), At(7, 0x12345679u)},
  };
  for (const auto& p : pairs) {
    const double forward = p[0] - p[1];
    const double backward = p[1] - p[0];
    EXPECT_EQ(forward, -backward) << p[0].Value() << " - " << p[1].Value();
  }
  EXPECT_EQ(At(100, 0) - At(100, 0), 0.0);
  EXPECT_EQ(At(105, 0) - At(100, 0), 5.0);
  EXPECT_EQ(At(3155673600u, 0x80000000u) - At(3155673599u, 0xC0000000u),
            0xC0000000u * (1.0 / 4294967295.0));
  EXPECT_EQ(At(0, 0) - At(0xFFFFFFFFu, 0), -4294967295.0);
}

TEST(Arithmetic, AddingSecondsUsesTheFractionDivisor) {
  struct Case {
    const char* name;
    double seconds;
    CNtpTimestamp expected;
  };
  const CNtpTimestamp base = At(1000, 0);
  const Case cases[] = {
      {"+0.25", 0.25, At(1000, 0x3FFFFFFFu)},
      {"-0.25", -0.25, At(999, 0xC0000001u)},
      {"+1.0", 1.0, At(1001, 0)},
      {"-1.0", -1.0, At(999, 0)},
      {"+0", 0.0, At(1000, 0)},
      {"+4.0 s offset", 4.0, At(1004, 0)},
      {"-1000.5 wraps below the era", -1000.5, CNtpTimestamp(0xFFFFFFFF80000001ull)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((base + c.seconds).Value(), c.expected.Value()) << c.name;
  }
  EXPECT_EQ(base.Value(), At(1000, 0).Value()) << "the operand is unchanged";
  // Not a number moves nothing rather than converting out of range.
  EXPECT_EQ((base + std::nan("")).Value(), base.Value());
  EXPECT_EQ((base + 1e300).Value(), base.Value()) << "1e300 s is a whole multiple of 2^32 s";
}

TEST(NetworkForm, IsBigEndianSecondsThenFraction) {
  const CNtpTimestamp t(0x0102030405060708ull);
  const CNtpTimestamp::NetworkForm expected = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(t.ToNetworkOrder(), expected);
  EXPECT_EQ(CNtpTimestamp(expected).Value(), 0x0102030405060708ull);
  const CNtpTimestamp::NetworkForm edge = {0xFF, 0, 0, 0x80, 0, 0, 0, 0xFF};
  EXPECT_EQ(CNtpTimestamp(edge).Seconds(), 0xFF000080u);
  EXPECT_EQ(CNtpTimestamp(edge).Fraction(), 0xFFu);
}

TEST(Now, ReadsTheLayersClockWithMillisecondsTruncated) {
  testing_support::SimulatedClock clock(layer::WallTime(sys_days(year(2024) / February / 29).time_since_epoch() + hours(13) +
                                         milliseconds(250) + microseconds(999)));
  layer::ScopedClock installed(clock);
  const CNtpTimestamp now = CNtpTimestamp::Now();
  EXPECT_EQ(now.Seconds(), 3918153600u + 13 * 3600);
  EXPECT_EQ(now.Fraction(), MillisecondsToFraction(250));
  clock.Advance(milliseconds(2000));
  EXPECT_EQ(CNtpTimestamp::Now() - now, 2.0);
}

}  // namespace
