// Time values: calendar dates to day numbers and back, fractions of a second,
// and the NTP timestamp with its conversions and arithmetic.
#include "Sntp.h"

#include <cmath>
#include <cstring>

#include "win/trace.h"

namespace {

// Julian day numbers count from this offset in both calendar conversions.
constexpr LONG kDayNumberEpoch = 1721119;

// One second in fraction units, for fractions to seconds or milliseconds and
// seconds to fractions: 2^32 - 1, not 2^32.
constexpr double kFractionDivisor = 4294967295.0;
// Rounded to double once; fractions are multiplied by it, never divided.
constexpr double kSecondsPerFractionUnit = 1.0 / kFractionDivisor;
constexpr double kMillisecondsPerFractionUnit = 1000.0 / kFractionDivisor;

// Seconds from 1900 of 1970-01-01 00:00:00 UTC, where ToSystemTime divides the
// two eras it reads: seconds from here up are era 0 (1970-01-01 to 2036-02-07
// 06:28:15), seconds below it era 1 (2036-02-07 06:28:16 to 2106-02-07 06:28:15).
// The era is in no packet, so it must be guessed from a window of 2^32 seconds;
// this one starts at the Unix epoch, before which the Linux clock cannot be set
// and no server's time lies. Every time the clock can take from 1970 on then
// converts exactly, and 1900 to 1969, which no clock here holds, is the only
// span that reads differently (RFC 4330 section 3 draws the same kind of line,
// at 1968).
constexpr ULONGLONG kEraPivotSeconds = 2208988800;
constexpr ULONGLONG kSecondsPerEra = 1ull << 32;

// Milliseconds to fractions is a lookup, not arithmetic.
constexpr DWORD kMillisecondFractions[1000] = {
#include "SntpMillisecondTable.inc"
};

}  // namespace

