// The Linux clock: CLOCK_REALTIME to read and step, CLOCK_MONOTONIC for durations.
#include <time.h>

#include <cerrno>

#include "layer/clock.h"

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
    const auto ns = t.time_since_epoch().count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (ts.tv_nsec < 0) {
      ts.tv_nsec += 1'000'000'000;
      ts.tv_sec -= 1;
    }
    return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
  }
};

}  // namespace

Clock& LinuxClock() {
  static RealtimeClock clock;
  return clock;
}

}  // namespace layer
