// The Linux time service: systemd-timedated's SetTime over the system bus,
// through GIO's GDBus, loaded on the first request (gio_calls.h). The only host
// calls of this area.
#include <string>

#include "gio_calls.h"
#include "layer/time_service.h"
#include "terminal_agent.h"

namespace layer {
namespace {

constexpr char kNoServer[] = "org.freedesktop.DBus.Error.NoServer";
constexpr char kDisconnected[] = "org.freedesktop.DBus.Error.Disconnected";
constexpr char kFailed[] = "org.freedesktop.DBus.Error.Failed";
constexpr char kNoReply[] = "org.freedesktop.DBus.Error.NoReply";

// How long a request waits for timedated's answer. timedated itself waits about
// 25 s for polkit (the bus's default timeout for its call), so a person who has
// not answered the password prompt by then is answered NoReply by timedated;
// this bound only ends the wait for a service that never answers at all.
constexpr int kAnswerWithinSeconds = 30;

// The D-Bus error name of a failed call and its text without GDBus's prefix.
// A failure on this side of the connection has no name of its own: a closed
// connection is the bus's "Disconnected", anything else "Failed".
ServiceReply ReplyFromError(const gio::Calls& gio, GError* error) {
  ServiceReply reply;
  if (gchar* name = gio.dbus_error_get_remote_error(error)) {
    reply.error = name;
    gio.free(name);
    gio.dbus_error_strip_remote_error(error);
  } else if (gio.error_matches(error, gio.io_error_quark(), G_IO_ERROR_TIMED_OUT)) {
    reply.error = kNoReply;
    reply.message = "no answer from systemd-timedated within " + std::to_string(kAnswerWithinSeconds) + " s";
    return reply;
  } else {
    reply.error = gio.error_matches(error, gio.io_error_quark(), G_IO_ERROR_CLOSED) ? kDisconnected : kFailed;
  }
  reply.message = error->message;
  return reply;
}

class TimedatedService final : public TimeService {
 public:
  ServiceReply Step(std::chrono::microseconds step) override {
    const char* why = nullptr;
    const gio::Calls* loaded = gio::Load(&why);
    if (loaded == nullptr) return ServiceReply{kNoServer, why};
    const gio::Calls& gio = *loaded;
    GError* error = nullptr;
    // DBUS_SYSTEM_BUS_ADDRESS when set, else the default socket.
    gchar* address = gio.dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    GDBusConnection* bus = nullptr;
    if (address != nullptr) {
      // A connection of our own rather than GIO's shared one, which would end
      // the process if the system bus went away.
      bus = gio.dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      gio.free(address);
    }
    if (bus == nullptr) {
      ServiceReply reply{kNoServer, error != nullptr ? error->message : "no system bus address"};
      gio.clear_error(&error);
      return reply;
    }

    // SetTime(x usec_utc, b relative, b interactive). Interactive both in the
    // arguments and in the message's flags, so polkit may ask the user (unless
    // nobody may be asked), for as long as timedated waits for the answer and a
    // little more. A terminal's agent runs for the call's span.
    const AuthorizationPrompt prompt = CurrentAuthorizationPrompt();
    const gboolean interactive = prompt != AuthorizationPrompt::kNone;
    TerminalAgent agent;
    if (prompt == AuthorizationPrompt::kTerminal) agent.Start();
    GVariant* result = gio.dbus_connection_call_sync(
        bus, "org.freedesktop.timedate1", "/org/freedesktop/timedate1", "org.freedesktop.timedate1", "SetTime",
        gio.variant_new("(xbb)", static_cast<gint64>(step.count()), TRUE, interactive), G_VARIANT_TYPE_UNIT,
        interactive ? G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION : G_DBUS_CALL_FLAGS_NONE,
        kAnswerWithinSeconds * 1000, nullptr, &error);
    ServiceReply reply;
    if (result != nullptr) {
      gio.variant_unref(result);
    } else {
      reply = ReplyFromError(gio, error);
      gio.clear_error(&error);
    }
    gio.dbus_connection_close_sync(bus, nullptr, nullptr);
    gio.object_unref(bus);
    return reply;
  }
};

}  // namespace

TimeService& LinuxTimeService() {
  static TimedatedService service;
  return service;
}

}  // namespace layer
