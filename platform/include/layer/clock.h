// The clock behind the layer's time calls: the real one, or a fake that tests
// drive. Two clocks meet here: the wall clock, which can be read and set, and a
// monotonic one for timeouts and durations, which nothing sets.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "win/types.h"

namespace layer {

using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
using MonoTime = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime Now() const = 0;
  virtual MonoTime Monotonic() const = 0;
  // Steps the wall clock. Returns ERROR_SUCCESS or the platform's error number.
  // Callers hold the clock right for the span of the call (see capabilities.h).
  virtual DWORD Set(WallTime t) = 0;
};

// The clock the layer uses now; the real one unless a test installed another.
Clock& CurrentClock();
// Installs a clock and returns the previous one; nullptr restores the real clock.
Clock* InstallClock(Clock* clock);

// The real clock: CLOCK_REALTIME and CLOCK_MONOTONIC.
Clock& RealClock();

// A simulated clock. Both clocks stand still until Advance moves them together;
// Set moves only the wall clock, as a step of the real clock does.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(WallTime start = WallTime{});

  WallTime Now() const override { return wall_; }
  MonoTime Monotonic() const override { return mono_; }
  DWORD Set(WallTime t) override;

  void Advance(std::chrono::nanoseconds d);

  // Every successful or refused Set, in order.
  const std::vector<WallTime>& SetCalls() const { return setCalls_; }
  // When not ERROR_SUCCESS, Set refuses with this error and leaves the clock alone.
  void FailSetWith(DWORD error) { failWith_ = error; }
  // Runs inside Set, before the clock moves; tests look at the rights held then.
  void OnSet(std::function<void(WallTime)> hook) { onSet_ = std::move(hook); }

 private:
  WallTime wall_;
  MonoTime mono_{};
  std::vector<WallTime> setCalls_;
  DWORD failWith_ = ERROR_SUCCESS;
  std::function<void(WallTime)> onSet_;
};

// Installs a clock for the life of a scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) : previous_(InstallClock(&clock)) {}
  ~ScopedClock() { InstallClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace layer
