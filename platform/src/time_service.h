// The clock setters' second way: through the system's time service, for a
// process that holds no clock right (layer/time_service.h).
#pragma once

#include "layer/clock.h"
#include "win/types.h"

namespace layer {

// True when a setter asks the service: the process's permitted set lacks the
// clock right (a process that holds it sets the clock itself), and the service
// steps the clock in use. The Linux service steps the host's clock, so with
// another clock installed (a test's simulated one) only a service installed
// beside it is asked; without one the setter goes the direct way and the
// installed clock applies its own rules.
bool SetsThroughTimeService();

// Sets the wall clock to `t` through the service: the step from the clock as it
// reads now, and `*asked` the monotonic time of that read (where the clock
// should stand later is `t` plus the time since). TRUE when the service
// stepped it; otherwise FALSE, the last-error value, and one trace line that
// says why. The clock is then as it was.
BOOL SetThroughTimeService(WallTime t, MonoTime* asked);

}  // namespace layer
