// The system time as the program uses it: GetSystemTime, and SetSystemTime and
// SetLocalTime with a valid record, an invalid field, an instant out of the
// clock's range, and without the clock right. A setter holds the right only for
// its own span: it is not left enabled.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "clock_rows.h"
#include "contract.h"
#include "win/systime.h"

namespace {

using contract::CurrentEnvironment;
using contract::kUnchanged;
using contract::Measure;
using contract::Outcome;
using contract::CalendarRecord;
using contract::Right;
using contract::Row;
using contract::ToMinute;

// A row that runs with the clock right as asked.
std::function<Outcome()> With(Right right, std::function<Outcome()> row) {
  return [right, row] { return CurrentEnvironment().WithClockRight(right, row); };
}

// Sets the clock with `set` and says where it reads afterwards and whether the
// right stayed enabled.
Outcome SetAndReadBack(BOOL (*set)(const SYSTEMTIME*), void (*get)(SYSTEMTIME*), SYSTEMTIME st) {
  Outcome o = Measure([&] { return set(&st); });
  SYSTEMTIME back{};
  get(&back);
  o.seen = "reads " + ToMinute(back) + (contract::ClockRightEnabled() ? ", right left enabled" : "");
  return o;
}

// Through lambdas: on Windows the platform's functions have a calling convention
// of their own, which a plain function pointer does not take.
Outcome SetSystem(SYSTEMTIME st) {
  return SetAndReadBack([](const SYSTEMTIME* t) { return SetSystemTime(t); }, [](SYSTEMTIME* t) { GetSystemTime(t); },
                        st);
}
Outcome SetLocal(SYSTEMTIME st) {
  return SetAndReadBack([](const SYSTEMTIME* t) { return SetLocalTime(t); }, [](SYSTEMTIME* t) { GetLocalTime(t); },
                        st);
}

std::vector<Row> Rows() {
  return {
      {"GetSystemTime gives a valid record",
       [] {
         SYSTEMTIME st{};
         Outcome o = Measure([&] {
           GetSystemTime(&st);
           return 0;
         });
         const bool valid = st.wYear >= 1970 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
                            st.wDay <= 31 && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
                            st.wMilliseconds < 1000 && st.wDayOfWeek < 7;
         o.seen = valid ? "a valid record" : "an invalid record";
         return o;
       },
       0, kUnchanged, "a valid record"},
      {"SetSystemTime of a valid record, right held",
       With(Right::kHeld, [] { return SetSystem(CalendarRecord(2024, 3, 5, 10, 0, 0, 5)); }), TRUE, kUnchanged,
       "reads 2024-03-05 10:00"},
      {"SetLocalTime of a valid record, right held",
       With(Right::kHeld, [] { return SetLocal(CalendarRecord(2024, 7, 1, 12, 0, 0, 250)); }), TRUE, kUnchanged,
       "reads 2024-07-01 12:00"},
      {"SetSystemTime with month 13",
       With(Right::kHeld, [] { return SetSystem(CalendarRecord(2024, 13, 1, 0, 0, 0, 0)); }), FALSE,
       ERROR_INVALID_PARAMETER, "reads 2024-07-01 12:00"},
      {"SetSystemTime of February 30",
       With(Right::kHeld, [] { return SetSystem(CalendarRecord(2024, 2, 30, 0, 0, 0, 0)); }), FALSE,
       ERROR_INVALID_PARAMETER, "reads 2024-07-01 12:00"},
      {"SetLocalTime with hour 24",
       With(Right::kHeld, [] { return SetLocal(CalendarRecord(2024, 1, 1, 24, 0, 0, 0)); }), FALSE,
       ERROR_INVALID_PARAMETER, nullptr},
      {"SetSystemTime of 1900-01-01, before the clock's range",
       With(Right::kHeld, [] { return SetSystem(CalendarRecord(1900, 1, 1, 0, 0, 0, 0)); }), FALSE,
       ERROR_INVALID_PARAMETER, "reads 2024-07-01 12:00"},
      {"SetSystemTime of 1601-01-01, the record's first year, before the clock's range",
       With(Right::kHeld, [] { return SetSystem(CalendarRecord(1601, 1, 1, 0, 0, 0, 0)); }), FALSE,
       ERROR_INVALID_PARAMETER, "reads 2024-07-01 12:00"},
      {"SetSystemTime without the right",
       With(Right::kNotHeld, [] { return SetSystem(CalendarRecord(2031, 6, 1, 8, 0, 0, 0)); }), FALSE,
       ERROR_PRIVILEGE_NOT_HELD, "reads 2024-07-01 12:00"},
      {"SetLocalTime without the right",
       With(Right::kNotHeld, [] { return SetLocal(CalendarRecord(2031, 6, 1, 8, 0, 0, 0)); }), FALSE,
       ERROR_PRIVILEGE_NOT_HELD, nullptr},
  };
}

TEST(Contract, SystemTime) { contract::RunTable("system time", Rows()); }

}  // namespace
