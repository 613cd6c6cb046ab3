// The process's capability state behind the privilege calls. Only one right
// matters to the layer, the clock right CAP_SYS_TIME, which the platform calls
// "SeSystemtimePrivilege". The layer uses the Linux state (libcap) unless a test
// installs a simulated one (tests/support).
//
// On Linux the right lives in two sets: the permitted set says the process may
// use it, the effective set says it uses it now. A process that holds it (run as
// root, or given it as an ambient right by its launch) keeps it permitted but not
// effective after the start (LowerClockRightAtStart), and the layer raises it
// into the effective set only around the one call that sets the clock. A right
// from the program file is never used: it is dropped before anything runs
// (DropFileRightAtStart, layer/start.h).
#pragma once

#include "layer/scoped.h"

namespace layer {

// What the process holds of the clock right.
struct ClockRight {
  bool permitted = false;
  bool effective = false;
};

class Capabilities {
 public:
  virtual ~Capabilities() = default;
  // False when the kernel has no clock right at all.
  virtual bool KnowsClockRight() = 0;
  // Reads the calling thread's hold on the right. Returns 0, or an errno value
  // (ENOSYS: no capability state to read).
  virtual int Read(ClockRight* right) = 0;
  // Raises the clock right into the effective set of the calling thread, or
  // lowers it, leaving every other right as it is. Returns 0 or an errno value
  // (EPERM: raising a right that is not permitted).
  virtual int SetClockRightEffective(bool raised) = 0;
};

// The state the layer uses now: the Linux one unless another is installed.
Capabilities& CurrentCapabilities();
// Installs a state and returns the previous one; nullptr restores the Linux one.
Capabilities* InstallCapabilities(Capabilities* capabilities);

// The calling thread's capability state, through libcap. Each thread has its
// own sets; the program sets the clock on the thread that raised the right.
Capabilities& LinuxCapabilities();

// Installs a capability state for the life of a scope.
using ScopedCapabilities = Scoped<Capabilities, InstallCapabilities>;

}  // namespace layer
