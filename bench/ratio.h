// Runs a program's benchmarks and reports one of them against another measured in
// the same run, as the ratio of their median real times. The repetitions of the
// benchmarks take turns, so a drift of the machine's speed falls on both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// A benchmark of a measured pair: 15 repetitions in real time, their aggregates
// (the median among them) reported.
#define VELMORA_PAIRED_BENCHMARK(function) \
  BENCHMARK(function)->Repetitions(15)->ReportAggregatesOnly(true)->UseRealTime()

struct BenchmarkRatio {
  const char* subject;  // e.g. "BM_QueryServer"
  const char* floor;    // what it is measured against
  const char* label;    // the summary line's words for the pair
  double goal;          // at most this many times the floor
};

inline int RunBenchmarksWithRatio(int argc, char** argv, const BenchmarkRatio& ratio) {
  class MedianReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) {
        if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
      ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;  // nanoseconds
  };

  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto subject = reporter.medians.find(ratio.subject);
  const auto floor = reporter.medians.find(ratio.floor);
  if (subject != reporter.medians.end() && floor != reporter.medians.end() && floor->second > 0) {
    const double times = subject->second / floor->second;
    std::printf("\n%s: median %.1f us against %.1f us, %.2f x (goal <= %.1f x) %s\n", ratio.label,
                subject->second / 1000.0, floor->second / 1000.0, times, ratio.goal,
                times <= ratio.goal ? "MET" : "NOT MET");
  }
  return 0;
}
