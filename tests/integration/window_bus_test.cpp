// The main window's controls over a private session bus (GTestDBus starts a
// dbus-daemon of its own for the test program; the tests of a daemon that stops
// answering start one of their own), on the headless backend: the bus side the
// program's GTK backend offers, called by client connections of the test as
// other programs would call it. The synchronise button asks a simulated server.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Velmora.h"
#include "VelmoraDlg.h"
#include "afx/backend.h"
#include "capture.h"
#include "headless_backend.h"
#include "layer/capabilities.h"
#include "layer/clock.h"
#include "layer/sockets.h"
#include "simulated_capabilities.h"
#include "simulated_clock.h"
#include "simulated_sockets.h"
#include "window_bus.h"

using namespace std::chrono_literals;

namespace {

GTestDBus* g_bus = nullptr;
GDBusConnection* g_client = nullptr;  // the caller: on GTestDBus's bus, unless a test changes it

// The bus side of the window, as the program's main makes it: serving this
// process's own user.
afx::bus::WindowBus& OwnUsersBus() {
  static afx::bus::WindowBus& bus = afx::bus::WindowBus::Open();
  return bus;
}
// One that serves another user: a test's stand-in for another user of the machine.
afx::bus::WindowBus& OtherUsersBus() {
  static afx::bus::WindowBus& bus = afx::bus::WindowBus::Open({geteuid() + 1});
  return bus;
}
afx::bus::WindowBus* g_window = &OwnUsersBus();  // the one the window runs on now

// Runs the thread's main context (where the window's calls are served) until
// done() or five seconds have passed.
bool RunUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
  }
  return true;
}

struct Reply {
  bool ok = false;
  std::string text;        // GetControlText's result
  std::string errorName;   // the D-Bus error's name when !ok
  std::string message;     // and its message
};

extern "C" void OnReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* reply = static_cast<std::pair<bool, Reply>*>(data);
  GError* error = nullptr;
  GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (value != nullptr) {
    reply->second.ok = true;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("(s)"))) {
      const char* text = nullptr;
      g_variant_get(value, "(&s)", &text);
      reply->second.text = text;
    }
    g_variant_unref(value);
  } else {
    gchar* name = g_dbus_error_get_remote_error(error);
    reply->second.errorName = name != nullptr ? name : "";
    g_free(name);
    g_dbus_error_strip_remote_error(error);
    reply->second.message = error->message;
    g_error_free(error);
  }
  reply->first = true;
}

GDBusConnection* Connect(const char* address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_NE(connection, nullptr) << error->message;
  if (error != nullptr) g_error_free(error);
  return connection;
}

// Calls sent at once without waiting; their replies come into the list.
class Pending {
 public:
  void Send(GDBusConnection* from, const char* method, GVariant* parameters) {
    replies_.emplace_back(false, Reply{});
    g_dbus_connection_call(from, g_window->Name(), afx::bus::kObjectPath, afx::bus::kInterface, method,
                           parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, OnReply, &replies_.back());
  }
  bool AllIn() const {
    return std::all_of(replies_.begin(), replies_.end(), [](const auto& reply) { return reply.first; });
  }
  std::size_t Count() const { return replies_.size(); }
  std::size_t In() const {
    return std::count_if(replies_.begin(), replies_.end(), [](const auto& reply) { return reply.first; });
  }
  const Reply& operator[](std::size_t i) const { return replies_[i].second; }

 private:
  std::deque<std::pair<bool, Reply>> replies_;  // a deque: the addresses stay
};

// One call of the window's interface, as another program makes it.
Reply Call(const char* method, GVariant* parameters) {
  std::pair<bool, Reply> reply{false, {}};
  g_dbus_connection_call(g_client, g_window->Name(), afx::bus::kObjectPath, afx::bus::kInterface, method,
                         parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 4000, nullptr, OnReply, &reply);
  EXPECT_TRUE(RunUntil([&] { return reply.first; })) << method << ": no reply";
  return reply.second;
}

Reply Get(int id) { return Call("GetControlText", g_variant_new("(i)", id)); }
Reply Set(int id, const char* text) { return Call("SetControlText", g_variant_new("(is)", id, text)); }
Reply Click(int id) { return Call("ClickButton", g_variant_new("(i)", id)); }

