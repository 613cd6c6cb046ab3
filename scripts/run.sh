#!/usr/bin/env bash
# Builds Velmora (release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target velmora
exec build/release/src/velmora "$@"
