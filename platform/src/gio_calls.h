// GIO's calls that the time service makes, looked up when the first request is
// made rather than bound when the program starts. Only a process that holds no
// right of its own asks systemd-timedated, and GIO's libraries (GLib, GObject,
// GIO and theirs) take longer to load and start than the rest of a console
// program's whole run: a synchronisation with the right, or a query, never
// loads them.
#pragma once

#include <gio/gio.h>

namespace layer::gio {

struct Calls {
  decltype(&::g_free) free;
  decltype(&::g_clear_error) clear_error;
  decltype(&::g_error_matches) error_matches;
  decltype(&::g_io_error_quark) io_error_quark;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_variant_new) variant_new;
  decltype(&::g_variant_unref) variant_unref;
  decltype(&::g_dbus_error_get_remote_error) dbus_error_get_remote_error;
  decltype(&::g_dbus_error_strip_remote_error) dbus_error_strip_remote_error;
  decltype(&::g_dbus_address_get_for_bus_sync) dbus_address_get_for_bus_sync;
  decltype(&::g_dbus_connection_new_for_address_sync) dbus_connection_new_for_address_sync;
  decltype(&::g_dbus_connection_call_sync) dbus_connection_call_sync;
  decltype(&::g_dbus_connection_close_sync) dbus_connection_close_sync;
};

// GIO's calls, loaded once (libgio-2.0.so.0, by the loader's own search, never
// a path from the environment beyond the loader's); nullptr when the library or
// one of the calls is missing, with the reason in *why.
const Calls* Load(const char** why);

}  // namespace layer::gio
