// The main window's controls on the session bus (see window_bus.h).
//
// The method handler is an extern "C" trampoline into Serve, which checks the
// caller and then does nothing but send the window the message the platform
// would have delivered: WM_SETTEXT, WM_GETTEXT, BM_CLICK. What happens next is
// the framework's message routing, exactly as for input from the window itself.
#include "window_bus.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace afx::bus {
namespace {

constexpr char kIntrospection[] =
    "<node>"
    "  <interface name='org.tarvesk.Velmora.Window1'>"
    "    <method name='SetControlText'>"
    "      <arg type='i' name='id' direction='in'/>"
    "      <arg type='s' name='text' direction='in'/>"
    "    </method>"
    "    <method name='GetControlText'>"
    "      <arg type='i' name='id' direction='in'/>"
    "      <arg type='s' name='text' direction='out'/>"
    "    </method>"
    "    <method name='ClickButton'>"
    "      <arg type='i' name='id' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

constexpr char kAccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";
// Asking the bus who a caller is should take a moment; a bus that does not answer
// within this leaves the call refused rather than the window frozen for long.
constexpr int kCredentialsTimeoutMs = 2000;
// Callers remembered at most; past it the memory starts afresh.
constexpr std::size_t kCallerCacheLimit = 256;

struct Service {
  State state = State::kIdle;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* introspection = nullptr;
  HWND dialog = nullptr;  // the window offered, or about to be once connected
  guint registration = 0;
  guint nameOwner = 0;
  uid_t owner = geteuid();
  std::string name = kBusNamePrefix + std::to_string(getpid());
  // Unique names are never reused while a bus runs, and a connection's user is
  // fixed when it connects: what the bus said of a sender holds as long as it does.
  std::unordered_map<std::string, uid_t> callers;
};

Service& TheService() {
  static Service service;
  return service;
}

// Says once why the window is not on the bus; the window runs on regardless.
void GiveUp(const std::string& why) {
  Service& service = TheService();
  if (service.state == State::kUnreachable) return;
  service.state = State::kUnreachable;
  std::fprintf(stderr, "velmora: %s: the window's controls are not reachable from other programs\n", why.c_str());
}

// The local-socket entries of the session bus address. Other transports are left
// out: tcp would put the window on the network, and "autolaunch:" would start a
// bus, which the program never does.
std::string LocalEntries(const char* address) {
  std::string kept;
  std::string all(address);
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string entry = all.substr(start, end - start);
    if (entry.rfind("unix:", 0) == 0) {
      if (!kept.empty()) kept += ';';
      kept += entry;
    }
    start = end + 1;
  }
  return kept;
}

void ReturnError(GDBusMethodInvocation* invocation, const char* name, const std::string& message) {
  g_dbus_method_invocation_return_dbus_error(invocation, name, message.c_str());
}

// The caller's user as the bus daemon knows it from the socket's credentials.
bool CallerUid(Service& service, const char* sender, uid_t* uid) {
  if (sender == nullptr) return false;
  auto known = service.callers.find(sender);
  if (known != service.callers.end()) {
    *uid = known->second;
    return true;
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      service.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      kCredentialsTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    g_error_free(error);
    return false;
  }
  guint32 value = 0;
  g_variant_get(reply, "(u)", &value);
  g_variant_unref(reply);
  if (service.callers.size() >= kCallerCacheLimit) service.callers.clear();
  service.callers.emplace(sender, static_cast<uid_t>(value));
  *uid = static_cast<uid_t>(value);
  return true;
}

std::string ControlName(HWND control) {
  return "control " + std::to_string(control->id) + " (" + control->className + ")";
}

