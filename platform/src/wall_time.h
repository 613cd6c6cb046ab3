// A wall time in the host's form, for the clock calls and the calendar.
#pragma once

#include <time.h>

#include "layer/clock.h"

namespace layer {

// Whole seconds since 1970 and the nanoseconds after them, flooring, so that an
// instant before 1970 keeps a sub-second part from 0 up, as timespec wants it.
inline timespec ToTimespec(WallTime t) {
  const auto ns = t.time_since_epoch().count();
  auto seconds = ns / 1'000'000'000;
  auto rest = ns % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    seconds -= 1;
  }
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(rest);
  return ts;
}

}  // namespace layer
