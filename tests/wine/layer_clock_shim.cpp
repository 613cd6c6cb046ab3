// The timestamp tests of the Linux build are built for Windows unchanged. One of
// them (Now.*) installs a simulated clock into the layer and reads it back; on
// Windows the program's time calls are the system's own and there is no layer
// clock to install, so that test is filtered out by the script (sntp_wine.sh),
// and the names it links against are defined here, without effect.
#include "layer/clock.h"
#include "simulated_clock.h"

namespace layer {

Clock* InstallClock(Clock*) { return nullptr; }

}  // namespace layer

namespace testing_support {

SimulatedClock::SimulatedClock(layer::WallTime start) : wall_(start) {}

int SimulatedClock::Set(layer::WallTime t) {
  setCalls_.push_back(t);
  return 0;
}

void SimulatedClock::Advance(std::chrono::nanoseconds d) {
  wall_ += d;
  mono_ += d;
}

}  // namespace testing_support
