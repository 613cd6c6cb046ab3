// The main window's controls on the session bus (see window_bus.h): the
// connection, its name, and the window's side of each call. What waits and in
// which order is the request queue's (request_queue.h); who the callers are,
// callers.cpp's; which bus may be used, bus_address.cpp's.
//
// The window's calls are taken off the connection by a message filter, on
// GDBus's own thread, as they arrive: a malformed call, a text over the bound
// or a call over a bound is answered there at once, and everything else goes
// into an inbox, with one wake-up of the window's thread. So a flood of calls
// costs the window's thread nothing until its turn: the inbox is taken into the
// queue, which is served from an idle source of low priority, a few
// milliseconds at a time, after the window's own input, timers and painting.
// Serving a call checks its caller and then does nothing but send the window
// the message the platform would have delivered: WM_SETTEXT, WM_GETTEXT,
// BM_CLICK. What happens next is the framework's message routing, exactly as for
// input from the window itself.
//
// Nothing here waits for the bus daemon: what is asked of it (who a caller is,
// the name) is asked asynchronously and answered on the main loop, and leaving
// the bus closes the connection, waiting at most kFlushWaitMs for the replies
// already given to be written.
#include "window_bus.h"

#include <gio/gio.h>

#include "callers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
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

constexpr char kBusDaemon[] = "org.freedesktop.DBus";
constexpr char kBusDaemonPath[] = "/org/freedesktop/DBus";
constexpr char kAccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";
constexpr char kUnknownObject[] = "org.freedesktop.DBus.Error.UnknownObject";
constexpr char kClosed[] = "the window has closed";
// RequestName: the flag that asks for no place in the name's queue, and the
// answers that mean the name is this connection's.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
// At the window's end, how long the replies already given may take to be written.
constexpr guint kFlushWaitMs = 250;
// A turn of the queue: at most this many requests, begun within this time.
constexpr std::size_t kRequestsPerTurn = 16;
constexpr auto kTurnTime = std::chrono::milliseconds(4);

enum class State {
  kIdle,         // no window offered now
  kConnecting,   // waiting for the bus, or for the name
  kReachable,    // the object is registered (and the name asked for)
  kUnreachable,  // no session bus, or it failed; said once on standard error
};

// One reply, built from what was kept of its call. Safe on any thread: GDBus
// queues it for its own thread to write.
void Send(GDBusConnection* connection, const Call& call, const char* error, const std::string& text,
          bool withText) {
  if (connection == nullptr || call.noReply) return;
  GDBusMessage* reply = g_dbus_message_new();
  g_dbus_message_set_message_type(reply,
                                  error != nullptr ? G_DBUS_MESSAGE_TYPE_ERROR : G_DBUS_MESSAGE_TYPE_METHOD_RETURN);
  g_dbus_message_set_flags(reply, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  g_dbus_message_set_reply_serial(reply, call.serial);
  g_dbus_message_set_destination(reply, call.sender.c_str());
  if (error != nullptr) {
    g_dbus_message_set_error_name(reply, error);
    g_dbus_message_set_body(reply, g_variant_new("(s)", text.c_str()));
  } else if (withText) {
    g_dbus_message_set_body(reply, g_variant_new("(s)", text.c_str()));
  }
  g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(reply);
}

std::string ControlName(HWND control) {
  return "control " + std::to_string(control->id) + " (" + control->className + ")";
}

}  // namespace

struct WindowBus::Service : RequestQueue::Host {
  explicit Service(const Options& options)
      : owner(options.owner), bounds(options.maxWaitingPerCaller, options.maxWaiting) {}

  const uid_t owner;
  const std::string name = kBusNamePrefix + std::to_string(getpid());
  State state = State::kIdle;
  GMainContext* context = nullptr;  // the user-interface thread's, at Publish
  GDBusConnection* connection = nullptr;
  gulong closedHandler = 0;
  guint filter = 0;
  GDBusNodeInfo* introspection = nullptr;
  HWND dialog = nullptr;  // the window offered, or about to be once connected
  guint registration = 0;
  bool nameAsked = false;
  GSource* connectWait = nullptr;  // says once that connecting takes long
  CallBounds bounds;
  RequestQueue queue{*this};
  Callers callers{owner, [this] { ScheduleTurn(); }, [this](const std::string& sender) { return queue.Holds(sender); }};

  // Shared with GDBus's thread: the connection calls are taken from (null while
  // none is); under intakeLock, the calls taken in since the last turn and the
  // pending turn. GDBus's thread takes the lock only for a call it keeps: the
  // refusals of a flood (over a bound) touch nothing the window's thread waits
  // for, so the flood cannot keep it from the lock.
  std::atomic<GDBusConnection*> intake{nullptr};
  std::mutex intakeLock;
  std::deque<Request> inbox;
  GSource* drain = nullptr;

