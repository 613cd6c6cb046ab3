// The whole synchronise command (the click on button 1000 until both labels are
// set) on the headless backend, beside a bare QueryServer to the same loopback
// server in the same run. Goal: the command's median at most 1.2 x the query's.
//
// The command asks port 123, so the program runs in a private network namespace
// (bench/run.sh sees to it). It steps a fake clock, never the real one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "Sntp.h"
#include "Velmora.h"
#include "VelmoraDlg.h"
#include "afx/backend.h"
#include "fake_sntp_server.h"
#include "headless_backend.h"
#include "layer/capabilities.h"
#include "layer/clock.h"

using namespace std::chrono_literals;

namespace {

constexpr int kSntpPort = 123;

testing_support::FakeSntpServer& Responder() {
  static testing_support::FakeSntpServer server(testing_support::SntpScript::Normal(0.0), kSntpPort);
  return server;
}

// The program's world for the benchmarks: fake clock, fake clock right, headless
// windows, and traces kept off the terminal.
struct World {
  World() {
    layer::InstallClock(&clock);
    layer::InstallCapabilities(&capabilities);
    afx::SetBackend(&backend);
    afx::SetResourceTable(&g_moduleResources);
    layer::SetTraceSink([](std::string_view) {});
  }
  layer::FakeClock clock{layer::WallTime(1'709'629'447s)};  // 2024-03-05 09:04:07 UTC
  layer::FakeCapabilities capabilities{/*permitted=*/true, /*effective=*/false};
  afx::headless::HeadlessBackend backend;
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_QueryServer(benchmark::State& state) {
  TheWorld();
  Responder();
  WSADATA data;
  if (WSAStartup(0x0101, &data) != 0) state.SkipWithError("WSAStartup failed");
  for (auto _ : state) {
    CTimeServerClient client;
    SntpReply reply;
    if (!client.QueryServer("127.0.0.1", reply, kSntpPort)) {
      state.SkipWithError("QueryServer failed");
      break;
    }
    benchmark::DoNotOptimize(reply.localClockOffset);
  }
  WSACleanup();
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

constexpr int kRepetitions = 15;
BENCHMARK(BM_QueryServer)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_SyncCommand)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->UseRealTime();

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  if (AfxGetApp() != &theApp) return 1;  // the one application object, linked in
  // The two benchmarks' repetitions take turns, so a drift of the machine's speed
  // falls on both alike.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto query = reporter.medians.find("BM_QueryServer");
  const auto command = reporter.medians.find("BM_SyncCommand");
  if (query != reporter.medians.end() && command != reporter.medians.end() && query->second > 0) {
    const double ratio = command->second / query->second;
    std::printf("\nSynchronise command median %.1f us, QueryServer median %.1f us: %.2f x the query (goal <= 1.2 x) %s\n",
                command->second / 1000.0, query->second / 1000.0, ratio, ratio <= 1.2 ? "MET" : "NOT MET");
  }
  return 0;
}
