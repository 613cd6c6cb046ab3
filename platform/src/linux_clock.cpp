// The Linux clock: CLOCK_REALTIME to read and step, CLOCK_MONOTONIC for durations.
#include <time.h>

#include <cerrno>

#include "layer/clock.h"
#include "wall_time.h"

namespace layer {
namespace {

std::chrono::nanoseconds Since(const timespec& ts) {
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

class RealtimeClock final : public Clock {
 public:
  WallTime Now() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return WallTime(Since(ts));
  }
  MonoTime Monotonic() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return MonoTime(Since(ts));
  }
  int Set(WallTime t) override {
    const timespec ts = ToTimespec(t);
    return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
  }
};

}  // namespace

Clock& LinuxClock() {
  static RealtimeClock clock;
  return clock;
}

}  // namespace layer
