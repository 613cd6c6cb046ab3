// Process tokens and privileges.
//
// The token is the process's capability state (layer/capabilities.h) and the
// only privilege it knows is "SeSystemtimePrivilege", CAP_SYS_TIME. Enabling it
// raises the right into the effective set; disabling lowers it.
#include <strings.h>

#include <cstdint>
#include <memory>

#include "errors.h"
#include "installed.h"
#include "layer/capabilities.h"
#include "layer/handles.h"
#include "win/security.h"

namespace layer {
namespace {

constinit Installed<Capabilities, LinuxCapabilities> g_capabilities;

// A token handle names one of these in the layer's handle table.
struct Token final : HandleObject {
  explicit Token(DWORD granted) : HandleObject(HandleKind::kToken), access(granted) {}
  const DWORD access;
};

}  // namespace

Capabilities& CurrentCapabilities() { return g_capabilities.Current(); }

Capabilities* InstallCapabilities(Capabilities* capabilities) { return g_capabilities.Install(capabilities); }

}  // namespace layer

namespace {

// The identifier LookupPrivilegeValue hands out for the clock right: the
// capability's number.
constexpr LUID kClockRightLuid{25, 0};

HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

std::uintptr_t HandleValue(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// The access a token handle was opened with; false for a handle that is not open.
bool TokenAccess(HANDLE handle, DWORD* access) {
  const auto token = layer::Handles().Find(HandleValue(handle), layer::HandleKind::kToken);
  if (token == nullptr) return false;
  *access = static_cast<const layer::Token&>(*token).access;
  return true;
}

bool IsClockRight(const LUID& luid) {
  return luid.LowPart == kClockRightLuid.LowPart && luid.HighPart == kClockRightLuid.HighPart;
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
  // The token stands for a state that can be read; where there is none, say so.
  layer::ClockRight right;
  if (const int error = layer::CurrentCapabilities().Read(&right)) return layer::FailWithErrno(error);
  *token = reinterpret_cast<HANDLE>(layer::Handles().Add(std::make_shared<layer::Token>(desiredAccess)));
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
  // Privilege names are matched without regard to case, as the platform does.
  if (strcasecmp(name, SE_SYSTEMTIME_NAME) != 0 || !layer::CurrentCapabilities().KnowsClockRight()) {
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  }
  *luid = kClockRightLuid;
  return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, TOKEN_PRIVILEGES* newState,
                           DWORD bufferLength, TOKEN_PRIVILEGES* previousState,
                           DWORD* returnLength) {
  DWORD access = 0;
  if (!TokenAccess(token, &access)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if ((access & TOKEN_ADJUST_PRIVILEGES) == 0 || (previousState != nullptr && (access & TOKEN_QUERY) == 0)) {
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

  layer::ClockRight before;
  if (const int error = capabilities.Read(&before)) return layer::FailWithErrno(error);
  if (want == Want::Raise && !before.permitted) {
    // The token does not hold the right: nothing to enable, as the platform
    // reports it, with success and ERROR_NOT_ALL_ASSIGNED.
    allAssigned = false;
    want = Want::Keep;
  }
  if (want != Want::Keep && (want == Want::Raise) != before.effective) {
    if (const int error = capabilities.SetClockRightEffective(want == Want::Raise)) {
      return layer::FailWithErrno(error);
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
  if (layer::Handles().Remove(HandleValue(handle), layer::HandleKind::kToken) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
