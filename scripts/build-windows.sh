#!/usr/bin/env bash
# Builds the 32-bit Windows program, build/windows/velmora.exe, and its test
# programs with mingw-w64, warnings as errors as in the Linux build. A release
# build, the one to copy to Windows; the tests build their own with assertions
# (pass -DCMAKE_BUILD_TYPE=Debug for that here).
#
#   scripts/build-windows.sh [BUILD_DIR] [CMAKE_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
shift || true
cmake -S . -B "$build" --toolchain platform/win32/mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON -DVELMORA_BENCH=OFF -DVELMORA_GTK=OFF "$@" >/dev/null
cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))"
