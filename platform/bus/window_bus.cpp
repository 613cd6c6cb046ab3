// The main window's controls on the session bus (see window_bus.h).
//
// The method handler is an extern "C" trampoline that only takes the call in: it
// goes to the back of a queue, which is served from an idle source of low
// priority on the user-interface thread. So everything the bus has delivered by
// then (later calls, the bus's word that a caller has left, answers about
// callers) is taken in before the next call runs, and the window's own input and
// painting come first. Serving a call checks its caller and then does nothing
// but send the window the message the platform would have delivered: WM_SETTEXT,
// WM_GETTEXT, BM_CLICK. What happens next is the framework's message routing,
// exactly as for input from the window itself.
//
// Nothing here waits for the bus daemon: what is asked of it (who a caller is,
// the name) is asked asynchronously and answered on the main loop, and leaving
// the bus closes the connection, waiting at most kFlushWaitMs for the replies
// already given to be written.
#include "window_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "window_bus_service.h"

namespace afx::bus {

namespace detail {

// Never destroyed: the window's thread may still serve while the process's
// static objects are destroyed at its exit.
Service& TheService() {
  static Service* const service = new Service;
  return *service;
}

}  // namespace detail

namespace {

using detail::Call;
using detail::Caller;
using detail::Request;
using detail::Service;
using detail::State;
using detail::TheService;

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

constexpr char kBusDaemon[] = "org.freedesktop.DBus";
constexpr char kBusDaemonPath[] = "/org/freedesktop/DBus";
constexpr char kAccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";
constexpr char kNameHasNoOwner[] = "org.freedesktop.DBus.Error.NameHasNoOwner";
// RequestName: the flag that asks for no place in the name's queue, and the
// answers that mean the name is this connection's.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
// At the window's end, how long the replies already given may take to be written.
constexpr guint kFlushWaitMs = 250;
// Callers remembered at most; past it those with no call waiting are forgotten.
constexpr std::size_t kCallerLimit = 256;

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

// Each call is answered once, which frees its invocation.
void Refuse(Call& call, const char* name, const std::string& message) {
  g_dbus_method_invocation_return_dbus_error(call.invocation, name, message.c_str());
  call.invocation = nullptr;
}

void RefuseAll(Request& request, const char* name, const std::string& message) {
  for (Call& call : request.calls) Refuse(call, name, message);
  request.calls.clear();
}

void AnswerAll(Request& request, GVariant* value) {
  if (value != nullptr) g_variant_ref_sink(value);
  for (Call& call : request.calls) {
    g_dbus_method_invocation_return_value(call.invocation, value);
    call.invocation = nullptr;
  }
  request.calls.clear();
  if (value != nullptr) g_variant_unref(value);
}

void CloseAll(Request& request) {
  RefuseAll(request, "org.freedesktop.DBus.Error.UnknownObject", "the window has closed");
}

std::string ControlName(HWND control) {
  return "control " + std::to_string(control->id) + " (" + control->className + ")";
}

// ---- Callers: who they are and whether they are still there

extern "C" void OnNameOwnerChanged(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* parameters, gpointer) {
  Service& service = TheService();
  if (connection != service.connection) return;
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
  if (newOwner[0] != '\0') return;
  auto found = service.callers.find(name);
  if (found == service.callers.end() || found->second.left) return;
  found->second.left = true;
  g_dbus_connection_signal_unsubscribe(connection, found->second.watch);
  found->second.watch = 0;
}

// Forgets the callers no waiting call comes from (the bus would answer again).
void ForgetIdleCallers(Service& service) {
  std::unordered_set<std::string> waiting;
  for (const Request& request : service.queue) {
    for (const Call& call : request.calls) waiting.insert(call.sender);
  }
  for (auto it = service.callers.begin(); it != service.callers.end();) {
    if (waiting.count(it->first) != 0 || it->second.asking) {
      ++it;
      continue;
    }
    if (it->second.watch != 0) g_dbus_connection_signal_unsubscribe(service.connection, it->second.watch);
    it = service.callers.erase(it);
  }
}

// The record of a sender, made (and its leaving watched) on its first call. The
// watch is in place before anything is asked about the sender, so a sender that
// leaves later is seen to leave, and one that left before is unknown to the bus.
Caller& CallerOf(Service& service, const std::string& sender) {
  auto found = service.callers.find(sender);
  if (found != service.callers.end()) return found->second;
  if (service.callers.size() >= kCallerLimit) ForgetIdleCallers(service);
  Caller& caller = service.callers[sender];
  caller.watch = g_dbus_connection_signal_subscribe(service.connection, kBusDaemon, kBusDaemon, "NameOwnerChanged",
                                                    kBusDaemonPath, sender.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
                                                    OnNameOwnerChanged, nullptr, nullptr);
  return caller;
}

void ScheduleTurn(Service& service);

extern "C" void OnCallerUser(GObject* source, GAsyncResult* result, gpointer data) {
  gchar* sender = static_cast<gchar*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  Service& service = TheService();
  auto found = G_DBUS_CONNECTION(source) == service.connection ? service.callers.find(sender) : service.callers.end();
  if (found != service.callers.end()) {
    Caller& caller = found->second;
    caller.asking = false;
    if (reply != nullptr) {
      guint32 uid = 0;
      g_variant_get(reply, "(u)", &uid);
      caller.uid = static_cast<uid_t>(uid);
      caller.known = true;
    } else {
      gchar* name = g_dbus_error_get_remote_error(error);
      if (name != nullptr && std::strcmp(name, kNameHasNoOwner) == 0) {
        caller.left = true;
      } else {
        caller.refused = true;
      }
      g_free(name);
    }
    ScheduleTurn(service);
  }
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
  g_free(sender);
}

// The caller's user as the bus daemon knows it from the socket's credentials.
void AskUser(Service& service, const std::string& sender, Caller& caller) {
  caller.asking = true;
  g_dbus_connection_call(service.connection, kBusDaemon, kBusDaemonPath, kBusDaemon, "GetConnectionUnixUser",
                         g_variant_new("(s)", sender.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, OnCallerUser, g_strdup(sender.c_str()));
}

// ---- Serving

// Runs one request on the window; true when it clicked a button.
bool Serve(Service& service, Request& request) {
  // A window that has ended takes nothing more, though its loop may not have
  // returned yet when calls queued behind the one that ended it come in.
  HWND dialog = service.dialog;
  if (dialog == nullptr || service.registration == 0 || dialog->ended) {
    CloseAll(request);
    return false;
  }
  HWND control = FindControl(dialog, request.id);
  if (control == nullptr) {
    RefuseAll(request, kErrorUnknownControl, "the window has no control with id " + std::to_string(request.id));
    return false;
  }
  switch (request.kind) {
    case Request::Kind::kSetText:
      ::SendMessage(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(request.text.c_str()));
      AnswerAll(request, nullptr);
      return false;
    case Request::Kind::kGetText: {
      const auto length = static_cast<std::size_t>(::SendMessage(control, WM_GETTEXTLENGTH, 0, 0));
      std::vector<char> buffer(length + 1, '\0');
      ::SendMessage(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
      AnswerAll(request, g_variant_new("(s)", buffer.data()));
      return false;
    }
    case Request::Kind::kClick:
      if (!afx::SameClass(control->className, "BUTTON") || (control->style & BS_TYPEMASK) == BS_GROUPBOX) {
        RefuseAll(request, kErrorNotAButton, ControlName(control) + " is not a button");
        return false;
      }
      if (!control->enabled || !dialog->enabled) {
        RefuseAll(request, kErrorDisabled,
                  !control->enabled ? ControlName(control) + " is disabled"
                                    : "the window is disabled while its About box is open");
        return false;
      }
      // The replies go out after the handler has returned, whatever it did (a
      // synchronisation, or the end of the window).
      ::SendMessage(control, BM_CLICK, 0, 0);
      AnswerAll(request, nullptr);
      return true;
  }
  return false;
}

// One turn of the queue: the calls in front whose callers have left or may not
// use the window are answered so, and the first request that remains is served
// once the bus has said who its callers are. One request a turn, so that the
// window's own events come between the calls of a flood.
void Turn(Service& service) {
  service.justClicked = 0;
  while (!service.queue.empty() && service.connection != nullptr) {
    Request& front = service.queue.front();
    std::vector<Call> kept;
    std::vector<std::string> refused;
    bool waiting = false;
    for (Call& call : front.calls) {
      Caller& caller = CallerOf(service, call.sender);
      if (caller.left) {
        // Nothing is run for a caller that has gone; nobody receives this.
        Refuse(call, "org.freedesktop.DBus.Error.Failed", "the caller has left the bus");
      } else if (caller.refused) {
        Refuse(call, kAccessDenied, "the bus did not say which user the caller runs as");
        refused.push_back(call.sender);
      } else if (!caller.known) {
        if (!caller.asking) AskUser(service, call.sender, caller);
        waiting = true;
        kept.push_back(call);
      } else if (caller.uid != service.owner) {
        Refuse(call, kAccessDenied,
               "only user " + std::to_string(service.owner) + " may use this window's controls, not user " +
                   std::to_string(caller.uid));
      } else {
        kept.push_back(call);
      }
    }
    front.calls = std::move(kept);
    // The next call of such a caller asks the bus again.
    for (const std::string& sender : refused) CallerOf(service, sender).refused = false;
    if (waiting) return;  // the bus's answer brings the next turn
    if (front.calls.empty()) {
      service.queue.pop_front();
      continue;
    }
    Request request = std::move(front);
    service.queue.pop_front();
    // Serving may run a nested loop (a message box) that takes turns of its own.
    // After a click, the calls that came in while it ran are taken in before the
    // next turn; a click on the same button among them was this click.
    if (Serve(service, request)) service.justClicked = request.id;
    break;
  }
  if (!service.queue.empty() || service.justClicked != 0) ScheduleTurn(service);
}

extern "C" gboolean OnTurn(gpointer) {
  Service& service = TheService();
  g_source_unref(service.drain);
  service.drain = nullptr;
  Turn(service);
  return G_SOURCE_REMOVE;
}

// After the sources of higher priority: the bus's dispatches (default), the
// window's input, timers and painting.
void ScheduleTurn(Service& service) {
  if (service.drain != nullptr || service.context == nullptr) return;
  service.drain = g_idle_source_new();
  g_source_set_priority(service.drain, G_PRIORITY_LOW);
  g_source_set_callback(service.drain, OnTurn, nullptr, nullptr);
  g_source_attach(service.drain, service.context);
}

// The click on the same button that this one joins, when there is one waiting
// with only reads behind it (a text set or another click after it could be what
// this click depends on).
Request* WaitingClick(Service& service, int id) {
  for (auto it = service.queue.rbegin(); it != service.queue.rend(); ++it) {
    if (it->kind == Request::Kind::kGetText) continue;
    return it->kind == Request::Kind::kClick && it->id == id ? &*it : nullptr;
  }
  return nullptr;
}

bool OnlyReadsWaiting(const Service& service) {
  for (const Request& request : service.queue) {
    if (request.kind != Request::Kind::kGetText) return false;
  }
  return true;
}

void TakeIn(const char* sender, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  Service& service = TheService();
  Call call{invocation, sender != nullptr ? sender : ""};
  if (sender == nullptr || service.connection == nullptr) {
    Refuse(call, kAccessDenied, "the bus did not say who the caller is");
    return;
  }
  Request request;
  if (std::strcmp(method, "SetControlText") == 0) {
    request.kind = Request::Kind::kSetText;
    const char* text = nullptr;
    g_variant_get(parameters, "(i&s)", &request.id, &text);
    const std::size_t length = std::strlen(text);  // a bus string holds no NUL
    if (length > kMaxTextBytes) {
      Refuse(call, kErrorTextTooLong,
             "a text of " + std::to_string(length) + " bytes is longer than the " + std::to_string(kMaxTextBytes) +
                 " a control takes");
      return;
    }
    request.text.assign(text, length);
  } else if (std::strcmp(method, "GetControlText") == 0) {
    request.kind = Request::Kind::kGetText;
    g_variant_get(parameters, "(i)", &request.id);
  } else if (std::strcmp(method, "ClickButton") == 0) {
    request.kind = Request::Kind::kClick;
    g_variant_get(parameters, "(i)", &request.id);
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
    return;
  }

  Caller& caller = CallerOf(service, call.sender);
  if (request.kind == Request::Kind::kClick) {
    const bool approved = caller.known && !caller.left && caller.uid == service.owner;
    if (service.justClicked == request.id && approved && OnlyReadsWaiting(service)) {
      // It came in while the click on that button ran: that click was this one.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    if (Request* waiting = WaitingClick(service, request.id)) {
      bool sameCaller = false;
      for (const Call& other : waiting->calls) sameCaller = sameCaller || other.sender == call.sender;
      if (approved || sameCaller) {
        waiting->calls.push_back(call);
        return;
      }
    }
  }
  request.calls.push_back(call);
  service.queue.push_back(std::move(request));
  ScheduleTurn(service);
}

// ---- The connection and the name

extern "C" {

void OnMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  TakeIn(sender, method, parameters, invocation);
}

const GDBusInterfaceVTable kVTable = {OnMethodCall, nullptr, nullptr, {nullptr}};

void OnNameOwnerProcess(GObject* source, GAsyncResult* result, gpointer data) {
  gchar* owner = static_cast<gchar*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  Service& service = TheService();
  if (G_DBUS_CONNECTION(source) == service.connection) {
    std::string process;
    if (reply != nullptr) {
      guint32 pid = 0;
      g_variant_get(reply, "(u)", &pid);
      process = " (process " + std::to_string(pid) + ")";
    }
    // Only a process of the same user can hold it on a session bus. The object
    // stays reachable at this connection's own name.
    std::fprintf(stderr,
                 "velmora: the bus name %s is taken by %s%s, which gets the calls made to that name; the window's "
                 "controls are at %s\n",
                 service.name.c_str(), owner, process.c_str(),
                 g_dbus_connection_get_unique_name(service.connection));
  }
  if (reply != nullptr) g_variant_unref(reply);
  g_free(owner);
}

void OnNameOwner(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  Service& service = TheService();
  if (G_DBUS_CONNECTION(source) == service.connection) {
    const char* owner = "another connection";
    if (reply != nullptr) g_variant_get(reply, "(&s)", &owner);
    g_dbus_connection_call(service.connection, kBusDaemon, kBusDaemonPath, kBusDaemon,
                           "GetConnectionUnixProcessID", g_variant_new("(s)", reply != nullptr ? owner : service.name.c_str()),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnNameOwnerProcess,
                           g_strdup(owner));
  }
  if (reply != nullptr) g_variant_unref(reply);
}

void OnNameRequested(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  Service& service = TheService();
  if (G_DBUS_CONNECTION(source) == service.connection) {
    guint32 answer = 0;
    if (reply != nullptr) g_variant_get(reply, "(u)", &answer);
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
      // The name is the window's.
    } else if (reply != nullptr) {
      service.nameAsked = false;
      g_dbus_connection_call(service.connection, kBusDaemon, kBusDaemonPath, kBusDaemon, "GetNameOwner",
                             g_variant_new("(s)", service.name.c_str()), G_VARIANT_TYPE("(s)"),
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnNameOwner, nullptr);
    } else {
      service.nameAsked = false;
      std::fprintf(stderr, "velmora: the bus did not give the name %s (%s); the window's controls are at %s\n",
                   service.name.c_str(), error->message, g_dbus_connection_get_unique_name(service.connection));
    }
  }
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
}

void OnFlushed(GObject* source, GAsyncResult* result, gpointer data) {
  g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
  Service& service = TheService();
  service.flushed = std::max(service.flushed, GPOINTER_TO_UINT(data));
}

gboolean OnFlushWaitOver(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

}  // extern "C"

// Waits at most kFlushWaitMs for what the connection has queued (the replies
// already given) to be written. Only the flush's own context runs meanwhile.
void FlushBriefly(Service& service, GDBusConnection* connection) {
  if (service.flushContext == nullptr) service.flushContext = g_main_context_new();
  GMainContext* context = service.flushContext;
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_push_thread_default(context);
  const unsigned flush = ++service.flushes;
  g_dbus_connection_flush(connection, nullptr, OnFlushed, GUINT_TO_POINTER(flush));
  g_main_context_pop_thread_default(context);
  bool over = false;
  GSource* timeout = g_timeout_source_new(kFlushWaitMs);
  g_source_set_callback(timeout, OnFlushWaitOver, &over, nullptr);
  g_source_attach(timeout, context);
  while (service.flushed < flush && !over) g_main_context_iteration(context, TRUE);
  g_source_destroy(timeout);
  g_source_unref(timeout);
}

// Ends this process's side of the connection: nothing waits for the daemon.
void Disconnect(Service& service, bool flush) {
  GDBusConnection* connection = service.connection;
  if (service.registration != 0) g_dbus_connection_unregister_object(connection, service.registration);
  service.registration = 0;
  if (service.nameAsked) {
    // No answer is awaited; the daemon also frees the name when the connection ends.
    g_dbus_connection_call(connection, kBusDaemon, kBusDaemonPath, kBusDaemon, "ReleaseName",
                           g_variant_new("(s)", service.name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
    service.nameAsked = false;
  }
  for (auto& [sender, caller] : service.callers) {
    if (caller.watch != 0) g_dbus_connection_signal_unsubscribe(connection, caller.watch);
  }
  service.callers.clear();
  if (flush) FlushBriefly(service, connection);
  g_signal_handler_disconnect(connection, service.closedHandler);
  service.closedHandler = 0;
  service.connection = nullptr;
  g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
  g_object_unref(connection);
}

void DropQueue(Service& service) {
  if (service.drain != nullptr) {
    g_source_destroy(service.drain);
    g_source_unref(service.drain);
    service.drain = nullptr;
  }
  service.justClicked = 0;
  while (!service.queue.empty()) {
    CloseAll(service.queue.front());
    service.queue.pop_front();
  }
}

extern "C" void OnClosed(GDBusConnection* connection, gboolean, GError*, gpointer) {
  Service& service = TheService();
  if (connection != service.connection) return;
  GiveUp("the session bus closed the connection");
  DropQueue(service);
  Disconnect(service, /*flush=*/false);
}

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
  service.state = State::kReachable;
  // The object exists before the name does, so whoever sees the name can call.
  service.nameAsked = true;
  g_dbus_connection_call(service.connection, kBusDaemon, kBusDaemonPath, kBusDaemon, "RequestName",
                         g_variant_new("(su)", service.name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnNameRequested, nullptr);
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
  if (service.dialog == nullptr) {  // the window ended meanwhile
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    g_object_unref(connection);
    service.state = State::kIdle;
    return;
  }
  service.connection = connection;
  // A bus that goes away leaves the window running.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  service.closedHandler = g_signal_connect(connection, "closed", G_CALLBACK(OnClosed), nullptr);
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
  if (service.introspection == nullptr) {
    GError* error = nullptr;
    service.introspection = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (service.introspection == nullptr) {  // the text above is fixed; this is a build fault
      GiveUp(error->message);
      g_error_free(error);
      return;
    }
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
  if (service.context != nullptr) g_main_context_unref(service.context);
  service.context = g_main_context_ref_thread_default();
  if (service.state == State::kIdle) Connect(service);
  // else connecting (OnConnected registers it) or unreachable
}

void Withdraw(HWND dialog) {
  Service& service = TheService();
  if (dialog == nullptr || service.dialog != dialog) return;
  service.dialog = nullptr;
  DropQueue(service);
  if (service.connection == nullptr) return;  // not connected (yet, or at all)
  Disconnect(service, /*flush=*/true);
  if (service.state != State::kUnreachable) service.state = State::kIdle;
}

const char* BusName() { return TheService().name.c_str(); }

}  // namespace afx::bus
