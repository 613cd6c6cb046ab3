// Calendar records (SYSTEMTIME) for tests: made from their fields, or from a
// std::chrono instant (the oracle written another way), and shown as text so
// that a failing comparison says which field differs. Header-only and in the
// platform's names only, so the Windows test programs share it.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "win/systime.h"

namespace testing_support {

// The record of these fields; the day of the week is left 0.
inline SYSTEMTIME CalendarRecord(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                 int ms = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

// The record of a UTC instant, to the millisecond, with its day of the week.
inline SYSTEMTIME CalendarRecordOf(std::chrono::sys_time<std::chrono::milliseconds> t) {
  using namespace std::chrono;
  const sys_days day = floor<days>(t);
  const year_month_day date(day);
  const hh_mm_ss<milliseconds> time(t - day);
  SYSTEMTIME st = CalendarRecord(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())),
                                 int(time.hours().count()), int(time.minutes().count()),
                                 int(time.seconds().count()), int(time.subseconds().count()));
  st.wDayOfWeek = static_cast<WORD>(weekday(day).c_encoding());
  return st;
}

// "2024-02-29 13:00:00.250 dow 4".
inline std::string ShowRecord(const SYSTEMTIME& st) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
  return text;
}

}  // namespace testing_support