// The caller's question to the bus daemon about NAME; empty when it has no answer.
std::string AskDaemon(const char* method, const char* name, const char* type) {
  GVariant* value = g_dbus_connection_call_sync(g_client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, g_variant_new("(s)", name),
                                                G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (value == nullptr) return "";
  GVariant* child = g_variant_get_child_value(value, 0);
  std::string answer = g_variant_is_of_type(child, G_VARIANT_TYPE_STRING) ? g_variant_get_string(child, nullptr)
                                                                           : std::to_string(g_variant_get_uint32(child));
  g_variant_unref(child);
  g_variant_unref(value);
  return answer;
}

// The window's name is held by the window's connection. (A program elsewhere
// checks that its owner's process is the window's; here they are one process.)
bool WindowHoldsItsName() {
  const char* window = g_window->UniqueName();
  return window != nullptr && AskDaemon("GetNameOwner", g_window->Name(), "(s)") == window;
}

// Waits, without running the window's loop, until what(): GDBus's own thread
// takes the window's calls in (WindowBus::Waiting counts them), and the bus
// daemon answers on the client's connection.
bool WaitWithoutServing(const std::function<bool()>& what) {
  for (const auto end = std::chrono::steady_clock::now() + 5s; !what();) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_usleep(1000);
  }
  return true;
}

// A session bus of the test's own, whose daemon the test can stop (SIGSTOP) and
// let go on.
class OwnBus {
 public:
  OwnBus() {
    gchar* directory = g_dir_make_tmp("velmora-bus-XXXXXX", nullptr);
    directory_ = directory != nullptr ? directory : "";
    g_free(directory);
    const std::string listen = "--address=unix:path=" + directory_ + "/bus";
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", listen.c_str(), "--print-address=1", nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                  nullptr, &pid_, nullptr, &out, nullptr, &error)) {
      ADD_FAILURE() << "dbus-daemon: " << error->message;
      g_error_free(error);
      return;
    }
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') address_ += c;
    close(out);
  }
  ~OwnBus() {
    if (pid_ > 0) {
      kill(pid_, SIGCONT);
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::remove((directory_ + "/bus").c_str());
    rmdir(directory_.c_str());
  }
  const char* Address() const { return address_.c_str(); }
  void Stop() { kill(pid_, SIGSTOP); }
  void Continue() { kill(pid_, SIGCONT); }

 private:
  std::string directory_;
  std::string address_;
  GPid pid_ = 0;
};

bool NameHasOwner() {
  GVariant* value = g_dbus_connection_call_sync(g_client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", g_window->Name()), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (value != nullptr) {
    g_variant_get(value, "(b)", &owned);
    g_variant_unref(value);
  }
  return owned != FALSE;
}

// Every control's text, in template order.
std::vector<std::string> Texts(HWND dialog) {
  std::vector<std::string> texts;
  for (const auto& child : dialog->children) texts.push_back(child->text);
  return texts;
}

class WindowBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(g_bus);  // sets DBUS_SESSION_BUS_ADDRESS for this process
    GError* error = nullptr;
    g_client = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(g_bus),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(g_client, nullptr) << error->message;
  }
  static void TearDownTestSuite() {
    if (g_client != nullptr) g_object_unref(g_client);
    g_client = nullptr;
    // The window's connection ends with the bus; it says so once and that is all.
    g_test_dbus_down(g_bus);
    g_object_unref(g_bus);
    g_bus = nullptr;
  }

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    previousClock_ = layer::InstallClock(&clock_);
    previousCapabilities_ = layer::InstallCapabilities(&capabilities_);
    backend_.UseClock([this](std::chrono::nanoseconds d) { clock_.Advance(d); });
    afx::SetResourceTable(&g_moduleResources);
    // The blank address field's 0.0.0.0 reaches this server; silent unless a test
    // says otherwise.
    sockets_.AddPeer(123, [this](const testing_support::SimulatedSockets::Datagram&) {
      if (onRequest_) onRequest_();
      return std::vector<testing_support::SimulatedSockets::Datagram>{};
    });
  }
  void TearDown() override {
    g_window = &OwnUsersBus();
    layer::InstallCapabilities(previousCapabilities_);
    layer::InstallClock(previousClock_);
  }

  // Runs the main window; while its loop runs it is on the bus and body(dialog)
  // calls it. The window ends afterwards unless body ended it. Returns DoModal's result.
  int RunWindow(const std::function<void(HWND)>& body) {
    CVelmoraDlg dlg;
    backend_.OnModalLoop([&](HWND dialog) {
      if (dialog->owner != nullptr) {
        if (aboutBody_) aboutBody_(dialog);
        return;
      }
      EXPECT_TRUE(RunUntil(WindowHoldsItsName)) << "the window did not become reachable";
      backend_.Advance(600ms);  // the first clock tick
      body(dialog);
      if (!dialog->ended) dlg.EndDialog(IDCANCEL);
    });
    // As the program's main wires it.
    afx::bus::MainWindowOffer offer(*g_window);
    afx::ModalLoopObserver* const previous = afx::SetModalLoopObserver(&offer);
    afx::headless::ScopedBackend scoped(backend_);
    layer::ScopedSockets sockets(sockets_);
    const int result = dlg.DoModal();
    backend_.OnModalLoop(nullptr);
    afx::SetModalLoopObserver(previous);
    return result;
  }

  testing_support::SimulatedClock clock_{layer::WallTime(1'709'629'447s)};  // 2024-03-05 09:04:07 UTC
  testing_support::SimulatedCapabilities capabilities_{/*permitted=*/true, /*effective=*/false};
  testing_support::SimulatedSockets sockets_{&clock_};
  std::function<void()> onRequest_;  // runs while the synchronisation waits for the server
  testing_support::TraceCapture traces_;  // the synchronisations' timeouts
  afx::headless::HeadlessBackend backend_;
  std::function<void(HWND)> aboutBody_;
  layer::Clock* previousClock_ = nullptr;
  layer::Capabilities* previousCapabilities_ = nullptr;
};

TEST_F(WindowBus, OnePerProcessNameWhileTheWindowRuns) {
  EXPECT_EQ(std::string(g_window->Name()), "org.tarvesk.Velmora.instance" + std::to_string(getpid()));
  RunWindow([](HWND) { EXPECT_TRUE(NameHasOwner()); });
  // Released once the window is gone (the bus tells the client after a moment).
  EXPECT_TRUE(RunUntil([] { return !NameHasOwner(); }));
}

TEST_F(WindowBus, TextsGoThroughTheWindowsOwnTextRules) {
  RunWindow([](HWND dialog) {
    EXPECT_EQ(Get(IDC_CLOCK).text, "2024-03-05 09:04:07");
    const struct {
      int id;
      const char* set;
      const char* read;  // what the control then holds
    } cases[] = {
        {IDC_OFFSET, "2500.000 ms\n", "2500.000 ms\n"},
        {IDC_SYNCED_TIME, "", ""},
        {IDC_SYNC, "对时 now", "对时 now"},
        // The address field reads one to four dotted numbers; anything else leaves it blank.
        {IDC_SERVER_ADDRESS, "127.0.0.2", "127.0.0.2"},
        {IDC_SERVER_ADDRESS, "127.1", "127.1.0.0"},
        {IDC_SERVER_ADDRESS, "127.300.0.3", "127.255.0.3"},
        {IDC_SERVER_ADDRESS, "time.example", "0.0.0.0"},
        {IDC_SERVER_ADDRESS, "127.0.0.4.5", "0.0.0.0"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.id) + " <- '" + c.set + "'");
      const Reply set = Set(c.id, c.set);
      EXPECT_TRUE(set.ok) << set.errorName << ": " << set.message;
      EXPECT_EQ(Get(c.id).text, c.read);
      // What the program itself reads (the address the synchronisation asks).
      CString seen;
      CWnd::FromHandle(dialog)->GetDlgItemText(c.id, seen);
      EXPECT_STREQ(static_cast<LPCTSTR>(seen), c.read);
    }
  });
}

TEST_F(WindowBus, ClickIsTheButtonsNotificationThroughTheMessageMap) {
  bool replied = false;
  const int result = RunWindow([&](HWND dialog) {
    const Reply click = Click(IDC_EXIT);  // OnExitButton: the window ends with OK
    replied = click.ok;
    EXPECT_TRUE(dialog->ended);
    // Calls after the end, before the window is gone, find no window.
    const Reply late = Click(IDC_SYNC);
    EXPECT_EQ(late.errorName, "org.freedesktop.DBus.Error.UnknownObject");
    EXPECT_EQ(late.message, "the window has closed");
  });
  EXPECT_TRUE(replied);
  EXPECT_EQ(result, IDOK);
}

