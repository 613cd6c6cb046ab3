// The one way the layer and the framework keep what a program or a test
// installs: one slot per area, read and swapped atomically. An area with a
// platform implementation (the clock, the capability state, the sockets) falls
// back to it while nothing else is installed; the others (the window backend,
// the resource table, the diagnostics' observers) have none until one is.
//
// A slot is constant-initialised (a null atomic pointer, constinit where each
// is defined), so it holds nullptr before any code of the process runs, dynamic
// initialisation included: a static object's constructor elsewhere (the
// program's application object, a test's global) may read or install through
// it whatever the order in which the files' initialisers run.
#pragma once

#include <atomic>

namespace layer {

template <typename Area>
class Slot {
 public:
  Area* Get() const { return installed_.load(std::memory_order_acquire); }
  // Returns the one installed until now.
  Area* Install(Area* area) { return installed_.exchange(area, std::memory_order_acq_rel); }

 private:
  std::atomic<Area*> installed_{nullptr};
};

template <typename Area, Area& (*Linux)()>
class Installed {
 public:
  Area& Current() const {
    Area* area = slot_.Get();
    return area != nullptr ? *area : Linux();
  }
  // Returns the one used until now; nullptr (or the Linux one) restores Linux.
  Area* Install(Area* area) {
    Area* previous = slot_.Install(area == &Linux() ? nullptr : area);
    return previous != nullptr ? previous : &Linux();
  }

 private:
  Slot<Area> slot_;
};

}  // namespace layer