  // The flushes at a window's end complete in a context of their own, kept for
  // the process: one the daemon never took can still complete there later.
  GMainContext* flushContext = nullptr;
  unsigned flushes = 0;  // the last flush asked for
  unsigned flushed = 0;  // the last one done (they complete in order)

  // ---- RequestQueue::Host
  RequestQueue::Judgement Judge(const std::string& sender) override { return callers.Judge(sender); }
  void AskAgain(const std::string& sender) override { callers.AskAgain(sender); }
  void Answer(const Call& call, const std::string* text) override {
    Send(connection, call, nullptr, text != nullptr ? *text : std::string(), text != nullptr);
    bounds.Release(call.sender);
  }
  void Refuse(const Call& call, const char* error, const std::string& message) override {
    Send(connection, call, error, message, true);
    bounds.Release(call.sender);
  }
  bool Serve(Request& request) override;

  void GiveUp(const std::string& why);
  void TakeIn(GDBusConnection* from, GDBusMessage* message);
  void ScheduleTurnLocked();
  void ScheduleTurn() {
    std::lock_guard<std::mutex> hold(intakeLock);
    ScheduleTurnLocked();
  }
  void OnTurn();
  void CloseIntake();
  void DropQueue();
  void FlushBriefly(GDBusConnection* from);
  void Disconnect(bool flush);
  void Register();
  void Connect();
  void StopConnectWait();
};

namespace {

using Service = WindowBus::Service;
using Verdict = RequestQueue::Judgement::Verdict;

extern "C" {

struct UserQuestion {
  Service* service;
  std::string sender;
};

gboolean OnTurnDue(gpointer data) {
  static_cast<Service*>(data)->OnTurn();
  return G_SOURCE_REMOVE;
}

// On GDBus's thread: the window's calls are taken off here, all others go on.
GDBusMessage* OnIncoming(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_path(message), kObjectPath) != 0 ||
      g_strcmp0(g_dbus_message_get_interface(message), kInterface) != 0) {
    return message;
  }
  static_cast<Service*>(data)->TakeIn(connection, message);
  g_object_unref(message);
  return nullptr;
}

// Only reached by a call the filter did not take (it came as the window ended).
void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer) {
  g_dbus_method_invocation_return_dbus_error(invocation, kUnknownObject, kClosed);
}

const GDBusInterfaceVTable kVTable = {OnMethodCall, nullptr, nullptr, {nullptr}};

void OnNameOwnerProcess(GObject* source, GAsyncResult* result, gpointer data) {
  auto* question = static_cast<UserQuestion*>(data);  // sender: the name's owner
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  Service& service = *question->service;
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
                 service.name.c_str(), question->sender.c_str(), process.c_str(),
                 g_dbus_connection_get_unique_name(service.connection));
  }
  if (reply != nullptr) g_variant_unref(reply);
  delete question;
}

void OnNameOwner(GObject* source, GAsyncResult* result, gpointer data) {
  Service& service = *static_cast<Service*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (G_DBUS_CONNECTION(source) == service.connection) {
    const char* owner = "another connection";
    if (reply != nullptr) g_variant_get(reply, "(&s)", &owner);
    g_dbus_connection_call(service.connection, kBusDaemon, kBusDaemonPath, kBusDaemon, "GetConnectionUnixProcessID",
                           g_variant_new("(s)", reply != nullptr ? owner : service.name.c_str()),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnNameOwnerProcess,
                           new UserQuestion{&service, owner});
  }
  if (reply != nullptr) g_variant_unref(reply);
}

void OnNameRequested(GObject* source, GAsyncResult* result, gpointer data) {
  Service& service = *static_cast<Service*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (G_DBUS_CONNECTION(source) == service.connection) {
    guint32 answer = 0;
    if (reply != nullptr) g_variant_get(reply, "(u)", &answer);
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
      // The name is the window's.
    } else if (reply != nullptr) {
      service.nameAsked = false;
      g_dbus_connection_call(service.connection, kBusDaemon, kBusDaemonPath, kBusDaemon, "GetNameOwner",
                             g_variant_new("(s)", service.name.c_str()), G_VARIANT_TYPE("(s)"),
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnNameOwner, &service);
    } else {
      service.nameAsked = false;
      std::fprintf(stderr, "velmora: the bus did not give the name %s (%s); the window's controls are at %s\n",
                   service.name.c_str(), error->message, g_dbus_connection_get_unique_name(service.connection));
    }
  }
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
}