void Serve(const char* sender, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  Service& service = TheService();
  uid_t caller = 0;
  if (!CallerUid(service, sender, &caller)) {
    ReturnError(invocation, kAccessDenied, "the bus did not say which user the caller runs as");
    return;
  }
  if (caller != service.owner) {
    ReturnError(invocation, kAccessDenied,
                "only user " + std::to_string(service.owner) + " may use this window's controls, not user " +
                    std::to_string(caller));
    return;
  }
  // A window that has ended takes nothing more, though its loop may not have
  // returned yet when calls queued behind the one that ended it come in.
  HWND dialog = service.dialog;
  if (dialog == nullptr || service.registration == 0 || dialog->ended) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                          "the window has closed");
    return;
  }

  gint32 id = 0;
  const char* text = nullptr;
  if (std::strcmp(method, "SetControlText") == 0) {
    g_variant_get(parameters, "(i&s)", &id, &text);
  } else {
    g_variant_get(parameters, "(i)", &id);
  }
  HWND control = FindControl(dialog, id);
  if (control == nullptr) {
    ReturnError(invocation, kErrorUnknownControl, "the window has no control with id " + std::to_string(id));
    return;
  }

  if (std::strcmp(method, "SetControlText") == 0) {
    ::SendMessage(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(method, "GetControlText") == 0) {
    const auto length = static_cast<std::size_t>(::SendMessage(control, WM_GETTEXTLENGTH, 0, 0));
    std::vector<char> buffer(length + 1, '\0');
    ::SendMessage(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", buffer.data()));
  } else if (std::strcmp(method, "ClickButton") == 0) {
    if (control->className != "BUTTON" || (control->style & BS_TYPEMASK) == BS_GROUPBOX) {
      ReturnError(invocation, kErrorNotAButton, ControlName(control) + " is not a button");
      return;
    }
    if (!control->enabled || !dialog->enabled) {
      ReturnError(invocation, kErrorDisabled,
                  !control->enabled ? ControlName(control) + " is disabled"
                                    : "the window is disabled while its About box is open");
      return;
    }
    // The reply goes out after the handler has returned, whatever it did (a
    // synchronisation, or the end of the window).
    ::SendMessage(control, BM_CLICK, 0, 0);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
  }
}

extern "C" {

void OnMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  Serve(sender, method, parameters, invocation);
}

void OnNameAcquired(GDBusConnection*, const gchar*, gpointer) {
  Service& service = TheService();
  if (service.registration != 0) service.state = State::kReachable;
}

void OnNameLost(GDBusConnection* connection, const gchar* name, gpointer) {
  Service& service = TheService();
  if (connection == nullptr || service.registration == 0) return;
  // Only a process of the same user can hold it (one with the same id in another
  // process namespace): the object stays reachable at this connection's own name.
  std::fprintf(stderr, "velmora: the bus name %s is taken; the window's controls are at %s\n", name,
               g_dbus_connection_get_unique_name(connection));
  service.state = State::kReachable;
}

void OnClosed(GDBusConnection*, gboolean, GError*, gpointer) {
  GiveUp("the session bus closed the connection");
}

const GDBusInterfaceVTable kVTable = {OnMethodCall, nullptr, nullptr, {nullptr}};

}  // extern "C"

void Register(Service& service) {
  if (service.dialog == nullptr || service.connection == nullptr || service.registration != 0) return;
  GError* error = nullptr;
  service.registration = g_dbus_connection_register_object(
      service.connection, kObjectPath, service.introspection->interfaces[0], &kVTable, nullptr, nullptr, &error);
  if (service.registration == 0) {
    GiveUp(std::string("cannot offer the window on the session bus (") + error->message + ")");
    g_error_free(error);
    return;
  }
  // The object exists before the name does, so whoever sees the name can call.
  service.nameOwner = g_bus_own_name_on_connection(service.connection, service.name.c_str(),
                                                   G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, OnNameAcquired,
                                                   OnNameLost, nullptr, nullptr);
}

extern "C" void OnConnected(GObject*, GAsyncResult* result, gpointer) {
  Service& service = TheService();
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
  if (connection == nullptr) {
    GiveUp(std::string("cannot connect to the session bus (") + error->message + ")");
    g_error_free(error);
    return;
  }
  service.connection = connection;
  // A bus that goes away leaves the window running.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  g_signal_connect(connection, "closed", G_CALLBACK(OnClosed), nullptr);
  service.state = service.dialog != nullptr ? State::kConnecting : State::kIdle;
  Register(service);
}

void Connect(Service& service) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || address[0] == '\0') {
    GiveUp("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    return;
  }
  const std::string local = LocalEntries(address);
  if (local.empty()) {
    GiveUp(std::string("the session bus address '") + address + "' names no local socket");
    return;
  }
  GError* error = nullptr;
  service.introspection = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (service.introspection == nullptr) {  // the text above is fixed; this is a build fault
    GiveUp(error->message);
    g_error_free(error);
    return;
  }
  service.state = State::kConnecting;
  g_dbus_connection_new_for_address(
      local.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, OnConnected, nullptr);
}

}  // namespace

void KeepFromLaunchingBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string local = address != nullptr ? LocalEntries(address) : std::string();
  if (!local.empty()) {
    if (local != address) ::setenv("DBUS_SESSION_BUS_ADDRESS", local.c_str(), 1);
    return;
  }
  const char* accessibility = std::getenv("AT_SPI_BUS_ADDRESS");
  if (accessibility == nullptr || accessibility[0] == '\0') ::setenv("NO_AT_BRIDGE", "1", 1);
}

void Publish(HWND dialog) {
  Service& service = TheService();
  if (dialog == nullptr || service.dialog != nullptr) return;
  service.dialog = dialog;
  if (service.connection != nullptr) {
    Register(service);
  } else if (service.state == State::kIdle) {
    Connect(service);
  }  // else connecting (OnConnected registers it) or unreachable
}

void Withdraw(HWND dialog) {
  Service& service = TheService();
  if (dialog == nullptr || service.dialog != dialog) return;
  service.dialog = nullptr;
  if (service.connection == nullptr) return;
  if (service.nameOwner != 0) g_bus_unown_name(service.nameOwner);
  if (service.registration != 0) g_dbus_connection_unregister_object(service.connection, service.registration);
  service.nameOwner = 0;
  service.registration = 0;
  if (service.state != State::kUnreachable) service.state = State::kIdle;
  // The replies already queued (the one to the click that closed the window)
  // go out before the program can end.
  g_dbus_connection_flush_sync(service.connection, nullptr, nullptr);
}

State CurrentState() { return TheService().state; }

const char* BusName() { return TheService().name.c_str(); }

void SetOwnerUid(unsigned uid) { TheService().owner = static_cast<uid_t>(uid); }

}  // namespace afx::bus
