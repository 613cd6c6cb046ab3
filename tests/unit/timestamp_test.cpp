// NTP timestamps and their calendar arithmetic: known answers at the edges, the
// millisecond table, and std::chrono as an oracle written another way, on both
// sides of 2036-02-07 06:28:16 UTC, where the 32-bit seconds wrap (era 1).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Sntp.h"
#include "calendar.h"
#include "capture.h"

namespace {

using namespace std::chrono;
using testing_support::AssertCapture;
using testing_support::CalendarRecord;
using testing_support::CalendarRecordOf;
using testing_support::ShowRecord;

CNtpTimestamp At(DWORD seconds, DWORD fraction) {
  return CNtpTimestamp((static_cast<ULONGLONG>(seconds) << 32) | fraction);
}

constexpr sys_days kNtpEpoch = sys_days(year(1900) / January / 1);

// Seconds from 1900 of 1970-01-01 00:00:00 UTC: from here up era 0, below era 1.
constexpr DWORD kSeconds1970 = 2208988800u;

CNtpTimestamp::NetworkForm Wire(ULONGLONG value) {
  CNtpTimestamp::NetworkForm wire;
  for (int i = 0; i < 8; ++i) wire[i] = static_cast<BYTE>(value >> (56 - 8 * i));
  return wire;
}

TEST(MillisecondTable, EveryEntryIsTheNearestFractionOfItsMillisecond) {
  for (WORD ms = 0; ms < 1000; ++ms) {
    // The nearest integer to ms * 2^32 / 1000: the entry times 1000 lies less than
    // half of 1000 from ms * 2^32 (no ties exist), checked in exact integers.
    const long long entry = MillisecondsToFraction(ms);
    const long long error = entry * 1000 - (static_cast<long long>(ms) << 32);
    ASSERT_TRUE(error > -500 && error < 500) << "ms " << ms << " entry " << entry;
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
  // 2^31 / (2^32 - 1) = 0.5 * (1 + 2^-32 + 2^-64 + ...), to double: 0.5 * (1 + 2^-32).
  EXPECT_EQ(FractionToSeconds(0x80000000u), 0x1.00000001p-1);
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
    SYSTEMTIME readsAs = {};  // when it reads back as another time (1900 to 1969)
  };
  SYSTEMTIME eraOneStart = CalendarRecord(2036, 2, 7, 6, 28, 16);
  eraOneStart.wDayOfWeek = 4;
  SYSTEMTIME eraOneMarch = CalendarRecord(2036, 4, 6, 6, 28, 16);
  eraOneMarch.wDayOfWeek = 0;
  SYSTEMTIME eraOneEnd = CalendarRecord(2106, 2, 7, 6, 28, 15);
  eraOneEnd.wDayOfWeek = 0;
  const Case cases[] = {
      // Before the pivot: the seconds are right, and read back in era 1.
      {"era start", CalendarRecord(1900, 1, 1), 0, 0, 1, eraOneStart},
      {"1900 is no leap year", CalendarRecord(1900, 3, 1), 59 * 86400, 0, 4, eraOneMarch},
      {"the second below the pivot", CalendarRecord(1969, 12, 31, 23, 59, 59), kSeconds1970 - 1, 0, 3, eraOneEnd},
      {"2000-01-01", CalendarRecord(2000, 1, 1), 3155673600u, 0, 6},
      {"2000 is a leap year", CalendarRecord(2000, 2, 29, 12), 3155673600u + 59 * 86400 + 12 * 3600, 0, 2},
      {"2024-02-29", CalendarRecord(2024, 2, 29, 23, 59, 59, 500), 3918239999u, 0x80000000u, 4},
      {"half past noon", CalendarRecord(1970, 1, 1, 12, 30, 0, 1), 2208988800u + 45000, 0x418937u, 4},
      {"era end", CalendarRecord(2036, 2, 7, 6, 28, 15, 999), 0xFFFFFFFFu, 0xFFBE76C9u, 4},
      // Era 1: the seconds since the wrap.
      {"era 0's last second", CalendarRecord(2036, 2, 7, 6, 28, 15), 0xFFFFFFFFu, 0, 4},
      {"era 1's first second", CalendarRecord(2036, 2, 7, 6, 28, 16), 0, 0, 4},
      {"era 1, half a second in", CalendarRecord(2036, 2, 7, 6, 28, 16, 500), 0, 0x80000000u, 4},
      {"2040-01-01", CalendarRecord(2040, 1, 1), 123010304u, 0, 0},
      {"2040-02-29, a leap day of era 1", CalendarRecord(2040, 2, 29, 12), 123010304u + 59 * 86400 + 12 * 3600, 0, 3},
      {"era 1's last second", CalendarRecord(2106, 2, 7, 6, 28, 15), 2208988799u, 0, 0},
      // The pivot: 1970 is the first second read as era 0.
      {"1970-01-01, the pivot", CalendarRecord(1970, 1, 1), kSeconds1970, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CNtpTimestamp t(c.st);
    EXPECT_EQ(t.Seconds(), c.seconds);
    EXPECT_EQ(t.Fraction(), c.fraction);
    SYSTEMTIME expected = c.st;
    expected.wDayOfWeek = c.dayOfWeek;
    if (c.readsAs.wYear != 0) expected = c.readsAs;
    EXPECT_EQ(ShowRecord(t.ToSystemTime()), ShowRecord(expected));
  }
  EXPECT_EQ(DayNumberFromDate(1900, 1, 1), kJulianDay1900);
  WORD y = 0, m = 0, d = 0;
  DateFromDayNumber(kJulianDay1900, &y, &m, &d);
  EXPECT_EQ(ShowRecord(CalendarRecord(y, m, d)), ShowRecord(CalendarRecord(1900, 1, 1)));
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
    ASSERT_EQ(DayNumberFromDate(yy, mm, dd), expected) << ShowRecord(CalendarRecord(yy, mm, dd));
    WORD y = 0, m = 0, d = 0;
    DateFromDayNumber(expected, &y, &m, &d);
    ASSERT_TRUE(y == yy && m == mm && d == dd) << ShowRecord(CalendarRecord(yy, mm, dd)) << " came back as " << ShowRecord(CalendarRecord(y, m, d));
  }
}

TEST(Calendar, TimestampsAgreeWithChronoAcrossBothEras) {
  // Every 997 hours and 13 minutes from 1900 to 2106, plus the leap days around
  // which calendars go wrong and the seconds around the wrap and the pivot.
  std::vector<sys_seconds> instants;
  const sys_seconds wrap = sys_days(year(2036) / February / 7) + hours(6) + minutes(28) + seconds(16);
  const sys_seconds end = wrap + seconds(kSeconds1970) - seconds(1);  // 2106-02-07 06:28:15
  for (sys_seconds t = kNtpEpoch; t <= end; t += hours(997) + minutes(13) + seconds(7)) instants.push_back(t);
  for (int y : {1904, 1996, 2000, 2004, 2024, 2032, 2036, 2040, 2096, 2104}) {
    instants.push_back(sys_days(year(y) / February / 29) + hours(23) + minutes(59) + seconds(59));
    instants.push_back(sys_days(year(y) / March / 1));
  }
  const sys_seconds unixEpoch = sys_days(year(1970) / January / 1);
  for (sys_seconds edge : {wrap, unixEpoch, end + seconds(1)}) {
    instants.push_back(edge - seconds(1));
    if (edge <= end) instants.push_back(edge);
  }

  for (sys_seconds t : instants) {
    const SYSTEMTIME st = CalendarRecordOf(t);
    // The count from 1900, reduced to the era by chrono's own modulo.
    const auto ntpSeconds = static_cast<DWORD>((t - sys_seconds(kNtpEpoch)).count() % (1ll << 32));

    const CNtpTimestamp fromCalendar(st);
    ASSERT_EQ(fromCalendar.Seconds(), ntpSeconds) << ShowRecord(st);
    ASSERT_EQ(fromCalendar.Fraction(), 0u) << ShowRecord(st);

    // Read back: the same time from 1970 on; 1900 to 1969 shares its seconds with
    // 2036 to 2106 and reads as that.
    const sys_seconds readAs = t < unixEpoch ? t + seconds(1ll << 32) : t;
    ASSERT_EQ(ShowRecord(At(ntpSeconds, 0).ToSystemTime()), ShowRecord(CalendarRecordOf(readAs))) << ShowRecord(st);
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
      {"just below the carry", At(y2000, 0xFFDF3B63u), CalendarRecord(2000, 1, 1, 0, 0, 0, 999)},
      {"first fraction that carries", At(y2000, 0xFFDF3B64u), CalendarRecord(2000, 1, 1, 0, 0, 1, 0)},
      {"carry across a year", At(y2000 - 1, 0xFFFFFFFFu), CalendarRecord(2000, 1, 1, 0, 0, 0, 0)},
      {"carry past the last second of the era", At(0xFFFFFFFFu, 0xFFFFFFFFu), CalendarRecord(2036, 2, 7, 6, 28, 16, 0)},
      {"carry past the last second of era 1", At(2208988799u, 0xFFFFFFFFu), CalendarRecord(2106, 2, 7, 6, 28, 16, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SYSTEMTIME got = c.t.ToSystemTime();
    got.wDayOfWeek = 0;
    EXPECT_EQ(ShowRecord(got), ShowRecord(c.expected));
  }
}

#ifndef NDEBUG
TEST(Calendar, OutOfRangeInputFailsItsAssertionAndGoesOnAsDescribed) {
  {
    AssertCapture asserts;
    EXPECT_EQ(CNtpTimestamp(CalendarRecord(2036, 2, 7, 6, 28, 16)).Seconds(), 0u);
    EXPECT_EQ(CNtpTimestamp(CalendarRecord(2106, 2, 7, 6, 28, 15, 999)).Seconds(), 2208988799u);
    EXPECT_EQ(CNtpTimestamp(CalendarRecord(1969, 12, 31, 23, 59, 59)).Seconds(), 2208988799u);
    EXPECT_TRUE(asserts.Failures().empty()) << "eras 0 and 1 convert without an assertion";
  }
  {
    AssertCapture asserts;
    const CNtpTimestamp t(CalendarRecord(2106, 2, 7, 6, 28, 16));
    EXPECT_EQ(asserts.Failures().size(), 1u) << "the first second that reads back as another time";
    EXPECT_EQ(t.Seconds(), kSeconds1970) << "the low 32 bits of the count, read back as 1970";
  }
  {
    AssertCapture asserts;
    const CNtpTimestamp t(CalendarRecord(1899, 12, 31, 23, 59, 59));
    EXPECT_GE(asserts.Failures().size(), 1u) << "a day before the era";
    EXPECT_EQ(t.Seconds(), 0xFFFFFFFFu);
  }
  {
    AssertCapture asserts;
    EXPECT_EQ(MillisecondsToFraction(1000), MillisecondsToFraction(999));
    ASSERT_EQ(asserts.Failures().size(), 1u);
    EXPECT_NE(asserts.Failures()[0].file.find("NtpTimestamp.cpp"), std::string::npos);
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
      {At(1, 0), At(0xFFFFFFFEu, 0x80000000u)},
      {At(0x80000000u, 0), At(0, 0)},  // half the era apart: the one tie
      {At(0x80000000u, 1), At(0, 0)},
  };
  for (const auto& p : pairs) {
    const double forward = p[0] - p[1];
    const double backward = p[1] - p[0];
    EXPECT_EQ(forward, -backward) << p[0].Value() << " - " << p[1].Value();
  }
  EXPECT_EQ(At(100, 0) - At(100, 0), 0.0);
  EXPECT_EQ(At(105, 0) - At(100, 0), 5.0);
  // 0xC0000000 / (2^32 - 1) = 0.75 * (1 + 2^-32 + ...), to double: 0.75 * (1 + 2^-32).
  EXPECT_EQ(At(3155673600u, 0x80000000u) - At(3155673599u, 0xC0000000u), 0x1.800000018p-1);
  // Taken modulo the era: the first second of era 1 is one second after the
  // last of era 0, not 136 years before it.
  EXPECT_EQ(At(0, 0) - At(0xFFFFFFFFu, 0), 1.0);
  EXPECT_EQ(At(0x80000000u, 0) - At(0, 0), 2147483648.0);
  EXPECT_EQ(At(0, 0) - At(0x80000000u, 0), -2147483648.0);
  EXPECT_EQ(At(0x7FFFFFFFu, 0) - At(0, 0), 2147483647.0);
  // One unit past half the era the nearer way round is back: 2^31 s less one
  // unit, whose 0xFFFFFFFF fraction reads as a whole second.
  EXPECT_EQ(At(0x80000000u, 1) - At(0, 0), -2147483648.0);
}

TEST(Arithmetic, DifferencesAcrossTheWrapEqualTheSameDifferencesInsideEraZero) {
  // Both operands moved by the same amount within era 0 (to around 2000) must
  // give the same result, bit for bit, as the pair that straddles the wrap.
  struct Case {
    const char* name;
    CNtpTimestamp later;
    CNtpTimestamp earlier;
    double seconds;
  };
  const Case cases[] = {
      {"1 s", At(0, 0), At(0xFFFFFFFFu, 0), 1.0},
      {"-1 s", At(0xFFFFFFFFu, 0), At(0, 0), -1.0},
      {"+2.5 s", At(1, 0), At(0xFFFFFFFEu, 0x80000000u), 2.0 + 0x1.00000001p-1},
      {"-2.5 s", At(0xFFFFFFFEu, 0x80000000u), At(1, 0), -(2.0 + 0x1.00000001p-1)},
      {"1 ms", At(0, 0x20C49Bu), At(0xFFFFFFFFu, 0xFFFFFFFFu - 0x20C49Bu), FractionToSeconds(0x418937u)},
      {"a year", At(31536000u - 3600, 0), At(0xFFFFFFFFu - 3599, 0xFFFFFFFFu), 31535999.0 + FractionToSeconds(1)},
  };
  constexpr ULONGLONG kShift = 3155673600ull << 32;  // 2000-01-01, as a value
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.later - c.earlier, c.seconds);
    EXPECT_EQ(c.earlier - c.later, -c.seconds);
    const CNtpTimestamp later(c.later.Value() + kShift);
    const CNtpTimestamp earlier(c.earlier.Value() + kShift);
    ASSERT_EQ(later.Value() > earlier.Value(), c.seconds > 0) << "the shifted pair does not straddle a wrap";
    EXPECT_EQ(later - earlier, c.seconds);
  }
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

TEST(Exchange, OffsetAndDelayAcrossTheWrapEqualThoseOfTheSameExchangeInEraZero) {
  // Sent 1 s before the wrap, answered by a server 2.5 s ahead after 40 ms on the
  // way and 10 ms of holding, received 90 ms after sending. Then the same exchange
  // in 2000.
  struct Exchange {
    ULONGLONG t1, t2, t3, t4;
  };
  constexpr ULONGLONG kSecond = 1ull << 32;
  const ULONGLONG t1 = 0xFFFFFFFFull << 32;
  const auto ms = [](int n) { return static_cast<ULONGLONG>(MillisecondsToFraction(static_cast<WORD>(n))); };
  const Exchange across{t1, t1 + 2 * kSecond + kSecond / 2 + ms(40), t1 + 2 * kSecond + kSecond / 2 + ms(50),
                        t1 + ms(90)};
  constexpr ULONGLONG kShift = 3155673600ull << 32;
  const Exchange inside{across.t1 + kShift, across.t2 + kShift, across.t3 + kShift, across.t4 + kShift};
  ASSERT_EQ(across.t2 >> 32, 1u) << "the server's times are in era 1";

  SntpReply results[2];
  const Exchange* exchanges[2] = {&across, &inside};
  for (int i = 0; i < 2; ++i) {
    SntpReplyPacket packet{};
    packet[0] = 0x1C;  // version 3, server
    packet[1] = 2;
    const auto put = [&packet](int offset, ULONGLONG value) {
      const CNtpTimestamp::NetworkForm wire = Wire(value);
      std::copy(wire.begin(), wire.end(), packet.begin() + offset);
    };
    put(kSntpOriginateOffset, exchanges[i]->t1);
    put(kSntpReceiveOffset, exchanges[i]->t2);
    put(kSntpTransmitOffset, exchanges[i]->t3);
    results[i].destinationTime = CNtpTimestamp(exchanges[i]->t4);
    ReadSntpReply(packet, results[i]);
  }
  EXPECT_EQ(results[0].localClockOffset, results[1].localClockOffset);
  EXPECT_EQ(results[0].roundTripDelay, results[1].roundTripDelay);
  EXPECT_NEAR(results[0].localClockOffset, 2.5, 1e-6);
  EXPECT_NEAR(results[0].roundTripDelay, 0.080, 1e-6);
}

}  // namespace
