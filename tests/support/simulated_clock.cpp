#include "simulated_clock.h"

#include <cerrno>
#include <cstdint>

#include "layer/capabilities.h"

namespace testing_support {
namespace {

// The kernel sets the real-time clock to instants from 1970 up to 30 years short
// of the largest second its 64-bit nanoseconds hold (TIME_SETTOD_SEC_MAX).
constexpr std::int64_t kLatestSecond = INT64_MAX / 1'000'000'000 - 30LL * 365 * 86400;

bool Settable(layer::WallTime t) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  return seconds >= 0 && seconds < kLatestSecond;
}

}  // namespace

SimulatedClock::SimulatedClock(layer::WallTime start) : wallNs_(start.time_since_epoch().count()) {}

int SimulatedClock::Set(layer::WallTime t) {
  setCalls_.push_back(t);
  if (onSet_) onSet_(t);
  // The value is checked before the right, as the kernel checks it.
  if (!Settable(t)) return EINVAL;
  layer::ClockRight right;
  if (layer::CurrentCapabilities().Read(&right) != 0 || !right.effective) return EPERM;
  Place(t);
  return 0;
}

int SimulatedClock::SetByService(layer::WallTime t) {
  if (!Settable(t)) return EINVAL;
  Place(t);
  return 0;
}

void SimulatedClock::Advance(std::chrono::nanoseconds d) {
  wallNs_ += d.count();
  monoNs_ += d.count();
}

}  // namespace testing_support
