// The calling thread's hold on the clock right (CAP_SYS_TIME), read and changed
// straight through the kernel, independently of the layer's own libcap code.
#pragma once

namespace testing_support {

struct ClockRightSets {
  bool read = false;  // false: /proc could not be read
  bool permitted = false;
  bool effective = false;
};

// From /proc/thread-self/status.
ClockRightSets ReadClockRightSets();

// Clears CAP_SYS_TIME from the effective set and, with fromPermitted, from the
// permitted set too (for good: a process cannot take it back). False on failure.
bool LowerClockRight(bool fromPermitted);

// True where this process may create a user namespace.
bool UserNamespacesAvailable();

}  // namespace testing_support
