// A simulated systemd-timedated with its rules for SetTime with a relative step:
// the machine's own time service in charge refuses every manual step; a zero
// step succeeds without asking anyone; otherwise the authority decides (it may
// take a while, as a person typing a password does, and the simulated clock
// runs on meanwhile); once granted, the step is added to the clock as it reads
// then, and the kernel checks the instant. So a step someone else makes during
// the authorization is added too, as timedated adds it. Refusals come back under the service's own error names.
// What answers is a state the test sets, never an error scripted for one call.
#pragma once

#include <chrono>
#include <vector>

#include "layer/time_service.h"
#include "simulated_clock.h"

namespace testing_support {

class SimulatedTimeService final : public layer::TimeService {
 public:
  // What polkit says for this user: yes (a member of the group, or root); no
  // (a rule that says no, a wrong password, a dismissed prompt); or it would
  // ask, and nothing in the session can ask the user.
  enum class Authority { kGrants, kRefuses, kNoAgent };
  // Whether there is a bus, and timedated on it.
  enum class Presence { kRunning, kNotOnBus, kNoBus };

  explicit SimulatedTimeService(SimulatedClock& clock, Authority authority = Authority::kGrants)
      : clock_(clock), authority_(authority) {}

  layer::ServiceReply Step(std::chrono::microseconds step) override;

  // The authority's answer, and how long it takes to give it.
  void SetAuthority(Authority authority, std::chrono::nanoseconds takes = {}) {
    authority_ = authority;
    takes_ = takes;
  }
  // Someone else steps the clock by `step` while the authorization runs.
  void SetStepByOthersDuringAuthorization(std::chrono::nanoseconds step) { othersStep_ = step; }
  // A service that answers success and sets nothing (a stand-in, a broken one).
  void SetAnswersWithoutStepping(bool lies) { lies_ = lies; }
  // The machine's own time service (NTP) keeps the clock.
  void SetTimeSyncActive(bool active) { timeSyncActive_ = active; }
  void SetPresence(Presence presence) { presence_ = presence; }

  // Every step asked for, answered or not, in order.
  const std::vector<std::chrono::microseconds>& Requests() const { return requests_; }
  // How often the authority was asked.
  int Authorizations() const { return authorizations_; }

 private:
  SimulatedClock& clock_;
  Authority authority_;
  std::chrono::nanoseconds takes_{};
  std::chrono::nanoseconds othersStep_{};
  bool lies_ = false;
  bool timeSyncActive_ = false;
  Presence presence_ = Presence::kRunning;
  std::vector<std::chrono::microseconds> requests_;
  int authorizations_ = 0;
};

}  // namespace testing_support
