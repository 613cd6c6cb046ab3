// The clock behind the layer's time calls. Two clocks meet here: the wall clock,
// which can be read and set, and a monotonic one for timeouts and durations,
// which nothing sets. The layer uses the Linux clock unless a test installs a
// simulated one (tests/support), so no test ever steps the real clock.
#pragma once

#include <chrono>

#include "layer/scoped.h"

namespace layer {

using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
using MonoTime = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime Now() const = 0;
  virtual MonoTime Monotonic() const = 0;
  // Steps the wall clock. Returns 0, or the errno value the host gives: EINVAL
  // for an instant it cannot hold, EPERM unless the clock right is effective in
  // the calling thread (see capabilities.h). The layer turns it into the
  // platform's error number.
  virtual int Set(WallTime t) = 0;
};

// The clock the layer uses now: the Linux clock unless another is installed.
Clock& CurrentClock();
// Installs a clock and returns the previous one; nullptr restores the Linux clock.
Clock* InstallClock(Clock* clock);

// CLOCK_REALTIME and CLOCK_MONOTONIC.
Clock& LinuxClock();

// Installs a clock for the life of a scope.
using ScopedClock = Scoped<Clock, InstallClock>;

}  // namespace layer
