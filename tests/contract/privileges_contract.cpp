// Tokens and the clock privilege as the program uses them: OpenProcessToken,
// LookupPrivilegeValue (the clock right, an unknown name), AdjustTokenPrivileges
// (a right held, one not held, the previous state returned and handed back),
// CloseHandle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock_rows.h"
#include "contract.h"
#include "win/security.h"

namespace {

using contract::CurrentEnvironment;
using contract::kUnchanged;
using contract::Measure;
using contract::Outcome;
using contract::Right;
using contract::Row;

// Looks the environment up when the row runs, not when the table is built. The captures are copies
// because the returned function outlives this call's arguments.
std::function<Outcome()> With(Right right, std::function<Outcome()> row) {
  return [right, row] { return CurrentEnvironment().WithClockRight(right, row); };
}

// Gives null when the open fails; otherwise the caller closes the handle. TOKEN_QUERY is there
// because asking for the previous state needs it on top of the right to adjust.
HANDLE OpenToken() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token);
  return token;
}

// SE_PRIVILEGE_ENABLED in `attributes` asks for the right to be enabled, 0 for it to be disabled.
// Call it outside Measure, as here, or the lookup could alter the last-error value being checked.
TOKEN_PRIVILEGES ClockRight(DWORD attributes) {
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  LookupPrivilegeValue(nullptr, SE_SYSTEMTIME_NAME, &privileges.Privileges[0].Luid);
  privileges.Privileges[0].Attributes = attributes;
  return privileges;
}

// Enables the clock right and says whether it is enabled afterwards.
Outcome Enable() {
  HANDLE token = OpenToken();
  TOKEN_PRIVILEGES enable = ClockRight(SE_PRIVILEGE_ENABLED);
  // The call returns TRUE even when the token lacks the right, so the result alone proves nothing.
  // Only the last error tells the two Enable rows apart: ERROR_SUCCESS when held,
  // ERROR_NOT_ALL_ASSIGNED when not.
  Outcome o = Measure([&] { return AdjustTokenPrivileges(token, FALSE, &enable, 0, nullptr, nullptr); });
  CloseHandle(token);
  // Asked after Measure has stored the last error, because this check makes privilege calls of its
  // own and leaves the right disabled. It opens its own handle, and the privilege state belongs to
  // the process's token, so closing ours first loses nothing.
  o.seen = contract::ClockRightEnabled() ? "enabled" : "not enabled";
  return o;
}

// Each call is wrapped in With, so a row states the right it needs and does not lean on what an
// earlier row left behind.
std::vector<Row> Rows() {
  return {
      {"OpenProcessToken of the current process",
       With(Right::kHeld,
            [] {
              HANDLE token = nullptr;
              Outcome o = Measure([&] {
                return OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token);
              });
              o.seen = token != nullptr ? "a token" : "no token";
              if (token != nullptr) CloseHandle(token);
              return o;
            }),
       TRUE, kUnchanged, "a token"},
      {"OpenProcessToken of no process",
       With(Right::kHeld,
            [] {
              HANDLE token = nullptr;
              return Measure([&] { return OpenProcessToken(nullptr, TOKEN_QUERY, &token); });
            }),
       FALSE, ERROR_INVALID_HANDLE},
      {"LookupPrivilegeValue of SeSystemtimePrivilege",
       With(Right::kHeld,
            [] {
              LUID luid{};
              return Measure([&] { return LookupPrivilegeValue(nullptr, SE_SYSTEMTIME_NAME, &luid); });
            }),
       TRUE, kUnchanged},
      {"LookupPrivilegeValue of an unknown name",
       With(Right::kHeld,
            [] {
              LUID luid{};
              return Measure([&] { return LookupPrivilegeValue(nullptr, "SeNoSuchPrivilege", &luid); });
            }),
       FALSE, ERROR_NO_SUCH_PRIVILEGE},
      {"AdjustTokenPrivileges enabling a right the token holds", With(Right::kHeld, Enable), TRUE,
       ERROR_SUCCESS, "enabled"},
      {"AdjustTokenPrivileges enabling a right the token does not hold", With(Right::kNotHeld, Enable), TRUE,
       ERROR_NOT_ALL_ASSIGNED, "not enabled"},
      {"AdjustTokenPrivileges returns the previous state, which puts the right back",
       With(Right::kHeld,
            [] {
              HANDLE token = OpenToken();
              TOKEN_PRIVILEGES enable = ClockRight(SE_PRIVILEGE_ENABLED);
              TOKEN_PRIVILEGES previous{};
              DWORD length = 0;
              // The buffer has room for one entry, which is enough because the request changes one
              // privilege.
              Outcome o = Measure([&] {
                return AdjustTokenPrivileges(token, FALSE, &enable, sizeof previous, &previous, &length);
              });
              LUID clock{};
              LookupPrivilegeValue(nullptr, SE_SYSTEMTIME_NAME, &clock);
              // A privilege is identified by both halves of its LUID, so both must match before
              // the attributes are read as those of the clock right.
              const bool one = previous.PrivilegeCount == 1 &&
                               previous.Privileges[0].Luid.LowPart == clock.LowPart &&
                               previous.Privileges[0].Luid.HighPart == clock.HighPart;
              o.seen = one ? (previous.Privileges[0].Attributes & SE_PRIVILEGE_ENABLED ? "was enabled"
                                                                                        : "was disabled")
                           : "previous state: " + std::to_string(previous.PrivilegeCount) + " entries";
              // `previous` carries the attributes from before the enable, so handing it back
              // disables the right again. The row's text grows in two steps: "was disabled" from
              // the returned state, then ", disabled after handing it back" from this call's
              // effect.
              AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr);
              o.seen += contract::ClockRightEnabled() ? ", enabled after handing it back"
                                                      : ", disabled after handing it back";
              CloseHandle(token);
              return o;
            }),
       TRUE, ERROR_SUCCESS, "was disabled, disabled after handing it back"},
      {"AdjustTokenPrivileges disabling a right that is not enabled",
       With(Right::kHeld,
            [] {
              HANDLE token = OpenToken();
              TOKEN_PRIVILEGES disable = ClockRight(0);
              // Disabling what is already disabled still counts as assigned, because the token
              // holds the right; hence ERROR_SUCCESS and not ERROR_NOT_ALL_ASSIGNED.
              Outcome o = Measure([&] { return AdjustTokenPrivileges(token, FALSE, &disable, 0, nullptr, nullptr); });
              CloseHandle(token);
              return o;
            }),
       TRUE, ERROR_SUCCESS},
      {"CloseHandle of a token closed already",
       With(Right::kHeld,
            [] {
              HANDLE token = OpenToken();
              CloseHandle(token);
              // Only the second close is measured. No handle is opened between the two, so the old
              // value cannot have been given to a new object.
              return Measure([&] { return CloseHandle(token); });
            }),
       FALSE, ERROR_INVALID_HANDLE},
  };
}

// The table is built inside the test body, and so after main has set the environment.
TEST(Contract, Privileges) { contract::RunTable("privileges", Rows()); }

}  // namespace
