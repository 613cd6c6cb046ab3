// Process tokens, privileges and setting the clock.
//
// The token is the process's capability state and the only privilege it knows
// is "SeSystemtimePrivilege", CAP_SYS_TIME. Enabling it raises the right into
// the effective set; disabling lowers it. SetSystemTime and SetLocalTime live
// here too because they are the one place that runs with the right raised.
#include <strings.h>
#include <sys/capability.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>

#include "layer/capabilities.h"
#include "layer/clock.h"
#include "win/security.h"
#include "win/systime.h"

namespace layer {
namespace {

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case EPERM:
      return ERROR_PRIVILEGE_NOT_HELD;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSYS:
      return ERROR_CALL_NOT_IMPLEMENTED;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

class LibcapCapabilities final : public Capabilities {
 public:
  ClockRight Read() override {
    ClockRight right;
    if (!CAP_IS_SUPPORTED(CAP_SYS_TIME)) return right;
    cap_t caps = cap_get_proc();
    if (caps == nullptr) return right;
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_flag_value_t effective = CAP_CLEAR;
    if (cap_get_flag(caps, CAP_SYS_TIME, CAP_PERMITTED, &permitted) == 0 &&
        cap_get_flag(caps, CAP_SYS_TIME, CAP_EFFECTIVE, &effective) == 0) {
      right.available = true;
      right.permitted = permitted == CAP_SET;
      right.effective = effective == CAP_SET;
    }
    cap_free(caps);
    return right;
  }

  DWORD SetClockRightEffective(bool raised) override {
    cap_t caps = cap_get_proc();
    if (caps == nullptr) return ErrorFromErrno(errno);
    const cap_value_t right[] = {CAP_SYS_TIME};
    DWORD result = ERROR_SUCCESS;
    if (cap_set_flag(caps, CAP_EFFECTIVE, 1, right, raised ? CAP_SET : CAP_CLEAR) != 0 ||
        cap_set_proc(caps) != 0) {
      result = ErrorFromErrno(errno);
    }
    cap_free(caps);
    return result;
  }
};

std::mutex g_mutex;
Capabilities* g_installed = nullptr;

// A token handle points at one of these; the set tells live handles from stale ones.
struct Token {
  DWORD access;
};
std::set<Token*> g_tokens;

}  // namespace

Capabilities& RealCapabilities() {
  static LibcapCapabilities capabilities;
  return capabilities;
}

Capabilities& CurrentCapabilities() {
  std::lock_guard lock(g_mutex);
  return g_installed ? *g_installed : RealCapabilities();
}

Capabilities* InstallCapabilities(Capabilities* capabilities) {
  std::lock_guard lock(g_mutex);
  Capabilities* previous = g_installed ? g_installed : &RealCapabilities();
  g_installed = (capabilities == &RealCapabilities()) ? nullptr : capabilities;
  return previous;
}

std::size_t OpenTokenCount() {
  std::lock_guard lock(g_mutex);
  return g_tokens.size();
}

DWORD FakeCapabilities::SetClockRightEffective(bool raised) {
  if (!available_) return ERROR_CALL_NOT_IMPLEMENTED;
  if (raised && !permitted_) return ERROR_PRIVILEGE_NOT_HELD;
  if (raised && !effective_) ++raises_;
  if (!raised && effective_) ++lowers_;
  effective_ = raised;
  return ERROR_SUCCESS;
}

DWORD FakeCapabilities::FailureFor(PrivilegeCall call) {
  ++calls_[static_cast<std::size_t>(call)];
  auto& script = scripts_[static_cast<std::size_t>(call)];
  if (script.empty()) return ERROR_SUCCESS;
  const DWORD result = script.front();
  script.erase(script.begin());
  return result;
}

void FakeCapabilities::Script(PrivilegeCall call, std::vector<DWORD> results) {
  scripts_[static_cast<std::size_t>(call)] = std::move(results);
}

}  // namespace layer

namespace {

// The identifier LookupPrivilegeValue hands out for the clock right.
constexpr LUID kClockRightLuid{static_cast<DWORD>(CAP_SYS_TIME), 0};

HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

layer::Token* LiveToken(HANDLE handle) {
  std::lock_guard lock(layer::g_mutex);
  auto* token = static_cast<layer::Token*>(handle);
  return layer::g_tokens.count(token) ? token : nullptr;
}

bool IsClockRight(const LUID& luid) {
  return luid.LowPart == kClockRightLuid.LowPart && luid.HighPart == kClockRightLuid.HighPart;
}

// Holds the clock right in the effective set for the life of a scope, when the
// process may use it and does not already; puts the effective set back as it
// found it. This is the only code that ever raises the right on its own.
class ClockRightRaised {
 public:
  ClockRightRaised() : capabilities_(layer::CurrentCapabilities()) {
    const layer::ClockRight right = capabilities_.Read();
    if (right.available && right.permitted && !right.effective) {
      raised_ = capabilities_.SetClockRightEffective(true) == ERROR_SUCCESS;
    }
  }
  ~ClockRightRaised() {
    if (raised_) capabilities_.SetClockRightEffective(false);
  }
  ClockRightRaised(const ClockRightRaised&) = delete;
  ClockRightRaised& operator=(const ClockRightRaised&) = delete;

