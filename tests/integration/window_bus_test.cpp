// The main window's controls over a private session bus (GTestDBus starts a
// dbus-daemon of its own for the test program), on the headless backend: the
// bus side the program's GTK backend offers, called by a client connection of
// the test as another program would call it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "Velmora.h"
#include "VelmoraDlg.h"
#include "afx/backend.h"
#include "headless_backend.h"
#include "layer/capabilities.h"
#include "layer/clock.h"
#include "simulated_capabilities.h"
#include "simulated_clock.h"
#include "window_bus.h"

using namespace std::chrono_literals;

namespace {

GTestDBus* g_bus = nullptr;
GDBusConnection* g_client = nullptr;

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

// One call of the window's interface, as another program makes it.
Reply Call(const char* method, GVariant* parameters) {
  std::pair<bool, Reply> reply{false, {}};
  g_dbus_connection_call(g_client, afx::bus::BusName(), afx::bus::kObjectPath, afx::bus::kInterface, method,
                         parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 4000, nullptr, OnReply, &reply);
  EXPECT_TRUE(RunUntil([&] { return reply.first; })) << method << ": no reply";
  return reply.second;
}

Reply Get(int id) { return Call("GetControlText", g_variant_new("(i)", id)); }
Reply Set(int id, const char* text) { return Call("SetControlText", g_variant_new("(is)", id, text)); }
Reply Click(int id) { return Call("ClickButton", g_variant_new("(i)", id)); }

bool NameHasOwner() {
  GVariant* value = g_dbus_connection_call_sync(g_client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", afx::bus::BusName()), G_VARIANT_TYPE("(b)"),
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
  }
  void TearDown() override {
    afx::bus::SetOwnerUid(geteuid());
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
      afx::bus::Publish(dialog);
      EXPECT_TRUE(RunUntil([] { return afx::bus::CurrentState() == afx::bus::State::kReachable; }))
          << "the window did not become reachable";
      backend_.Advance(600ms);  // the first clock tick
      body(dialog);
      afx::bus::Withdraw(dialog);
      if (!dialog->ended) dlg.EndDialog(IDCANCEL);
    });
    afx::headless::ScopedBackend scoped(backend_);
    const int result = dlg.DoModal();
    backend_.OnModalLoop(nullptr);
    return result;
  }

  testing_support::SimulatedClock clock_{layer::WallTime(1'709'629'447s)};  // 2024-03-05 09:04:07 UTC
  testing_support::SimulatedCapabilities capabilities_{/*permitted=*/true, /*effective=*/false};
  afx::headless::HeadlessBackend backend_;
  std::function<void(HWND)> aboutBody_;
  layer::Clock* previousClock_ = nullptr;
  layer::Capabilities* previousCapabilities_ = nullptr;
};

TEST_F(WindowBus, OnePerProcessNameWhileTheWindowRuns) {
  EXPECT_EQ(std::string(afx::bus::BusName()), "org.tarvesk.Velmora.instance" + std::to_string(getpid()));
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
  afx::bus::SetOwnerUid(other);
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

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (AfxGetApp() != &theApp) return 1;  // the one application object, linked in
  return RUN_ALL_TESTS();
}
