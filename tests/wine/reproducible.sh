#!/usr/bin/env bash
# Two release builds of the same sources give the same velmora.exe, byte for
# byte: this one, configured and built from scratch in another folder (so no
# path of either build or of the sources can show), and the one given.
#
# Usage: reproducible.sh SOURCE_DIR VELMORA_EXE
set -euo pipefail
source=$1 exe=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-again.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
start=$(date +%s%N)
cmake -S "$source" -B "$tmp/build" --toolchain "$source/platform/win32/mingw32.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF -DVELMORA_GTK=OFF >"$tmp/configure.log" 2>&1 ||
  { cat "$tmp/configure.log" >&2; echo "FAIL: the second build does not configure" >&2; exit 1; }
cmake --build "$tmp/build" --target velmora -j"${VELMORA_JOBS:-4}" >"$tmp/build.log" 2>&1 ||
  { tail -n 30 "$tmp/build.log" >&2; echo "FAIL: the second build failed" >&2; exit 1; }
if ! cmp "$exe" "$tmp/build/velmora.exe"; then
  echo "FAIL: two release builds of the same sources differ (cmp -l shows where)" >&2
  cmp -l "$exe" "$tmp/build/velmora.exe" | head -n 20 >&2 || true
  exit 1
fi
echo "velmora.exe built again in $(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", ns / 1e9 }') s:" \
  "the same $(stat -c %s "$exe") bytes, sha256 $(sha256sum "$exe" | cut -c1-16)..."