// Algorithm 199 of the Collected Algorithms of the ACM; every Gregorian date
// from year 1 to 9999. Divisions truncate toward zero.
LONG DayNumberFromDate(WORD year, WORD month, WORD day) {
  LONG m;
  LONG y;
  if (month > 2) {
    m = month - 3;
    y = year;
  } else {
    m = month + 9;
    y = year - 1;
  }
  const LONG c = y / 100;
  const LONG ya = y - 100 * c;
  return (146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + day + kDayNumberEpoch;
}

// The inverse of DayNumberFromDate. The intermediates are kept in 64 bits so that
// no day number, however far out of range, overflows; within the range of the
// calendar the results are those of 32-bit arithmetic.
void DateFromDayNumber(LONG dayNumber, WORD* year, WORD* month, WORD* day) {
  long long j = static_cast<long long>(dayNumber) - kDayNumberEpoch;
  long long y = (4 * j - 1) / 146097;
  j = 4 * j - 1 - 146097 * y;
  long long d = j / 4;
  j = (4 * d + 3) / 1461;
  d = 4 * d + 3 - 1461 * j;
  d = (d + 4) / 4;
  long long m = (5 * d - 3) / 153;
  d = 5 * d - 3 - 153 * m;
  d = (d + 5) / 5;
  y = 100 * y + j;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  *year = static_cast<WORD>(y);
  *month = static_cast<WORD>(m);
  *day = static_cast<WORD>(d);
}

DWORD MillisecondsToFraction(WORD milliseconds) {
  ASSERT(milliseconds <= 999);
  // Dismissed: the largest millisecond there is.
  return kMillisecondFractions[milliseconds <= 999 ? milliseconds : 999];
}

// Rounds half up; fractions from 0xFFDF3B64 upward give 1000.
DWORD FractionToMilliseconds(DWORD fraction) {
  return static_cast<DWORD>(static_cast<long long>(fraction * kMillisecondsPerFractionUnit + 0.5));
}

double FractionToSeconds(DWORD fraction) { return fraction * kSecondsPerFractionUnit; }

CNtpTimestamp::CNtpTimestamp(const SYSTEMTIME& st) {
  const LONG days = DayNumberFromDate(st.wYear, st.wMonth, st.wDay) - kJulianDay1900;
  ASSERT(days >= 0);
  long long secs = days;
  secs = secs * 24 + st.wHour;
  secs = secs * 60 + st.wMinute;
  secs = secs * 60 + st.wSecond;
  // A time before 1900 has no seconds since 1900; one from 2106-02-07 06:28:16 on
  // (the pivot in era 1) would read back as 1970 onward. A negative count fails
  // as well, compared unsigned.
  ASSERT(static_cast<ULONGLONG>(secs) < kSecondsPerEra + kEraPivotSeconds);
  // The shift keeps the seconds modulo 2^32: an era-1 time holds its seconds since
  // the wrap, as on the wire. Dismissed, the same holds for any count.
  m_value = (static_cast<ULONGLONG>(secs) << 32) + MillisecondsToFraction(st.wMilliseconds);
}

CNtpTimestamp::CNtpTimestamp(const NetworkForm& wire) {
  u_long words[2];
  std::memcpy(words, wire.data(), sizeof words);
  m_value = (static_cast<ULONGLONG>(ntohl(words[0])) << 32) + ntohl(words[1]);
}

CNtpTimestamp CNtpTimestamp::Now() {
  SYSTEMTIME st;
  GetSystemTime(&st);
  return CNtpTimestamp(st);
}

SYSTEMTIME CNtpTimestamp::ToSystemTime() const {
  SYSTEMTIME st{};
  DWORD milliseconds = FractionToMilliseconds(Fraction());
  // The era: see kEraPivotSeconds.
  ULONGLONG s = Seconds();
  if (s < kEraPivotSeconds) s += kSecondsPerEra;
  // 1000 ms does not fit the record: carry into the next whole second. Counted in
  // 64 bits, so the last second of era 0 carries into 2036-02-07 06:28:16.
  if (milliseconds >= 1000) {
    milliseconds = 0;
    s += 1;
  }
  st.wSecond = static_cast<WORD>(s % 60);
  s /= 60;
  st.wMinute = static_cast<WORD>(s % 60);
  s /= 60;
  st.wHour = static_cast<WORD>(s % 24);
  const ULONGLONG days = s / 24;
  const LONG j = static_cast<LONG>(days + kJulianDay1900);
  st.wDayOfWeek = static_cast<WORD>((j + 1) % 7);  // 1900-01-01 was a Monday
  DateFromDayNumber(j, &st.wYear, &st.wMonth, &st.wDay);
  st.wMilliseconds = static_cast<WORD>(milliseconds);
  return st;
}

CNtpTimestamp::NetworkForm CNtpTimestamp::ToNetworkOrder() const {
  const u_long words[2] = {htonl(Seconds()), htonl(Fraction())};
  NetworkForm wire;
  std::memcpy(wire.data(), words, sizeof words);
  return wire;
}

namespace {

double SecondsOf(ULONGLONG d) {
  return static_cast<double>(static_cast<DWORD>(d >> 32)) + FractionToSeconds(static_cast<DWORD>(d));
}

}  // namespace

// RFC 5905 section 6: the difference of two timestamps is taken in two's
// complement modulo 2^64, whatever their eras, and is right whenever they lie
// less than 2^31 s (68 years) apart. Within that reach this is the magnitude of
// the nearer way round the era, with its sign; exactly half the era apart, the
// unsigned order of the values decides, so that a - b is always -(b - a).
double operator-(const CNtpTimestamp& a, const CNtpTimestamp& b) {
  constexpr ULONGLONG kHalf = 1ull << 63;
  const ULONGLONG d = a.m_value - b.m_value;
  if (d > kHalf || (d == kHalf && a.m_value < b.m_value)) return -SecondsOf(b.m_value - a.m_value);
  return SecondsOf(d);
}

CNtpTimestamp operator+(const CNtpTimestamp& a, double seconds) {
  const double magnitude = seconds < 0 ? -seconds : seconds;
  double whole = 0.0;
  const double frac = std::modf(magnitude, &whole);
  // Only the low 32 bits of the whole seconds survive the shift into the high
  // half, so reducing them first changes no result and keeps every conversion in
  // range. A value that is not a number moves nothing.
  ULONGLONG increment = 0;
  if (std::isfinite(magnitude)) {
    const auto low = static_cast<ULONGLONG>(std::fmod(whole, 4294967296.0));
    increment = (low << 32) + static_cast<ULONGLONG>(static_cast<long long>(frac * kFractionDivisor));
  }
  return CNtpTimestamp(seconds < 0 ? a.m_value - increment : a.m_value + increment);
}
