#!/usr/bin/env bash
# Builds the benchmarks (Release, build/bench) and runs every one, printing results.
#   bench/run.sh            all benchmarks
#   bench/run.sh FILTER     only the Google Benchmark cases matching FILTER
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON \
  -DVELMORA_SANITIZE=OFF -DVELMORA_WERROR=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

filter=${1:-}
status=0
# Google Benchmark programs: every executable named *_bench in the build's bench folder.
for program in "$build"/bench/*_bench; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  if [ -n "$filter" ]; then
    "$program" --benchmark_filter="$filter" || status=1
  else
    "$program" || status=1
  fi
  echo
done

# Script benchmarks (each area adds its runner here).

exit $status
