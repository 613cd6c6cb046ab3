/*
 * Reads and steps the host clock, or whichever clock is installed in one atomic pointer, where
 * null selects the host's; the fake clock moves only its own stored times.
 */
#include "layer/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

namespace layer {
namespace {

std::chrono::nanoseconds Since(const timespec& ts) {
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

class SystemClock final : public Clock {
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
  DWORD Set(WallTime t) override {
    const auto ns = t.time_since_epoch().count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    // Division truncates toward zero, so an instant before 1970 leaves a negative remainder, which
    // timespec forbids: -1 ns becomes -1 s plus 999,999,999 ns.
    if (ts.tv_nsec < 0) {
      ts.tv_nsec += 1'000'000'000;
      ts.tv_sec -= 1;
    }
    if (clock_settime(CLOCK_REALTIME, &ts) == 0) return ERROR_SUCCESS;
    return (errno == EPERM) ? ERROR_PRIVILEGE_NOT_HELD : ERROR_INVALID_PARAMETER;
  }
};

std::atomic<Clock*> g_installed{nullptr};

}  // namespace

Clock& RealClock() {
  static SystemClock clock;
  return clock;
}

Clock& CurrentClock() {
  Clock* clock = g_installed.load(std::memory_order_acquire);
  return clock ? *clock : RealClock();
}

// The result is never null, so a caller can hand it straight back to restore what was there.
Clock* InstallClock(Clock* clock) {
  Clock* previous = g_installed.exchange(clock, std::memory_order_acq_rel);
  return previous ? previous : &RealClock();
}

FakeClock::FakeClock(WallTime start) : wall_(start) {}

DWORD FakeClock::Set(WallTime t) {
  setCalls_.push_back(t);
  // Runs before the outcome is decided, so the callback still sees the old wall time, and failed
  // attempts are recorded too.
  if (onSet_) onSet_(t);
  if (failWith_ != ERROR_SUCCESS) return failWith_;
  wall_ = t;
  return ERROR_SUCCESS;
}

void FakeClock::Advance(std::chrono::nanoseconds d) {
  wall_ += d;
  mono_ += d;
}

}  // namespace layer
