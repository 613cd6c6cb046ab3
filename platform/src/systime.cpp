// The system time: reading and setting the wall clock through calendar records,
// and the monotonic tick count. A process that holds the clock right sets the
// clock itself, with the right raised for the call; one that does not asks the
// system's time service (time_service.cpp). Either way the clock is read back
// after the set: a set counts only where the clock now reads what it should.
#include "win/systime.h"

#include <time.h>

#include <cerrno>
#include <limits>

#include "clock_right.h"
#include "errors.h"
#include "installed.h"
#include "layer/clock.h"
#include "time_service.h"
#include "wall_time.h"
#include "win/trace.h"

namespace layer {
namespace {
constinit Installed<Clock, LinuxClock> g_clock;
}  // namespace

Clock& CurrentClock() { return g_clock.Current(); }

Clock* InstallClock(Clock* clock) { return g_clock.Install(clock); }

}  // namespace layer

namespace {

void FromBrokenDown(const tm& t, long nanoseconds, SYSTEMTIME* st) {
  st->wYear = static_cast<WORD>(t.tm_year + 1900);
  st->wMonth = static_cast<WORD>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st->wDay = static_cast<WORD>(t.tm_mday);
  st->wHour = static_cast<WORD>(t.tm_hour);
  st->wMinute = static_cast<WORD>(t.tm_min);
  st->wSecond = static_cast<WORD>(t.tm_sec);
  st->wMilliseconds = static_cast<WORD>(nanoseconds / 1'000'000);
}

// Reads the clock and breaks it down with gmtime_r or localtime_r.
void ReadClock(tm* (*breakDown)(const time_t*, tm*), SYSTEMTIME* st) {
  const timespec now = layer::ToTimespec(layer::CurrentClock().Now());
  tm t{};
  breakDown(&now.tv_sec, &t);
  FromBrokenDown(t, now.tv_nsec, st);
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The record's fields must name one real instant: every field in range, the
// day within its month, years as the platform's records allow them.
bool IsValidRecord(const SYSTEMTIME& st) {
  static constexpr WORD kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (st.wYear < 1601 || st.wYear > 30827) return false;
  if (st.wMonth < 1 || st.wMonth > 12) return false;
  WORD days = kDaysInMonth[st.wMonth - 1];
  if (st.wMonth == 2 && IsLeapYear(st.wYear)) days = 29;
  if (st.wDay < 1 || st.wDay > days) return false;
  return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

tm BrokenDown(const SYSTEMTIME& st) {
  tm t{};
  t.tm_year = st.wYear - 1900;
  t.tm_mon = st.wMonth - 1;
  t.tm_mday = st.wDay;
  t.tm_hour = st.wHour;
  t.tm_min = st.wMinute;
  t.tm_sec = st.wSecond;
  t.tm_isdst = -1;
  return t;
}

// How far the clock may read from where a set should have put it. A set lands
// to the microsecond; a wider gap means it did not land (a service that
// answered success and set nothing) or that something else stepped the clock
// meanwhile (a relative step is added to whatever the clock reads when the
// service applies it, so another step during a long authorization is added too).
constexpr std::chrono::milliseconds kLandsWithin{100};

// After a set to `target` made at `asked` (monotonic): the clock should read
// the target plus the time since. TRUE when it does; otherwise one line that
// says where the clock reads, FALSE and ERROR_GEN_FAILURE.
BOOL ClockLanded(layer::WallTime target, layer::MonoTime asked) {
  layer::Clock& clock = layer::CurrentClock();
  const layer::MonoTime before = clock.Monotonic();
  const layer::WallTime now = clock.Now();
  const auto off = now - (target + (before - asked));
  if (std::chrono::abs(off) <= kLandsWithin) return TRUE;
  const timespec ts = layer::ToTimespec(now);
  tm t{};
  gmtime_r(&ts.tv_sec, &t);
  TRACE("After the set the clock reads %04d-%02d-%02d %02d:%02d:%02d.%03ld UTC, %+.3f s from where the set should "
        "have put it; the set counts as failed and the clock stays where it reads\n",
        t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 1'000'000,
        std::chrono::duration<double>(off).count());
  SetLastError(ERROR_GEN_FAILURE);
  return FALSE;
}

BOOL SetClock(time_t seconds, WORD milliseconds) {
  // The clock counts nanoseconds in 64 bits (about 1677 to 2262); a valid record
  // outside that span cannot be set, and converting it would overflow.
  using Limits = std::numeric_limits<layer::WallTime::rep>;
  constexpr time_t kLatest = Limits::max() / 1'000'000'000 - 1;
  constexpr time_t kEarliest = Limits::min() / 1'000'000'000 + 1;
  if (seconds < kEarliest || seconds > kLatest) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const layer::WallTime t{std::chrono::seconds(seconds) + std::chrono::milliseconds(milliseconds)};
  // A process without the right asks the system, which may ask the user.
  layer::MonoTime asked;
  if (layer::SetsThroughTimeService()) {
    return layer::SetThroughTimeService(t, &asked) ? ClockLanded(t, asked) : FALSE;
  }
  int error;
  {
    layer::ClockRightRaised right;
    // Read next to the set, so that nothing between them counts against it.
    asked = layer::CurrentClock().Monotonic();
    error = layer::CurrentClock().Set(t);
  }
  return error != 0 ? layer::FailWithErrno(error) : ClockLanded(t, asked);
}

}  // namespace

void GetSystemTime(SYSTEMTIME* st) { ReadClock(gmtime_r, st); }

void GetLocalTime(SYSTEMTIME* st) { ReadClock(localtime_r, st); }

BOOL SetSystemTime(const SYSTEMTIME* st) {
  if (st == nullptr || !IsValidRecord(*st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  tm t = BrokenDown(*st);
  t.tm_isdst = 0;
  return SetClock(timegm(&t), st->wMilliseconds);
}

BOOL SetLocalTime(const SYSTEMTIME* st) {
  if (st == nullptr || !IsValidRecord(*st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  tm t = BrokenDown(*st);
  errno = 0;
  const time_t seconds = mktime(&t);
  if (seconds == static_cast<time_t>(-1) && errno != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return SetClock(seconds, st->wMilliseconds);
}

ULONGLONG GetTickCount64() {
  const auto since = layer::CurrentClock().Monotonic().time_since_epoch();
  return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
