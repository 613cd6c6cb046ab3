#!/usr/bin/env bash
# Builds the benchmarks (Release, build/bench) and runs every one, printing results.
#   bench/run.sh            all benchmarks
#   bench/run.sh FILTER     only the Google Benchmark cases matching FILTER
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test  # Google Benchmark, Xvfb and xdotool are among the test tools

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
  run=("$program")
  # The synchronise command asks port 123: it runs in the tests' guard with a
  # network namespace of its own, where that port is free and no traffic can
  # leave the loopback.
  if [ "$(basename "$program")" = sync_bench ]; then
    run=(tests/support/sandbox.sh --net --preload "$PWD/$build/tests/support/libvelmora_vclock.so" -- "$program")
  fi
  if [ -n "$filter" ]; then
    "${run[@]}" --benchmark_filter="$filter" || status=1
  else
    "${run[@]}" || status=1
  fi
  echo
done

# Script benchmarks (each area adds its runner here).

# A synchronisation on each clock path: direct (root) beside systemd-timedated
# and polkit (a member of the group velmora), inside the tests' guard with a
# system bus of its own (filter "sync_paths" runs it alone; it needs root).
if [ -z "$filter" ] || [ "$filter" = sync_paths ]; then
  echo "== sync_paths.sh"
  if [ "$(id -u)" = 0 ]; then
    bench/sync_paths.sh "$build/bench/sync_paths" "$build/tests/support/fake_sntp_server" tests/support/sandbox.sh \
      "$build/tests/support/libvelmora_vclock.so" || status=1
  else
    echo "not run: the tests' system bus needs root"
  fi
  echo
fi

# The window: velmora beside a minimal GTK 3 window under Xvfb (filter "window"
# runs it alone). The program can set the clock, so both run inside the tests'
# guard, whose virtual clock this build makes too (tests/support).
if [ -z "$filter" ] || [ "$filter" = window ]; then
  echo "== window_bench.sh"
  if [ -x "$build/src/velmora" ] && [ -x "$build/bench/bench_minimal_window" ]; then
    VELMORA_VCLOCK_LIB="$PWD/$build/tests/support/libvelmora_vclock.so" bench/window_bench.sh \
      "$build/src/velmora" "$build/bench/bench_minimal_window" tests/support/sandbox.sh \
      "$PWD/$build/bench/libbench_paint_marker.so" || status=1
  else
    echo "not run: this build has no GTK program (VELMORA_GTK=OFF)"
    status=1
  fi
  echo
fi

# velmora-sync from start to exit, beside a C floor, ntpdig, python ntplib and
# chronyd -Q, and the window driven over the bus as before it (filter
# "velmora_sync" runs it alone).
if [ -z "$filter" ] || [ "$filter" = velmora_sync ]; then
  echo "== velmora_sync_bench.sh"
  if [ -x "$build/src/velmora-sync" ] && [ -x "$build/src/velmora" ]; then
    bench/velmora_sync_bench.sh "$build" tests/support/sandbox.sh "${VELMORA_BENCH_ROUNDS:-31}" || status=1
  else
    echo "not run: this build has no velmora-sync or no GTK program (VELMORA_GTK=OFF)"
    status=1
  fi
  echo
fi

# What a user outside the group velmora does to the clock with a file-right copy
# of the program (filter "file_right"; VELMORA_BENCH_BEFORE=BINARY adds an older
# build beside it). The tests' system bus needs root.
if [ -z "$filter" ] || [ "$filter" = file_right ]; then
  echo "== file_right_clock.sh"
  if [ "$(id -u)" != 0 ]; then
    echo "not run: the tests' system bus needs root"
  elif [ -x "$build/src/velmora" ]; then
    bench/file_right_clock.sh "$build/src/velmora" tests/support/sandbox.sh \
      "$build/tests/support/libvelmora_vclock.so" "$build/tests/support/fake_sntp_server" ${VELMORA_BENCH_BEFORE:-} ||
      status=1
  else
    echo "not run: this build has no GTK program (VELMORA_GTK=OFF)"
    status=1
  fi
  echo
fi

exit $status
