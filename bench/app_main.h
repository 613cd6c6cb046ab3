// The main of a benchmark of the program's main window: the window's texts in UTC,
// the one application object linked in, then the benchmarks with their ratio.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string_view>

#include "Velmora.h"
#include "layer/observers.h"
#include "ratio.h"

// Traces kept off the terminal while the benchmarks run.
inline layer::TraceSink& SilentTraces() {
  struct Silent final : layer::TraceSink {
    void Write(std::string_view) override {}
  };
  static Silent silent;
  return silent;
}

inline int RunWindowBenchmarks(int argc, char** argv, const BenchmarkRatio& ratio) {
  setenv("TZ", "UTC", 1);
  tzset();
  if (AfxGetApp() != &theApp) return 1;
  return RunBenchmarksWithRatio(argc, argv, ratio);
}
