// The system's own service that sets the clock for a process that holds no
// clock right of its own: systemd-timedated on the system bus, where polkit
// decides who may (an administrator's password, or a rule such as the one for
// the group velmora). SetSystemTime and SetLocalTime ask it when the process's
// permitted set lacks CAP_SYS_TIME (platform/src/time_service.cpp); a process
// that holds the right sets the clock itself. The layer uses the Linux service
// unless a test installs a simulated one (tests/support).
//
// The request is a relative step, as timedated's SetTime takes it with
// `relative` true: the service adds it to the clock as the clock reads when the
// step is applied, after the authorization, so the time a person takes to type
// a password does not move the target. Two limits: timedated waits about 25 s
// for polkit's answer and then answers NoReply with the clock unmoved, and a
// step someone else makes meanwhile is added as well; the setters read the
// clock back after every set and count one that did not land as failed
// (platform/src/systime.cpp).
#pragma once

#include <chrono>
#include <string>

#include "layer/scoped.h"

namespace layer {

// What the service answered. An empty error: the clock was stepped. Otherwise
// the D-Bus error name the service, the bus or the connection gave (the Linux
// service names a bus it cannot reach org.freedesktop.DBus.Error.NoServer), and
// the text that came with it.
struct ServiceReply {
  std::string error;
  std::string message;
};

class TimeService {
 public:
  virtual ~TimeService() = default;
  // Asks the service to step the wall clock by `step` (positive: forwards),
  // letting it ask the user for authorization. Blocks until the service
  // answers; the Linux service waits at most 30 s, above timedated's own wait
  // for an authorization, and then answers org.freedesktop.DBus.Error.NoReply.
  virtual ServiceReply Step(std::chrono::microseconds step) = 0;
};

// The service the layer uses now: the Linux one unless another is installed.
TimeService& CurrentTimeService();
// Installs a service and returns the previous one; nullptr restores the Linux one.
TimeService* InstallTimeService(TimeService* service);

// org.freedesktop.timedate1.SetTime on the system bus: the one that
// DBUS_SYSTEM_BUS_ADDRESS names, else the default system bus socket. A private
// connection for each request, closed after the answer.
TimeService& LinuxTimeService();

// Who may ask the user for authorization while the Linux service decides.
enum class AuthorizationPrompt {
  kSession,   // the session's own agent, a desktop's (the window program)
  kTerminal,  // also a text agent on the terminal of standard input when no
              // other agent of the session runs (pkttyagent --fallback, as
              // timedatectl starts it), for the request's span
  kNone,      // nobody: a request that needs a password is refused at once
};
// The window program asks through the session (the default); a console
// program chooses (afx/console.h).
void SetAuthorizationPrompt(AuthorizationPrompt prompt);
AuthorizationPrompt CurrentAuthorizationPrompt();

// Installs a service for the life of a scope.
using ScopedTimeService = Scoped<TimeService, InstallTimeService>;

}  // namespace layer