TEST_F(WindowBus, UnknownIdsAndClicksOnOtherControlsFailAndChangeNothing) {
  RunWindow([](HWND dialog) {
    Set(IDC_SERVER_ADDRESS, "127.0.0.2");
    const std::vector<std::string> before = Texts(dialog);
    const char* const unknown = afx::bus::kErrorUnknownControl;
    const char* const notButton = afx::bus::kErrorNotAButton;
    const struct {
      const char* method;
      int id;
      const char* error;
      const char* says;  // a part of the message
    } cases[] = {
        {"GetControlText", 4242, unknown, "no control with id 4242"},
        {"SetControlText", 4242, unknown, "no control with id 4242"},
        {"ClickButton", 4242, unknown, "no control with id 4242"},
        {"ClickButton", IDD_MAIN, unknown, "no control with id 102"},  // the window itself is no control
        {"ClickButton", IDC_OFFSET, notButton, "control 1005 (STATIC) is not a button"},
        {"ClickButton", IDC_SYNCED_TIME, notButton, "control 1003 (STATIC) is not a button"},
        {"ClickButton", IDC_CLOCK, notButton, "control 1002 (STATIC) is not a button"},
        {"ClickButton", IDC_SERVER_ADDRESS, notButton, "control 1009 (SysIPAddress32) is not a button"},
        {"ClickButton", IDC_STATIC, notButton, "is not a button"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.id));
      GVariant* parameters = std::string(c.method) == "SetControlText" ? g_variant_new("(is)", c.id, "x")
                                                                       : g_variant_new("(i)", c.id);
      const Reply reply = Call(c.method, parameters);
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.errorName, c.error);
      EXPECT_NE(reply.message.find(c.says), std::string::npos) << reply.message;
    }
    EXPECT_EQ(Texts(dialog), before);
    EXPECT_FALSE(dialog->ended);
  });
}

TEST_F(WindowBus, WhileTheAboutBoxRunsTextsAreServedAndClicksRefused) {
  aboutBody_ = [](HWND about) {
    HWND main = about->owner;
    const Reply click = Click(IDC_EXIT);
    EXPECT_EQ(click.errorName, afx::bus::kErrorDisabled);
    EXPECT_NE(click.message.find("About box"), std::string::npos) << click.message;
    EXPECT_FALSE(main->ended);
    EXPECT_EQ(Get(IDC_CLOCK).text, "2024-03-05 09:04:07");
    CWnd::FromHandle(about)->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  RunWindow([](HWND dialog) {
    ::SendMessage(dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    // The About box has closed: the window takes clicks again.
    EXPECT_TRUE(Click(IDC_EXIT).ok);
    EXPECT_TRUE(dialog->ended);
  });
}

TEST_F(WindowBus, CallerOfAnotherUserIsRefusedByTheHandler) {
  // The bus lets only its own user connect, so no caller of another user reaches
  // the window through it; as far as the handler can tell, this one does: the
  // window's owner is now another user than the one the bus reports for the client.
  const unsigned other = geteuid() + 1;
  g_window = &OtherUsersBus();
  RunWindow([other](HWND dialog) {
    const std::vector<std::string> before = Texts(dialog);
    const Reply replies[] = {Set(IDC_SERVER_ADDRESS, "127.0.0.2"), Get(IDC_CLOCK), Click(IDC_EXIT),
                             Click(4242)};
    for (const Reply& reply : replies) {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.errorName, "org.freedesktop.DBus.Error.AccessDenied");
      EXPECT_EQ(reply.message, "only user " + std::to_string(other) + " may use this window's controls, not user " +
                                   std::to_string(geteuid()));
    }
    EXPECT_EQ(Texts(dialog), before);
    EXPECT_FALSE(dialog->ended);
  });
}

TEST_F(WindowBus, TextsLongerThanTheBoundAreRefusedAndChangeNothing) {
  RunWindow([](HWND dialog) {
    const std::string most(afx::bus::kMaxTextBytes, 'x');
    std::string wide;  // 3 bytes a character: the bound counts bytes
    while (wide.size() + 3 <= afx::bus::kMaxTextBytes) wide += "时";
    const struct {
      int id;
      std::string text;
      bool taken;
    } cases[] = {
        {IDC_OFFSET, most, true},
        {IDC_OFFSET, most + "x", false},
        {IDC_OFFSET, std::string(1 << 20, 'x'), false},
        {IDC_OFFSET, wide, true},
        {IDC_OFFSET, wide + "时", false},
        {IDC_SYNC, most + "x", false},  // a button's label
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.id) + " <- " + std::to_string(c.text.size()) + " bytes");
      Set(c.id, "before");
      const std::vector<std::string> before = Texts(dialog);
      const Reply set = Set(c.id, c.text.c_str());
      if (c.taken) {
        EXPECT_TRUE(set.ok) << set.errorName << ": " << set.message;
        EXPECT_EQ(Get(c.id).text, c.text);
      } else {
        EXPECT_EQ(set.errorName, afx::bus::kErrorTextTooLong);
        EXPECT_EQ(set.message, "a text of " + std::to_string(c.text.size()) + " bytes is longer than the 4096 a "
                               "control takes");
        EXPECT_EQ(Texts(dialog), before);
      }
    }
  });
}

