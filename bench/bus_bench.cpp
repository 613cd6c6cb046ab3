// One call of the main window's bus interface (GetControlText of the clock label
// 1002) against a bare GDBus call to a trivial service that answers a string of
// the same length, in the same run, on a private bus (GTestDBus starts a
// dbus-daemon for the program). Goal: the window's median at most 1.5 x the bare call's.
//
// Each service runs on a thread of its own with its own main loop, as the window
// runs on its user-interface thread; the benchmark's thread is the client, with a
// connection of its own, as another program would be. The window is the program's
// main window on the headless backend, with the simulated clock.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "Velmora.h"
#include "VelmoraDlg.h"
#include "afx/backend.h"
#include "app_main.h"
#include "headless_backend.h"
#include "layer/capabilities.h"
#include "layer/clock.h"
#include "layer/observers.h"
#include "simulated_capabilities.h"
#include "simulated_clock.h"
#include "window_bus.h"

using namespace std::chrono_literals;

namespace {

constexpr char kTrivialName[] = "org.tarvesk.Bench.Trivial";
constexpr char kTrivialPath[] = "/org/tarvesk/Bench/Trivial";
constexpr char kTrivialInterface[] = "org.tarvesk.Bench.Trivial1";
constexpr char kTrivialXml[] =
    "<node><interface name='org.tarvesk.Bench.Trivial1'>"
    "<method name='Ping'><arg type='s' name='text' direction='out'/></method>"
    "</interface></node>";
constexpr char kClockText[] = "2024-03-05 09:04:07";  // what 1002 reads after the first tick

GDBusConnection* Connect(const char* address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    std::fprintf(stderr, "bus_bench: %s\n", error->message);
    std::exit(1);
  }
  return connection;
}

extern "C" void OnPing(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       GDBusMethodInvocation* invocation, gpointer) {
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", kClockText));
}

// A thread of its own that serves from a main loop of its own, which the body
// runs with Serve; the object's end quits that loop and joins the thread.
class LoopThread {
 public:
  template <typename Body>
  explicit LoopThread(Body body) : thread_([this, body] { body(*this); }) {}
  ~LoopThread() {
    while (loop_.load() == nullptr) std::this_thread::yield();
    g_main_loop_quit(loop_.load());
    thread_.join();
  }
  void Serve(GMainContext* context) {
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    loop_.store(loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  }

 private:
  std::atomic<GMainLoop*> loop_{nullptr};
  std::thread thread_;
};

// The floor: a registered object whose one method answers a constant, served
// from its thread's main loop like the window's.
class TrivialService {
 public:
  explicit TrivialService(const char* address) : address_(address) {}

 private:
  void Run(LoopThread& thread) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = Connect(address_.c_str());
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kTrivialXml, nullptr);
    static const GDBusInterfaceVTable vtable = {OnPing, nullptr, nullptr, {nullptr}};
    const guint id =
        g_dbus_connection_register_object(connection, kTrivialPath, info->interfaces[0], &vtable, nullptr, nullptr,
                                          nullptr);
    const guint owner = g_bus_own_name_on_connection(connection, kTrivialName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                                     nullptr, nullptr, nullptr, nullptr);
    thread.Serve(context);
    g_bus_unown_name(owner);
    g_dbus_connection_unregister_object(connection, id);
    g_dbus_node_info_unref(info);
    g_object_unref(connection);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string address_;
  LoopThread thread_{[this](LoopThread& thread) { Run(thread); }};  // last: ends first
};

afx::bus::WindowBus& WindowBus() {
  static afx::bus::WindowBus& bus = afx::bus::WindowBus::Open();
  return bus;
}

// The subject: the program's main window on its own user-interface thread, on
// the bus through the layer's bus side, as the program offers it.
class WindowService {
 private:
  void Run(LoopThread& thread) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    testing_support::SimulatedClock clock{layer::WallTime(1'709'629'447s)};  // 2024-03-05 09:04:07 UTC
    testing_support::SimulatedCapabilities capabilities{/*permitted=*/true, /*effective=*/false};
    afx::headless::HeadlessBackend backend;
    layer::InstallClock(&clock);
    layer::InstallCapabilities(&capabilities);
    backend.UseClock([&clock](std::chrono::nanoseconds d) { clock.Advance(d); });
    afx::SetBackend(&backend);
    afx::SetResourceTable(&g_moduleResources);
    layer::InstallTraceSink(&SilentTraces());
    // As the program's main wires it.
    afx::bus::MainWindowOffer offer(WindowBus());
    afx::SetModalLoopObserver(&offer);
    CVelmoraDlg dlg;
    backend.OnModalLoop([&](HWND) {
      backend.Advance(600ms);  // the first tick writes the clock label
      thread.Serve(context);
      dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    afx::SetModalLoopObserver(nullptr);
    afx::SetBackend(nullptr);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  LoopThread thread_{[this](LoopThread& thread) { Run(thread); }};
};

struct Bus {
  Bus() {
    test = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(test);  // and DBUS_SESSION_BUS_ADDRESS names it, for the window
    client = Connect(g_test_dbus_get_bus_address(test));
  }
  ~Bus() {
    g_object_unref(client);
    g_test_dbus_down(test);
    g_object_unref(test);
  }
  GTestDBus* test = nullptr;
  GDBusConnection* client = nullptr;
};

Bus& TheBus() {
  static Bus bus;
  return bus;
}

bool WaitForName(GDBusConnection* client, const char* name) {
  for (int i = 0; i < 500; ++i) {
    GVariant* reply = g_dbus_connection_call_sync(
        client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (owned) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Times one synchronous call per iteration; the reply must be the clock's text.
void TimeCalls(benchmark::State& state, const char* name, const char* path, const char* interface,
               const char* method, GVariant* parameters) {
  GDBusConnection* client = TheBus().client;
  if (!WaitForName(client, name)) {
    state.SkipWithError("the service's name did not appear on the bus");
    return;
  }
  if (parameters != nullptr) g_variant_ref_sink(parameters);
  for (auto _ : state) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(client, name, path, interface, method, parameters,
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
      state.SkipWithError(error->message);
      g_error_free(error);
      break;
    }
    const char* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    const bool right = std::string(text) == kClockText;
    g_variant_unref(reply);
    if (!right) {
      state.SkipWithError("the reply is not the clock's text");
      break;
    }
  }
  if (parameters != nullptr) g_variant_unref(parameters);
}

void BM_BarePing(benchmark::State& state) {
  TheBus();
  static TrivialService service(g_test_dbus_get_bus_address(TheBus().test));
  TimeCalls(state, kTrivialName, kTrivialPath, kTrivialInterface, "Ping", nullptr);
}

void BM_WindowReadClock(benchmark::State& state) {
  TheBus();
  static WindowService service;
  TimeCalls(state, WindowBus().Name(), afx::bus::kObjectPath, afx::bus::kInterface, "GetControlText",
            g_variant_new("(i)", IDC_CLOCK));
}

VELMORA_PAIRED_BENCHMARK(BM_BarePing);
VELMORA_PAIRED_BENCHMARK(BM_WindowReadClock);

}  // namespace

int main(int argc, char** argv) {
  return RunWindowBenchmarks(
      argc, argv, {"BM_WindowReadClock", "BM_BarePing", "Window call over the bus against a bare GDBus call", 1.5});
}
