/*
 * Answers a request to step the simulated clock by going through bus presence, time
 * synchronization, a zero step, the authority and the clock's own check in that order, and returns
 * at the first that settles it. State set beforehand decides the outcome, and an empty reply means
 * success.
 */
#include "simulated_time_service.h"

namespace testing_support {

layer::ServiceReply SimulatedTimeService::Step(std::chrono::microseconds step) {
  requests_.push_back(step);
  switch (presence_) {
    case Presence::kNoBus:
      return {"org.freedesktop.DBus.Error.NoServer", "Could not connect: No such file or directory"};
    case Presence::kNotOnBus:
      return {"org.freedesktop.DBus.Error.ServiceUnknown",
              "The name org.freedesktop.timedate1 was not provided by any .service files"};
    case Presence::kRunning:
      break;
  }
  if (timeSyncActive_) {
    return {"org.freedesktop.timedate1.AutomaticTimeSyncEnabled", "Automatic time synchronization is enabled"};
  }
  if (step.count() == 0) return {};

  // The authority may take a while, and others may step the clock meanwhile.
  ++authorizations_;
  // With the clock at 100 s, an authorization of 5 s, 2 s stepped by others and a step of 10 s,
  // the clock ends at 117 s.
  clock_.Advance(takes_);
  if (othersStep_.count() != 0) clock_.Place(clock_.Now() + othersStep_);
  switch (authority_) {
    case Authority::kRefuses:
      return {"org.freedesktop.DBus.Error.AccessDenied", "Access denied"};
    case Authority::kNoAgent:
      return {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "Interactive authentication required."};
    case Authority::kGrants:
      break;
  }
  if (lies_) return {};
  // The step from the clock as it reads now.
  if (clock_.SetByService(clock_.Now() + step) != 0) {
    return {"org.freedesktop.DBus.Error.InvalidArgs", "Failed to set local time: Invalid argument"};
  }
  return {};
}

}  // namespace testing_support
