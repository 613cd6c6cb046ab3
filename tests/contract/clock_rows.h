// Helpers the system-time and privilege tables share: the clock right read
// through the privilege calls themselves, and calendar records (calendar.h).
#pragma once

#include <cstdio>
#include <string>

#include "calendar.h"
#include "win/security.h"
#include "win/systime.h"

namespace contract {

// Calendar records come from the tests' one helper.
using testing_support::CalendarRecord;

// "2024-03-05 10:00" (to the minute: the clock runs on between set and read).
inline std::string ToMinute(const SYSTEMTIME& st) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute);
  return text;
}

// Whether the clock right is enabled now, asked by disabling it with the
// previous state returned (so it is disabled afterwards).
inline bool ClockRightEnabled() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES disable{};
  disable.PrivilegeCount = 1;
  LookupPrivilegeValue(nullptr, SE_SYSTEMTIME_NAME, &disable.Privileges[0].Luid);
  disable.Privileges[0].Attributes = 0;
  TOKEN_PRIVILEGES previous{};
  DWORD length = 0;
  const BOOL adjusted = AdjustTokenPrivileges(token, FALSE, &disable, sizeof previous, &previous, &length);
  CloseHandle(token);
  return adjusted && previous.PrivilegeCount == 1 && (previous.Privileges[0].Attributes & SE_PRIVILEGE_ENABLED);
}

}  // namespace contract
