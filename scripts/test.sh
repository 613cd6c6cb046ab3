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

scripts/fuzz.sh