struct FlushDone {
  Service* service;
  unsigned flush;
};

void OnFlushed(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<FlushDone*>(data);
  g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
  done->service->flushed = std::max(done->service->flushed, done->flush);
  delete done;
}

gboolean OnFlushWaitOver(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

void OnClosed(GDBusConnection* connection, gboolean, GError*, gpointer data) {
  Service& service = *static_cast<Service*>(data);
  if (connection != service.connection) return;
  service.GiveUp("the session bus closed the connection");
  service.CloseIntake();
  service.DropQueue();
  service.Disconnect(/*flush=*/false);
}

gboolean OnConnectSlow(gpointer data) {
  Service& service = *static_cast<Service*>(data);
  g_source_unref(service.connectWait);
  service.connectWait = nullptr;
  if (service.state == State::kConnecting && service.dialog != nullptr) {
    std::fprintf(stderr,
                 "velmora: the session bus has not answered within %u ms: the window's controls are not reachable "
                 "from other programs until it does\n",
                 kConnectWaitMs);
  }
  return G_SOURCE_REMOVE;
}

void OnConnected(GObject*, GAsyncResult* result, gpointer data) {
  Service& service = *static_cast<Service*>(data);
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
  service.StopConnectWait();
  if (connection == nullptr) {
    service.GiveUp(std::string("cannot connect to the session bus (") + error->message + ")");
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
  service.callers.Attach(connection);
  // A bus that goes away leaves the window running.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  service.closedHandler = g_signal_connect(connection, "closed", G_CALLBACK(OnClosed), &service);
  service.Register();
}

}  // extern "C"

}  // namespace

// Says once why the window is not on the bus; the window runs on regardless.
void Service::GiveUp(const std::string& why) {
  if (state == State::kUnreachable) return;
  state = State::kUnreachable;
  std::fprintf(stderr, "velmora: %s: the window's controls are not reachable from other programs\n", why.c_str());
}

// ---- Taking calls in (GDBus's thread)

void Service::TakeIn(GDBusConnection* from, GDBusMessage* message) {
  const char* sender = g_dbus_message_get_sender(message);
  Call call{sender != nullptr ? sender : "", g_dbus_message_get_serial(message),
            (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0};
  if (sender == nullptr) {
    Send(from, call, kAccessDenied, "the bus did not say who the caller is", true);
    return;
  }
  const char* method = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  auto takes = [body](const char* type) { return body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE(type)); };
  Request request;
  if (g_strcmp0(method, "SetControlText") == 0 && takes("(is)")) {
    request.kind = Request::Kind::kSetText;
    const char* text = nullptr;
    g_variant_get(body, "(i&s)", &request.id, &text);
    const std::size_t length = std::strlen(text);  // a bus string holds no NUL
    if (length > kMaxTextBytes) {
      Send(from, call, kErrorTextTooLong,
           "a text of " + std::to_string(length) + " bytes is longer than the " + std::to_string(kMaxTextBytes) +
               " a control takes",
           true);
      return;
    }
    request.text.assign(text, length);
  } else if (g_strcmp0(method, "GetControlText") == 0 && takes("(i)")) {
    request.kind = Request::Kind::kGetText;
    g_variant_get(body, "(i)", &request.id);
  } else if (g_strcmp0(method, "ClickButton") == 0 && takes("(i)")) {
    request.kind = Request::Kind::kClick;
    g_variant_get(body, "(i)", &request.id);
  } else if (g_strcmp0(method, "SetControlText") == 0 || g_strcmp0(method, "GetControlText") == 0 ||
             g_strcmp0(method, "ClickButton") == 0) {
    const char* signature = g_dbus_message_get_signature(message);
    Send(from, call, "org.freedesktop.DBus.Error.InvalidArgs",
         std::string("the arguments of ") + method + " are not (" + (signature != nullptr ? signature : "") + ")",
         true);
    return;
  } else {
    Send(from, call, "org.freedesktop.DBus.Error.UnknownMethod",
         std::string("no method ") + (method != nullptr ? method : "") + " in " + kInterface, true);
    return;
  }
  request.calls.push_back(call);

  if (from != intake.load(std::memory_order_acquire)) {
    Send(from, call, kUnknownObject, kClosed, true);
    return;
  }
  const CallBounds::Admission admission = bounds.Admit(call.sender);
  if (admission != CallBounds::Admission::kAdmitted) {
    Send(from, call, kErrorBusy, bounds.Refusal(admission), true);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(intakeLock);
    if (from == intake.load(std::memory_order_acquire)) {
      inbox.push_back(std::move(request));
      ScheduleTurnLocked();
      return;
    }
  }
  // The window closed its intake meanwhile.
  bounds.Release(call.sender);
  Send(from, call, kUnknownObject, kClosed, true);
}

