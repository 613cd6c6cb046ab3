// The Linux clock: CLOCK_REALTIME to read and step, CLOCK_MONOTONIC for durations.
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layer/clock.h"
#include "wall_time.h"

namespace layer {
namespace {

std::chrono::nanoseconds Since(const timespec& ts) {
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The clock read. The kernel refuses it only for a clock it does not have, or
// where a filter forbids the call; no value then would be sound to go on with
// (a time set from a made-up reading would step the clock wrongly), so the
// program stops with the reason.
timespec Read(clockid_t id, const char* name) {
  timespec ts{};
  if (clock_gettime(id, &ts) != 0) {
    std::fprintf(stderr, "velmora: cannot read %s: %s\n", name, std::strerror(errno));
    std::abort();
  }
  return ts;
}

class RealtimeClock final : public Clock {
 public:
  WallTime Now() const override { return WallTime(Since(Read(CLOCK_REALTIME, "CLOCK_REALTIME"))); }
  MonoTime Monotonic() const override { return MonoTime(Since(Read(CLOCK_MONOTONIC, "CLOCK_MONOTONIC"))); }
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
