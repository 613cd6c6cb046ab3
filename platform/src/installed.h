// The implementation a layer area uses now: the Linux one, unless a test has
// installed another (a simulator of tests/support). One slot per area.
#pragma once

#include <atomic>

namespace layer {

template <typename Area, Area& (*Linux)()>
class Installed {
 public:
  Area& Current() const {
    Area* area = installed_.load(std::memory_order_acquire);
    return area != nullptr ? *area : Linux();
  }
  // Returns the one used until now; nullptr (or the Linux one) restores Linux.
  Area* Install(Area* area) {
    Area* previous = installed_.exchange(area == &Linux() ? nullptr : area, std::memory_order_acq_rel);
    return previous != nullptr ? previous : &Linux();
  }

 private:
  std::atomic<Area*> installed_{nullptr};
};

}  // namespace layer
