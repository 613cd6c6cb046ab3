// The whole synchronise command (the click on button 1000 until both labels are
// set) on the headless backend, beside a bare QueryServer to the same loopback
// server in the same run. Goal: the command's median at most 1.2 x the query's.
//
// The command asks port 123, so the program runs in a private network namespace
// (bench/run.sh sees to it). It steps a simulated clock, never the real one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Sntp.h"
#include "Velmora.h"
#include "VelmoraDlg.h"
#include "afx/backend.h"
#include "app_main.h"
#include "fake_sntp_server.h"
#include "headless_backend.h"
#include "layer/capabilities.h"
#include "layer/clock.h"
#include "layer/observers.h"
#include "query_loop.h"
#include "simulated_capabilities.h"
#include "simulated_clock.h"

using namespace std::chrono_literals;

namespace {

constexpr int kSntpPort = 123;

testing_support::FakeSntpServer& Responder() {
  static testing_support::FakeSntpServer server(testing_support::SntpScript::Normal(0.0), kSntpPort);
  return server;
}

// The program's world for the benchmarks: simulated clock, simulated clock right, headless
// windows, and traces kept off the terminal.
struct World {
  World() {
    layer::InstallClock(&clock);
    layer::InstallCapabilities(&capabilities);
    afx::SetBackend(&backend);
    afx::SetResourceTable(&g_moduleResources);
    layer::InstallTraceSink(&SilentTraces());
  }
  testing_support::SimulatedClock clock{layer::WallTime(1'709'629'447s)};  // 2024-03-05 09:04:07 UTC
  testing_support::SimulatedCapabilities capabilities{/*permitted=*/true, /*effective=*/false};
  afx::headless::HeadlessBackend backend;
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_QueryServer(benchmark::State& state) {
  TheWorld();
  Responder();
  TimeQueries(state, kSntpPort);
}

void BM_SyncCommand(benchmark::State& state) {
  World& world = TheWorld();
  Responder();
  CVelmoraDlg dlg;
  world.backend.OnModalLoop([&](HWND dialog) {
    dlg.SetDlgItemText(IDC_SERVER_ADDRESS, "127.0.0.1");
    HWND button = afx::FindControl(dialog, IDC_SYNC);
    HWND offset = afx::FindControl(dialog, IDC_OFFSET);
    HWND synced = afx::FindControl(dialog, IDC_SYNCED_TIME);
    for (auto _ : state) {
      offset->text.clear();
      synced->text.clear();
      afx::ClickButton(button);
      if (offset->text.empty() || synced->text.empty()) {
        state.SkipWithError("the command did not set both labels");
        break;
      }
    }
    dlg.EndDialog(IDOK);
  });
  dlg.DoModal();
  world.backend.OnModalLoop(nullptr);
}

VELMORA_PAIRED_BENCHMARK(BM_QueryServer);
VELMORA_PAIRED_BENCHMARK(BM_SyncCommand);

}  // namespace

int main(int argc, char** argv) {
  return RunWindowBenchmarks(
      argc, argv, {"BM_SyncCommand", "BM_QueryServer", "Synchronise command against the bare query", 1.2});
}
