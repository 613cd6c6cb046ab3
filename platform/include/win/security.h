// Process tokens and privileges. On Linux the token is the process's capability
// state, and "SeSystemtimePrivilege" is CAP_SYS_TIME.
#pragma once

#include "win/types.h"

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};

struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;

constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
#define SE_SYSTEMTIME_NAME "SeSystemtimePrivilege"

// The pseudo handle of this process; it needs no closing.
HANDLE GetCurrentProcess();
// Opens this process's token with the access asked for; close it with
// CloseHandle. ERROR_CALL_NOT_IMPLEMENTED where there is no capability state.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
// The identifier of a privilege named on this machine (systemName null or
// empty), the name matched without regard to case. ERROR_NO_SUCH_PRIVILEGE for
// any name but SE_SYSTEMTIME_NAME, or where the kernel has no clock right.
BOOL LookupPrivilegeValue(LPCSTR systemName, LPCSTR name, LUID* luid);
// Enables (SE_PRIVILEGE_ENABLED) or disables the privileges of newState in the
// token; needs TOKEN_ADJUST_PRIVILEGES, and TOKEN_QUERY for previousState. A
// privilege the token does not hold is not enabled, yet the call succeeds: the
// last-error value then says ERROR_NOT_ALL_ASSIGNED, else ERROR_SUCCESS.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, TOKEN_PRIVILEGES* newState,
                           DWORD bufferLength, TOKEN_PRIVILEGES* previousState,
                           DWORD* returnLength);
// Closes a token handle; ERROR_INVALID_HANDLE for one that is not open.
BOOL CloseHandle(HANDLE handle);
