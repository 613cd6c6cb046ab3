// Setting the system clock from a timestamp, with the system-time privilege
// enabled for that one call.
#include "Sntp.h"

#include <cstring>

#include "win/trace.h"

// The clock is set in UTC with the system-time privilege enabled for that one
// call only; RestoreClockPrivilege runs after every EnableClockPrivilege,
// whatever happened in between.
BOOL CTimeServerClient::SetSystemClock(const CNtpTimestamp& timestamp) {
  BOOL result = FALSE;
  if (EnableClockPrivilege()) {
    const SYSTEMTIME st = timestamp.ToSystemTime();
    result = SetSystemTime(&st);
    if (!result) TRACE("Failed in call to set the system time\n");
  }
  // Disabling the privilege succeeds with a fresh last-error value; keep the
  // cause of a failure for the caller.
  const DWORD error = GetLastError();
  RestoreClockPrivilege();
  SetLastError(error);
  return result;
}

BOOL CTimeServerClient::EnableClockPrivilege() {
  const BOOL opened =
      OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &m_hToken);
  m_bPrivilegeEnabled = FALSE;
  if (!opened) {
    // A system without privileges: the clock is set without any privilege work.
    if (GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
      SetLastError(0);
      return TRUE;
    }
    TRACE("Failed to get Adjust priviledge token\n");
    return FALSE;
  }

  std::memset(&m_tokenPrivileges, 0, sizeof(m_tokenPrivileges));
  if (!LookupPrivilegeValue(nullptr, SE_SYSTEMTIME_NAME, &m_tokenPrivileges.Privileges[0].Luid)) {
    TRACE("Failed in callup to lookup priviledge\n");
    CloseHandle(m_hToken);
    return FALSE;
  }

  m_tokenPrivileges.PrivilegeCount = 1;
  m_tokenPrivileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  m_bPrivilegeEnabled = TRUE;
  // A token without the privilege still adjusts successfully (the privilege is
  // then not assigned); that shows only as a failing SetSystemTime.
  const BOOL adjusted =
      AdjustTokenPrivileges(m_hToken, FALSE, &m_tokenPrivileges, 0, nullptr, nullptr);
  if (!adjusted) TRACE("Failed to adjust SetTime priviledge\n");
  return adjusted;
}

void CTimeServerClient::RestoreClockPrivilege() {
  if (!m_bPrivilegeEnabled) return;
  // Always disabled, not returned to an earlier state.
  m_tokenPrivileges.Privileges[0].Attributes = 0;
  if (!AdjustTokenPrivileges(m_hToken, FALSE, &m_tokenPrivileges, 0, nullptr, nullptr)) {
    TRACE("Failed to reset SetTime priviledge\n");
  }
  CloseHandle(m_hToken);
}
