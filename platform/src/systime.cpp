#include "win/systime.h"

#include <time.h>

#include "layer/clock.h"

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

// Splits a wall time into whole seconds and nanoseconds, flooring, so that
// instants before 1970 keep a non-negative sub-second part.
void Split(layer::WallTime t, time_t* seconds, long* nanoseconds) {
  const auto ns = t.time_since_epoch().count();
  auto s = ns / 1'000'000'000;
  auto rest = ns % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    s -= 1;
  }
  *seconds = static_cast<time_t>(s);
  *nanoseconds = static_cast<long>(rest);
}

}  // namespace

namespace {

// Reads the clock and breaks it down with gmtime_r or localtime_r.
void ReadClock(tm* (*breakDown)(const time_t*, tm*), SYSTEMTIME* st) {
  time_t seconds;
  long nanoseconds;
  Split(layer::CurrentClock().Now(), &seconds, &nanoseconds);
  tm t{};
  breakDown(&seconds, &t);
  FromBrokenDown(t, nanoseconds, st);
}

}  // namespace

void GetSystemTime(SYSTEMTIME* st) { ReadClock(gmtime_r, st); }

void GetLocalTime(SYSTEMTIME* st) { ReadClock(localtime_r, st); }

// SetSystemTime and SetLocalTime live with the clock right, in privilege.cpp.

ULONGLONG GetTickCount64() {
  const auto since = layer::CurrentClock().Monotonic().time_since_epoch();
  return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
