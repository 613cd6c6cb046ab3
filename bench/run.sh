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
  # The synchronise command asks port 123: it runs in a network namespace of its
  # own, where that port is free and no traffic can leave the loopback.
  if [ "$(basename "$program")" = sync_bench ]; then
    run=(unshare --user --map-root-user --net sh -c 'ip link set lo up && exec "$0" "$@"' "$program")
  fi
  if [ -n "$filter" ]; then
    "${run[@]}" --benchmark_filter="$filter" || status=1
  else
    "${run[@]}" || status=1
  fi
  echo
done

# Script benchmarks (each area adds its runner here).

# The window: velmora beside a minimal GTK 3 window under Xvfb (filter "window"
# runs it alone). The program can set the clock, so both run inside the tests'
# guard, whose virtual clock this build makes too (tests/support).
if [ -z "$filter" ] || [ "$filter" = window ]; then
  echo "== window_bench.sh"
  if [ -x "$build/src/velmora" ] && [ -x "$build/bench/bench_minimal_window" ]; then
    VELMORA_VCLOCK_LIB="$PWD/$build/tests/support/libvelmora_vclock.so" bench/window_bench.sh \
      "$build/src/velmora" "$build/bench/bench_minimal_window" tests/support/sandbox.sh || status=1
  else
    echo "not run: this build has no GTK program (VELMORA_GTK=OFF)"
    status=1
  fi
  echo
fi

# Who may set the clock: a synchronisation through systemd-timedated (a member of
# velmora) beside the direct path, and a file-right copy started by another user
# (filter "authorization"). The tests' system bus needs root, which writes the
# namespace's identity maps.
if [ -z "$filter" ] || [ "$filter" = authorization ]; then
  echo "== authorization_bench.sh"
  if [ "$(id -u)" != 0 ]; then
    echo "not run: the tests' system bus needs root"
  elif [ -x "$build/src/velmora" ]; then
    bench/authorization_bench.sh "$build/src/velmora" tests/support/sandbox.sh \
      "$build/tests/support/libvelmora_vclock.so" "$build/tests/support/fake_sntp_server" ${VELMORA_BENCH_BEFORE:-} ||
      status=1
  else
    echo "not run: this build has no GTK program (VELMORA_GTK=OFF)"
    status=1
  fi
  echo
fi

exit $status
