// The one place that raises the clock right on its own: SetSystemTime and
// SetLocalTime hold it for the span of the clock call, as the platform's own
// functions do, when the process may use it and does not already.
#pragma once

#include "layer/capabilities.h"

namespace layer {

// Raises the right for the life of a scope and puts the effective set back as
// it found it. Nothing else runs inside the scope but the clock call.
class ClockRightRaised {
 public:
  ClockRightRaised() : capabilities_(CurrentCapabilities()) {
    ClockRight right;
    if (capabilities_.Read(&right) == 0 && right.permitted && !right.effective) {
      raised_ = capabilities_.SetClockRightEffective(true) == 0;
    }
  }
  ~ClockRightRaised() {
    if (raised_) capabilities_.SetClockRightEffective(false);
  }
  ClockRightRaised(const ClockRightRaised&) = delete;
  ClockRightRaised& operator=(const ClockRightRaised&) = delete;

 private:
  Capabilities& capabilities_;
  bool raised_ = false;
};

}  // namespace layer
