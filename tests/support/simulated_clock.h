// A simulated clock that keeps the Linux clock's rules. Both clocks stand still
// until Advance moves them together. A step (Set, through SetSystemTime and
// friends) moves only the wall clock, and only as the kernel would allow it: an
// instant it cannot hold is refused with EINVAL, and without the clock right
// effective in the capability state installed at that moment with EPERM.
//
// A fake server's thread may move the clocks (Advance, Place) while the code
// under test reads them on its own: both instants are atomic. The calls that
// record (Set, SetByService, OnSet) stay on the thread under test.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "layer/clock.h"

namespace testing_support {

class SimulatedClock final : public layer::Clock {
 public:
  explicit SimulatedClock(layer::WallTime start = layer::WallTime{});

  layer::WallTime Now() const override { return layer::WallTime(std::chrono::nanoseconds(wallNs_.load())); }
  layer::MonoTime Monotonic() const override { return layer::MonoTime(std::chrono::nanoseconds(monoNs_.load())); }
  int Set(layer::WallTime t) override;
  // A step by a system service that holds a right of its own (timedated): the
  // kernel checks the instant as for Set, not this process's rights. Returns 0
  // or EINVAL.
  int SetByService(layer::WallTime t);

  // Time passes: both clocks move.
  void Advance(std::chrono::nanoseconds d);
  // The test puts the wall clock somewhere, as the world would; no step is
  // counted and no right is needed.
  void Place(layer::WallTime t) { wallNs_ = t.time_since_epoch().count(); }

  // Every step asked for, refused or not, in order.
  const std::vector<layer::WallTime>& SetCalls() const { return setCalls_; }
  // Runs inside Set, before the rules are checked; tests look at the rights
  // held then.
  void OnSet(std::function<void(layer::WallTime)> hook) { onSet_ = std::move(hook); }

 private:
  std::atomic<std::int64_t> wallNs_;  // nanoseconds since 1970
  std::atomic<std::int64_t> monoNs_{0};
  std::vector<layer::WallTime> setCalls_;
  std::function<void(layer::WallTime)> onSet_;
};

}  // namespace testing_support
