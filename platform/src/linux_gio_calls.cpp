// GIO loaded on the time service's first request (gio_calls.h).
#include <dlfcn.h>

#include "gio_calls.h"

namespace layer::gio {
namespace {

constexpr char kLibrary[] = "libgio-2.0.so.0";

// The pointer type is deduced from the field passed in, and dlsym checks only the name. A name
// paired with the wrong field can therefore compile whenever the cast does, and would call the
// wrong function.
template <typename Call>
bool Find(void* library, const char* name, Call* call) {
  *call = reinterpret_cast<Call>(::dlsym(library, name));
  return *call != nullptr;
}

// A null why means every lookup succeeded; otherwise calls may be partly filled and must not be
// used.
struct Loaded {
  Calls calls{};
  const char* why = nullptr;
};

Loaded LoadOnce() {
  Loaded loaded;
  // Kept loaded for the life of the process: GIO cannot be unloaded.
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    loaded.why = "GIO (libgio-2.0.so.0) cannot be loaded";
    return loaded;
  }
  Calls& c = loaded.calls;
  // The chain stops at the first missing name, leaving later fields null. A field added to Calls
  // needs its own lookup here, or it stays null while Load still reports success.
  const bool found = Find(library, "g_free", &c.free) && Find(library, "g_clear_error", &c.clear_error) &&
                     Find(library, "g_error_matches", &c.error_matches) &&
                     Find(library, "g_io_error_quark", &c.io_error_quark) &&
                     Find(library, "g_object_unref", &c.object_unref) &&
                     Find(library, "g_variant_new", &c.variant_new) &&
                     Find(library, "g_variant_unref", &c.variant_unref) &&
                     Find(library, "g_dbus_error_get_remote_error", &c.dbus_error_get_remote_error) &&
                     Find(library, "g_dbus_error_strip_remote_error", &c.dbus_error_strip_remote_error) &&
                     Find(library, "g_dbus_address_get_for_bus_sync", &c.dbus_address_get_for_bus_sync) &&
                     Find(library, "g_dbus_connection_new_for_address_sync", &c.dbus_connection_new_for_address_sync) &&
                     Find(library, "g_dbus_connection_call_sync", &c.dbus_connection_call_sync) &&
                     Find(library, "g_dbus_connection_close_sync", &c.dbus_connection_close_sync);
  if (!found) loaded.why = "GIO (libgio-2.0.so.0) lacks a call the time service makes";
  return loaded;
}

}  // namespace

const Calls* Load(const char** why) {
  // Initialised once, even with several threads calling at the same time. A failure is kept as
  // well: later calls return the same reason without trying the library again.
  static const Loaded loaded = LoadOnce();
  if (loaded.why != nullptr) {
    if (why != nullptr) *why = loaded.why;
    return nullptr;
  }
  return &loaded.calls;
}

}  // namespace layer::gio
