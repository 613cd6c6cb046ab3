#!/usr/bin/env bash
# Builds Velmora with assertions and sanitizers and runs every test. Set-up installs
# what building and running need and the tools the tests use (scripts/setup.sh
# --test). VELMORA_JOBS limits the parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test

jobs=${VELMORA_JOBS:-$(nproc)}
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs" --timeout 120

# The unit and integration tests again under ThreadSanitizer, which cannot share
# a build with the sanitizers above: the races between the threads the tests
# start (fake servers, peers) and the code under test. Not those it cannot run:
# a process with ThreadSanitizer's own thread can neither enter a user namespace
# nor start threads after a fork (the capability tests, the Linux contract
# table), and it does not see how GLib's threads synchronise (GDBus: the bus).
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE_THREAD=ON -DVELMORA_WERROR=ON \
  -DVELMORA_BENCH=OFF -DVELMORA_WINDOWS=OFF >/dev/null
cmake --build build/tsan -j"$jobs"
ctest --test-dir build/tsan --output-on-failure -j"$jobs" --timeout 120 -L '^(unit|integration)$' \
  -E '^(RealCapabilitiesTest\.|FileRight\.|contract_linux$|WindowBus\.)'

scripts/fuzz.sh
