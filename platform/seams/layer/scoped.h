// Installs an implementation for the life of a scope, through the area's own
// install call (InstallClock, InstallSockets, afx::SetBackend...), each of which
// returns the implementation it replaces; the scope's end puts that one back.
#pragma once

namespace layer {

template <typename Area, Area* (*Install)(Area*)>
class Scoped {
 public:
  explicit Scoped(Area& area) : previous_(Install(&area)) {}
  ~Scoped() { Install(previous_); }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;

 private:
  Area* previous_;
};

}  // namespace layer