 private:
  layer::Capabilities& capabilities_;
  bool raised_ = false;
};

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
  DWORD error;
  {
    ClockRightRaised right;
    error = layer::CurrentClock().Set(t);
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HANDLE GetCurrentProcess() { return kCurrentProcess; }

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) {
  if (token == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *token = nullptr;
  if (process != kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  layer::Capabilities& capabilities = layer::CurrentCapabilities();
  if (const DWORD injected = capabilities.FailureFor(layer::PrivilegeCall::OpenProcessToken)) {
    SetLastError(injected);
    return FALSE;
  }
  if (!capabilities.Read().available) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  auto* opened = new layer::Token{desiredAccess};
  {
    std::lock_guard lock(layer::g_mutex);
    layer::g_tokens.insert(opened);
  }
  *token = opened;
  return TRUE;
}

BOOL LookupPrivilegeValue(LPCSTR systemName, LPCSTR name, LUID* luid) {
  if (name == nullptr || luid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only this machine's privileges can be looked up.
  if (systemName != nullptr && systemName[0] != '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (const DWORD injected =
          layer::CurrentCapabilities().FailureFor(layer::PrivilegeCall::LookupPrivilegeValue)) {
    SetLastError(injected);
    return FALSE;
  }
  // Privilege names are matched without regard to case, as the platform does.
  if (strcasecmp(name, SE_SYSTEMTIME_NAME) != 0) {
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  }
  *luid = kClockRightLuid;
  return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, TOKEN_PRIVILEGES* newState,
                           DWORD bufferLength, TOKEN_PRIVILEGES* previousState,
                           DWORD* returnLength) {
  layer::Token* live = LiveToken(token);
  if (live == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if ((live->access & TOKEN_ADJUST_PRIVILEGES) == 0 ||
      (previousState != nullptr && (live->access & TOKEN_QUERY) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!disableAllPrivileges && newState == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (previousState != nullptr && bufferLength < sizeof(TOKEN_PRIVILEGES)) {
    if (returnLength != nullptr) *returnLength = sizeof(TOKEN_PRIVILEGES);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  layer::Capabilities& capabilities = layer::CurrentCapabilities();
  if (const DWORD injected =
          capabilities.FailureFor(layer::PrivilegeCall::AdjustTokenPrivileges)) {
    SetLastError(injected);
    return FALSE;
  }

  // What the token asks for the clock right: raise, lower, or leave it.
  enum class Want { Keep, Raise, Lower } want = Want::Keep;
  bool allAssigned = true;
  if (disableAllPrivileges) {
    want = Want::Lower;
  } else {
    // The entries follow one another past the declared one-entry array.
    const LUID_AND_ATTRIBUTES* entries = newState->Privileges;
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
      if (!IsClockRight(entries[i].Luid)) {
        allAssigned = false;
        continue;
      }
      want = (entries[i].Attributes & SE_PRIVILEGE_ENABLED) ? Want::Raise : Want::Lower;
    }
  }

  const layer::ClockRight before = capabilities.Read();
  if (want == Want::Raise && !before.permitted) {
    // The token does not hold the right: nothing to enable, as the platform
    // reports it, with success and ERROR_NOT_ALL_ASSIGNED.
    allAssigned = false;
    want = Want::Keep;
  }
  if (want != Want::Keep && (want == Want::Raise) != before.effective) {
    if (const DWORD error = capabilities.SetClockRightEffective(want == Want::Raise)) {
      SetLastError(error);
      return FALSE;
    }
  }

  if (previousState != nullptr) {
    previousState->PrivilegeCount = 0;
    if (want != Want::Keep && (want == Want::Raise) != before.effective) {
      previousState->PrivilegeCount = 1;
      previousState->Privileges[0].Luid = kClockRightLuid;
      previousState->Privileges[0].Attributes = before.effective ? SE_PRIVILEGE_ENABLED : 0;
    }
    if (returnLength != nullptr) *returnLength = sizeof(TOKEN_PRIVILEGES);
  }
  SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == kCurrentProcess) return TRUE;  // the pseudo handle needs no closing
  layer::Token* token = nullptr;
  {
    std::lock_guard lock(layer::g_mutex);
    auto* candidate = static_cast<layer::Token*>(handle);
    if (layer::g_tokens.erase(candidate) != 0) token = candidate;
  }
  if (token == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete token;
  return TRUE;
}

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
