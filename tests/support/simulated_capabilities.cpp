/*
 * Plays a capability state in memory: a set read error comes first, then queued refusals, then the
 * permitted rule, while counters record the outcome.
 */
#include "simulated_capabilities.h"

#include <cerrno>

namespace testing_support {

int SimulatedCapabilities::Read(layer::ClockRight* right) {
  if (readError_ != 0) return readError_;
  right->permitted = permitted_;
  right->effective = effective_;
  return 0;
}

// A queued 0 still meets the EPERM check. Asking for the state already held adds to changes_ only.
int SimulatedCapabilities::SetClockRightEffective(bool raised) {
  ++changes_;
  if (readError_ != 0) return readError_;
  if (!refusals_.empty()) {
    const int refused = refusals_.front();
    refusals_.pop_front();
    if (refused != 0) return refused;
  }
  if (raised && !permitted_) return EPERM;
  if (raised && !effective_) ++raises_;
  if (!raised && effective_) ++lowers_;
  effective_ = raised;
  return 0;
}

void SimulatedCapabilities::SetPermitted(bool permitted) {
  permitted_ = permitted;
  if (!permitted) effective_ = false;
}

}  // namespace testing_support
