// The process's capability state behind the privilege calls: the real one
// (libcap), or a fake that tests drive. Only one right matters to the layer, the
// clock right CAP_SYS_TIME, which the platform calls "SeSystemtimePrivilege".
//
// On Linux the right lives in two sets: the permitted set says the process may
// use it, the effective set says it uses it now. A program installed with
// `setcap cap_sys_time+p` holds it permitted but not effective; the layer raises
// it into the effective set only around the one call that sets the clock.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "win/types.h"

namespace layer {

// What the process holds of the clock right.
struct ClockRight {
  bool available = false;  // false: no capability state to read or change at all
  bool permitted = false;
  bool effective = false;
};

// The privilege calls a test can make fail one by one.
enum class PrivilegeCall { OpenProcessToken, LookupPrivilegeValue, AdjustTokenPrivileges };

class Capabilities {
 public:
  virtual ~Capabilities() = default;
  virtual ClockRight Read() = 0;
  // Raises the clock right into the effective set, or lowers it, leaving every
  // other right as it is. Returns ERROR_SUCCESS or the platform's error number.
  virtual DWORD SetClockRightEffective(bool raised) = 0;
  // ERROR_SUCCESS, or the error a test wants the next such call to fail with.
  virtual DWORD FailureFor(PrivilegeCall call) {
    (void)call;
    return ERROR_SUCCESS;
  }
};

// The state the layer uses now; the real one unless a test installed another.
Capabilities& CurrentCapabilities();
// Installs a state and returns the previous one; nullptr restores the real one.
Capabilities* InstallCapabilities(Capabilities* capabilities);

// The real state, through libcap. It acts on the calling thread, which for this
// single-threaded program is the process.
Capabilities& RealCapabilities();

// Token handles OpenProcessToken handed out and CloseHandle has not closed yet.
std::size_t OpenTokenCount();

// A simulated capability state. Raising a right that is not permitted is
// refused, as the kernel refuses it.
class FakeCapabilities final : public Capabilities {
 public:
  explicit FakeCapabilities(bool permitted = true, bool effective = false)
      : permitted_(permitted), effective_(effective) {}

  ClockRight Read() override { return {available_, permitted_, effective_}; }
  DWORD SetClockRightEffective(bool raised) override;
  DWORD FailureFor(PrivilegeCall call) override;

  void SetPermitted(bool permitted) { permitted_ = permitted; }
  // The process has no capability state: opening the token reports
  // ERROR_CALL_NOT_IMPLEMENTED.
  void SetUnavailable() { available_ = false; }
  // Scripts the results of the coming calls of one kind: the first call fails
  // with results[0] (ERROR_SUCCESS lets it through), and so on; calls past the
  // end of the script go through.
  void Script(PrivilegeCall call, std::vector<DWORD> results);

  // How often the right went up into, and down from, the effective set.
  int Raises() const { return raises_; }
  int Lowers() const { return lowers_; }
  // How often a call of this kind was made (failed or not).
  int Calls(PrivilegeCall call) const { return calls_[static_cast<std::size_t>(call)]; }

 private:
  bool available_ = true;
  bool permitted_;
  bool effective_;
  int raises_ = 0;
  int lowers_ = 0;
  std::array<std::vector<DWORD>, 3> scripts_;
  std::array<int, 3> calls_{};
};

// Installs a capability state for the life of a scope.
class ScopedCapabilities {
 public:
  explicit ScopedCapabilities(Capabilities& capabilities)
      : previous_(InstallCapabilities(&capabilities)) {}
  ~ScopedCapabilities() { InstallCapabilities(previous_); }
  ScopedCapabilities(const ScopedCapabilities&) = delete;
  ScopedCapabilities& operator=(const ScopedCapabilities&) = delete;

 private:
  Capabilities* previous_;
};

}  // namespace layer