// ---- Serving (the window's thread)

// After the sources of higher priority: the bus's dispatches (default), the
// window's input, timers and painting.
void Service::ScheduleTurnLocked() {
  if (drain != nullptr || context == nullptr) return;
  drain = g_idle_source_new();
  g_source_set_priority(drain, G_PRIORITY_LOW);
  g_source_set_callback(drain, OnTurnDue, this, nullptr);
  g_source_attach(drain, context);
}

void Service::OnTurn() {
  std::deque<Request> arrived;
  {
    std::lock_guard<std::mutex> hold(intakeLock);
    if (drain != nullptr) g_source_unref(drain);
    drain = nullptr;
    arrived.swap(inbox);
  }
  if (connection == nullptr) {  // closed meanwhile: nobody hears a reply now
    for (const Request& request : arrived) {
      for (const Call& call : request.calls) bounds.Release(call.sender);
    }
    return;
  }
  for (Request& request : arrived) queue.Add(std::move(request));
  RequestQueue::Budget budget;
  budget.requests = kRequestsPerTurn;
  budget.deadline = std::chrono::steady_clock::now() + kTurnTime;
  const bool more = queue.Turn(budget);
  std::lock_guard<std::mutex> hold(intakeLock);
  if (more || !inbox.empty()) ScheduleTurnLocked();
}

