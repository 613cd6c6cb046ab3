// The platform's basic types, error numbers and the thread's last-error value.
#pragma once

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONGLONG = std::uint64_t;
using LPCSTR = const char*;
using LPSTR = char*;
using HANDLE = void*;
using LPARAM = std::intptr_t;
using WPARAM = std::uintptr_t;
using LRESULT = std::intptr_t;

#ifndef TRUE
// BOOL is a plain int, so a nonzero result other than 1 counts as true in a condition yet compares
// unequal to TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Both arguments are cut to a byte before they are joined, so excess bits of low cannot spill into
// the high byte: MAKEWORD(0x101, 2) is 0x0201.
#define MAKEWORD(low, high) \
  (static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<WORD>(w) & 0xFF))
// The cast to WORD drops everything above bit 15 first: 0x12345 becomes 0x2345, which gives 0x23.
#define HIBYTE(w) (static_cast<BYTE>((static_cast<WORD>(w) >> 8) & 0xFF))

// Error numbers, as the platform numbers them.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
// On Windows, AdjustTokenPrivileges can return success and still set this, so its callers check
// the last error even then.
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr DWORD ERROR_TIMEOUT = 1460;

// The calling thread's last-error value.
DWORD GetLastError();
void SetLastError(DWORD error);
