// A simulated capability state with the kernel's rules: raising a right that is
// not permitted is refused with EPERM. The state is what a test sets (the right
// permitted or not, effective or not, no state at all), never an error it
// scripts for a call; the one exception is RefuseChanges, for the rare failures
// of the kernel call itself.
#pragma once

#include <cerrno>
#include <deque>

#include "layer/capabilities.h"

namespace testing_support {

class SimulatedCapabilities final : public layer::Capabilities {
 public:
  explicit SimulatedCapabilities(bool permitted = true, bool effective = false)
      : permitted_(permitted), effective_(effective) {}

  bool KnowsClockRight() override { return knowsClockRight_; }
  int Read(layer::ClockRight* right) override;
  int SetClockRightEffective(bool raised) override;

  // The right leaves the permitted set (and so the effective one).
  void SetPermitted(bool permitted);
  // No capability state at all: reading it fails with ENOSYS.
  void SetNoState() { readError_ = ENOSYS; }
  // Reading the state fails with this errno (0: it reads again).
  void SetReadError(int err) { readError_ = err; }
  // A kernel that has no clock right.
  void ForgetClockRight() { knowsClockRight_ = false; }
  // The coming changes of the effective set fail, one errno value each
  // (0 lets that one through); after the list, changes work again.
  void RefuseChanges(std::deque<int> errors) { refusals_ = std::move(errors); }

  // How often the right went up into, and down from, the effective set, and
  // how often a change was asked for (done or not).
  int Raises() const { return raises_; }
  int Lowers() const { return lowers_; }
  int Changes() const { return changes_; }
  bool Permitted() const { return permitted_; }
  bool Effective() const { return effective_; }

 private:
  bool knowsClockRight_ = true;
  int readError_ = 0;
  bool permitted_;
  bool effective_;
  std::deque<int> refusals_;
  int raises_ = 0;
  int lowers_ = 0;
  int changes_ = 0;
};

}  // namespace testing_support
