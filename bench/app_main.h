// The main of a benchmark of the program's main window: the window's texts in UTC,
// the one application object linked in, then the benchmarks with their ratio.
#pragma once

#include <cstdlib>
#include <ctime>

#include "Velmora.h"
#include "ratio.h"

inline int RunWindowBenchmarks(int argc, char** argv, const BenchmarkRatio& ratio) {
  setenv("TZ", "UTC", 1);
  tzset();
  if (AfxGetApp() != &theApp) return 1;
  return RunBenchmarksWithRatio(argc, argv, ratio);
}