// Runs one request on the window; true when it clicked a button.
bool Service::Serve(Request& request) {
  auto refuseAll = [&](const char* error, const std::string& message) {
    for (const Call& call : request.calls) Refuse(call, error, message);
  };
  // A window that has ended takes nothing more, though its loop may not have
  // returned yet when calls queued behind the one that ended it come in.
  if (dialog == nullptr || registration == 0 || dialog->ended) {
    refuseAll(kUnknownObject, kClosed);
    return false;
  }
  HWND control = FindControl(dialog, request.id);
  if (control == nullptr) {
    refuseAll(kErrorUnknownControl, "the window has no control with id " + std::to_string(request.id));
    return false;
  }
  switch (request.kind) {
    case Request::Kind::kSetText:
      ::SendMessage(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(request.text.c_str()));
      for (const Call& call : request.calls) Answer(call, nullptr);
      return false;
    case Request::Kind::kGetText: {
      const auto length = static_cast<std::size_t>(::SendMessage(control, WM_GETTEXTLENGTH, 0, 0));
      std::vector<char> buffer(length + 1, '\0');
      ::SendMessage(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
      const std::string text(buffer.data());
      for (const Call& call : request.calls) Answer(call, &text);
      return false;
    }
    case Request::Kind::kClick:
      if (!afx::SameClass(control->className, "BUTTON") || (control->style & BS_TYPEMASK) == BS_GROUPBOX) {
        refuseAll(kErrorNotAButton, ControlName(control) + " is not a button");
        return false;
      }
      if (!control->enabled || !dialog->enabled) {
        refuseAll(kErrorDisabled, !control->enabled ? ControlName(control) + " is disabled"
                                                    : "the window is disabled while its About box is open");
        return false;
      }
      // The replies go out after the handler has returned, whatever it did (a
      // synchronisation, or the end of the window).
      ::SendMessage(control, BM_CLICK, 0, 0);
      for (const Call& call : request.calls) Answer(call, nullptr);
      return true;
  }
  return false;
}

// ---- The connection and the name

// No call is taken in any more; those taken in and not yet queued are refused.
void Service::CloseIntake() {
  std::deque<Request> arrived;
  GDBusConnection* from = nullptr;
  {
    std::lock_guard<std::mutex> hold(intakeLock);
    from = intake.exchange(nullptr, std::memory_order_acq_rel);
    arrived.swap(inbox);
    if (drain != nullptr) {
      g_source_destroy(drain);
      g_source_unref(drain);
      drain = nullptr;
    }
  }
  for (const Request& request : arrived) {
    for (const Call& call : request.calls) {
      Send(from, call, kUnknownObject, kClosed, true);
      bounds.Release(call.sender);
    }
  }
}

void Service::DropQueue() { queue.DropAll(kUnknownObject, kClosed); }

// Waits at most kFlushWaitMs for what the connection has queued (the replies
// already given) to be written. Only the flush's own context runs meanwhile.
void Service::FlushBriefly(GDBusConnection* from) {
  if (flushContext == nullptr) flushContext = g_main_context_new();
  while (g_main_context_iteration(flushContext, FALSE)) {
  }
  g_main_context_push_thread_default(flushContext);
  const unsigned flush = ++flushes;
  g_dbus_connection_flush(from, nullptr, OnFlushed, new FlushDone{this, flush});
  g_main_context_pop_thread_default(flushContext);
  bool over = false;
  GSource* timeout = g_timeout_source_new(kFlushWaitMs);
  g_source_set_callback(timeout, OnFlushWaitOver, &over, nullptr);
  g_source_attach(timeout, flushContext);
  while (flushed < flush && !over) g_main_context_iteration(flushContext, TRUE);
  g_source_destroy(timeout);
  g_source_unref(timeout);
}

// Ends this process's side of the connection: nothing waits for the daemon.
void Service::Disconnect(bool flush) {
  GDBusConnection* const from = connection;
  if (registration != 0) g_dbus_connection_unregister_object(from, registration);
  registration = 0;
  if (filter != 0) g_dbus_connection_remove_filter(from, filter);
  filter = 0;
  if (nameAsked) {
    // No answer is awaited; the daemon also frees the name when the connection ends.
    g_dbus_connection_call(from, kBusDaemon, kBusDaemonPath, kBusDaemon, "ReleaseName",
                           g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
    nameAsked = false;
  }
  callers.Detach();
  if (flush) FlushBriefly(from);
  g_signal_handler_disconnect(from, closedHandler);
  closedHandler = 0;
  connection = nullptr;
  g_dbus_connection_close(from, nullptr, nullptr, nullptr);
  g_object_unref(from);
}

void Service::Register() {
  if (dialog == nullptr || connection == nullptr || registration != 0) return;
  // Calls are taken in from before the object exists: none can slip past the
  // filter to GDBus's own dispatch.
  intake.store(connection, std::memory_order_release);
  filter = g_dbus_connection_add_filter(connection, OnIncoming, this, nullptr);
  GError* error = nullptr;
  registration = g_dbus_connection_register_object(connection, kObjectPath, introspection->interfaces[0], &kVTable,
                                                   nullptr, nullptr, &error);
  if (registration == 0) {
    GiveUp(std::string("cannot offer the window on the session bus (") + error->message + ")");
    g_error_free(error);
    CloseIntake();
    return;
  }
  state = State::kReachable;
  // The object exists before the name does, so whoever sees the name can call.
  nameAsked = true;
  g_dbus_connection_call(connection, kBusDaemon, kBusDaemonPath, kBusDaemon, "RequestName",
                         g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnNameRequested, this);
}

void Service::StopConnectWait() {
  if (connectWait == nullptr) return;
  g_source_destroy(connectWait);
  g_source_unref(connectWait);
  connectWait = nullptr;
}

void Service::Connect() {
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
  if (introspection == nullptr) {
    GError* error = nullptr;
    introspection = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (introspection == nullptr) {  // the text above is fixed; this is a build fault
      GiveUp(error->message);
      g_error_free(error);
      return;
    }
  }
  state = State::kConnecting;
  connectWait = g_timeout_source_new(kConnectWaitMs);
  g_source_set_callback(connectWait, OnConnectSlow, this, nullptr);
  g_source_attach(connectWait, context);
  g_dbus_connection_new_for_address(
      local.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, OnConnected, this);
}

WindowBus& WindowBus::Open(const Options& options) {
  // Never destroyed: GDBus may still call back while the process's static
  // objects are destroyed at its exit.
  return *new WindowBus(new Service(options));
}

void WindowBus::Publish(HWND dialog) {
  Service& service = *service_;
  if (dialog == nullptr || service.dialog != nullptr) return;
  service.dialog = dialog;
  if (service.context != nullptr) g_main_context_unref(service.context);
  service.context = g_main_context_ref_thread_default();
  if (service.state == State::kIdle) service.Connect();
  // else connecting (OnConnected registers it) or unreachable
}

void WindowBus::Withdraw(HWND dialog) {
  Service& service = *service_;
  if (dialog == nullptr || service.dialog != dialog) return;
  service.dialog = nullptr;
  service.StopConnectWait();
  service.CloseIntake();
  service.DropQueue();
  if (service.connection == nullptr) return;  // not connected (yet, or at all)
  service.Disconnect(/*flush=*/true);
  if (service.state != State::kUnreachable) service.state = State::kIdle;
}

const char* WindowBus::Name() const { return service_->name.c_str(); }

const char* WindowBus::UniqueName() const {
  return service_->connection != nullptr ? g_dbus_connection_get_unique_name(service_->connection) : nullptr;
}

std::size_t WindowBus::Waiting() const { return service_->bounds.Waiting(); }

}  // namespace afx::bus
