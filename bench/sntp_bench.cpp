// One SNTP query beside the floor it cannot beat: a bare 48-byte UDP round trip
// on an already-open loopback socket to the same responder, in the same run.
// Goal: the query's median at most 2.0 x the floor's. Also the cost of the time
// values' conversions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "Sntp.h"
#include "fake_sntp_server.h"
#include "query_loop.h"
#include "ratio.h"
#include "udp_floor.h"

namespace {

testing_support::FakeSntpServer& Responder() {
  static testing_support::FakeSntpServer server(testing_support::SntpScript::Normal(0.5));
  return server;
}

void BM_UdpRoundTripFloor(benchmark::State& state) {
  UdpFloor floor(Responder().Port());
  for (auto _ : state) {
    if (!floor.RoundTrip()) state.SkipWithError("round trip failed");
  }
}

void BM_QueryServer(benchmark::State& state) { TimeQueries(state, Responder().Port()); }

void BM_Now(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CNtpTimestamp::Now());
}

void BM_ToSystemTime(benchmark::State& state) {
  CNtpTimestamp t = CNtpTimestamp::Now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(t.ToSystemTime());
  }
}

void BM_FromSystemTime(benchmark::State& state) {
  SYSTEMTIME st = CNtpTimestamp::Now().ToSystemTime();
  for (auto _ : state) {
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(CNtpTimestamp(st));
  }
}

VELMORA_PAIRED_BENCHMARK(BM_UdpRoundTripFloor);
VELMORA_PAIRED_BENCHMARK(BM_QueryServer);
BENCHMARK(BM_Now)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ToSystemTime)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FromSystemTime)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatio(
      argc, argv, {"BM_QueryServer", "BM_UdpRoundTripFloor", "QueryServer against a bare UDP round trip", 2.0});
}