TEST_F(WindowBus, ClicksOnAButtonWhoseClickRunsOrWaitsAreThatClick) {
  using Sent = std::vector<std::pair<const char*, GVariant* (*)()>>;
  auto click = [] { return g_variant_new("(i)", IDC_SYNC); };
  auto read = [] { return g_variant_new("(i)", IDC_CLOCK); };
  auto set = [] { return g_variant_new("(is)", IDC_SERVER_ADDRESS, "127.0.0.2"); };
  const std::pair<const char*, GVariant* (*)()> Click{"ClickButton", click}, Read{"GetControlText", read},
      SetAddress{"SetControlText", set};
  const struct {
    const char* name;
    Sent atOnce;  // sent together before the window takes any
    Sent during;  // sent while the first synchronisation waits for the server
    std::size_t requests;
  } cases[] = {
      {"six at once", {Click, Click, Click, Click, Click, Click}, {}, 1},
      {"three while it runs", {Click}, {Click, Click, Click}, 1},
      {"a read between", {Click}, {Read, Click}, 1},
      {"a text set between, while it runs", {Click}, {SetAddress, Click}, 2},
      {"a text set between, waiting", {Click, SetAddress, Click}, {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t sentBefore = sockets_.SentCount();
    Pending calls;
    bool first = true;
    onRequest_ = [&] {
      if (!first) return;
      first = false;
      for (const auto& [method, parameters] : c.during) calls.Send(g_client, method, parameters());
      // They reach the window while it is busy: none is answered before the
      // first click's handler has returned.
      EXPECT_TRUE(WaitWithoutServing([&] { return g_window->Waiting() == c.atOnce.size() + c.during.size(); }));
    };
    RunWindow([&](HWND) {
      for (const auto& [method, parameters] : c.atOnce) calls.Send(g_client, method, parameters());
      EXPECT_TRUE(RunUntil([&] { return calls.Count() == c.atOnce.size() + c.during.size() && calls.AllIn(); }));
    });
    onRequest_ = nullptr;
    for (std::size_t i = 0; i < calls.Count(); ++i) EXPECT_TRUE(calls[i].ok) << i << ": " << calls[i].errorName;
    EXPECT_EQ(sockets_.SentCount() - sentBefore, c.requests);
  }
}

TEST_F(WindowBus, NothingIsRunForACallerThatHasLeft) {
  Pending leftBehind;  // the calls of the program that leaves: none is answered to it
  auto leave = [&leftBehind](std::size_t clicks) {
    // Another program: its calls, and then it is gone, without waiting for replies.
    GDBusConnection* other = Connect(g_test_dbus_get_bus_address(g_bus));
    const std::string name = g_dbus_connection_get_unique_name(other);
    const std::size_t before = g_window->Waiting();
    Pending& ignored = leftBehind;
    ignored.Send(other, "SetControlText", g_variant_new("(is)", IDC_SERVER_ADDRESS, "127.0.0.9"));
    for (std::size_t i = 0; i < clicks; ++i) ignored.Send(other, "ClickButton", g_variant_new("(i)", IDC_SYNC));
    g_dbus_connection_flush_sync(other, nullptr, nullptr);
    // The calls have reached the window before the caller leaves.
    EXPECT_TRUE(WaitWithoutServing([&] { return g_window->Waiting() == before + clicks + 1; }));
    g_dbus_connection_close_sync(other, nullptr, nullptr);
    g_object_unref(other);
    // The bus has seen it leave (NameOwnerChanged): whatever the window asks
    // about it now, the bus says it is gone.
    EXPECT_TRUE(WaitWithoutServing([&] { return AskDaemon("GetNameOwner", name.c_str(), "(s)").empty(); }));
  };
  const struct {
    const char* name;
    bool whileRunning;  // it leaves while a synchronisation of ours runs
    std::size_t requests;
  } cases[] = {
      {"left before its turn", false, 0},
      {"left while a synchronisation ran", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t sentBefore = sockets_.SentCount();
    onRequest_ = [&] {
      onRequest_ = nullptr;
      leave(6);
    };
    RunWindow([&](HWND dialog) {
      Set(IDC_SERVER_ADDRESS, "127.0.0.2");
      if (c.whileRunning) {
        EXPECT_TRUE(Click(IDC_SYNC).ok);
      } else {
        onRequest_ = nullptr;
        leave(6);
      }
      EXPECT_TRUE(RunUntil([] { return g_window->Waiting() == 0; }));
      EXPECT_EQ(Get(IDC_SERVER_ADDRESS).text, "127.0.0.2");
      CString seen;
      CWnd::FromHandle(dialog)->GetDlgItemText(IDC_SERVER_ADDRESS, seen);
      EXPECT_STREQ(static_cast<LPCTSTR>(seen), "127.0.0.2");
    });
    onRequest_ = nullptr;
    EXPECT_EQ(sockets_.SentCount() - sentBefore, c.requests);
    EXPECT_TRUE(RunUntil([&] { return leftBehind.AllIn(); }));  // the closed connection's own failures
  }
}

// The daemon stops answering (SIGSTOP) with calls delivered to the window: one
// of a caller the window has not met, whose user it must still ask the bus, and
// as many reads of a long text as one caller may have waiting, whose replies the
// daemon no longer takes.
TEST_F(WindowBus, AStoppedDaemonHoldsNeitherTheWindowNorItsEnd) {
  OwnBus bus;
  const std::string previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address(), 1);
  GDBusConnection* const gtestClient = g_client;
  g_client = Connect(bus.Address());
  GDBusConnection* stranger = Connect(bus.Address());
  Pending calls;
  RunWindow([&](HWND dialog) {
    ASSERT_TRUE(Set(IDC_OFFSET, std::string(afx::bus::kMaxTextBytes, 'x').c_str()).ok);
    calls.Send(stranger, "GetControlText", g_variant_new("(i)", IDC_CLOCK));
    const std::size_t reads = afx::bus::kMaxWaitingPerCaller;
    for (std::size_t i = 0; i < reads; ++i) calls.Send(g_client, "GetControlText", g_variant_new("(i)", IDC_OFFSET));
    EXPECT_TRUE(WaitWithoutServing([&] { return g_window->Waiting() == reads + 1; }))
        << "the calls did not all reach the window before the daemon stopped";
    bus.Stop();

    // Every turn of the window's loop is short: none waits for the daemon.
    std::chrono::steady_clock::duration longest{};
    std::size_t mostWaiting = 0;
    for (const auto end = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < end;) {
      const auto start = std::chrono::steady_clock::now();
      const bool dispatched = g_main_context_iteration(nullptr, FALSE);
      longest = std::max(longest, std::chrono::steady_clock::now() - start);
      mostWaiting = std::max(mostWaiting, g_window->Waiting());
      if (!dispatched) g_usleep(1000);
    }
    EXPECT_EQ(mostWaiting, reads + 1);
    const auto longestMs = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    RecordProperty("longest_turn_ms", std::to_string(longestMs));
    EXPECT_LT(longest, 500ms) << longestMs << " ms";
    EXPECT_EQ(calls.In(), 0u);  // the daemon passes nothing on

    // Leaving the bus does not wait for it either.
    const auto start = std::chrono::steady_clock::now();
    g_window->Withdraw(dialog);
    const auto took = std::chrono::steady_clock::now() - start;
    RecordProperty("withdraw_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, 1s);
    bus.Continue();
  });
  g_object_unref(stranger);
  g_object_unref(g_client);
  g_client = gtestClient;
  setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (AfxGetApp() != &theApp) return 1;  // the one application object, linked in
  return RUN_ALL_TESTS();
}
