// System time: the calendar record and the calls that read and set the clock.
#pragma once

#include "win/types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1 = January
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// UTC, milliseconds truncated.
void GetSystemTime(SYSTEMTIME* st);
// Local time (TZ honoured), milliseconds truncated.
void GetLocalTime(SYSTEMTIME* st);

// Set the clock from a UTC or a local calendar record. A record out of range
// fails with ERROR_INVALID_PARAMETER and changes nothing. A process that holds
// the clock right sets the clock itself; one that does not asks the system's
// time service, and fails with ERROR_PRIVILEGE_NOT_HELD when the
// system refuses. wDayOfWeek is ignored.
BOOL SetSystemTime(const SYSTEMTIME* st);
BOOL SetLocalTime(const SYSTEMTIME* st);

// Milliseconds since an arbitrary start, on the monotonic clock: for durations,
// unaffected by any setting of the wall clock.
ULONGLONG GetTickCount64();
