#!/usr/bin/env bash
# Two release builds of the same sources give the same velmora.exe and the same
# installer, byte for byte: this one, configured and built from scratch in
# another folder (so no path of either build or of the sources can show), at
# another moment (the installer's times and package code must follow the
# sources, not the clock), and the ones given.
#
# Usage: reproducible.sh SOURCE_DIR VELMORA_EXE [MSI]
set -euo pipefail
source=$1 exe=$2 msi=${3:-}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-again.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
start=$(date +%s%N)
cmake -S "$source" -B "$tmp/build" --toolchain "$source/platform/win32/mingw32.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF -DVELMORA_GTK=OFF >"$tmp/configure.log" 2>&1 ||
  { cat "$tmp/configure.log" >&2; echo "FAIL: the second build does not configure" >&2; exit 1; }
targets=(velmora)
[ -z "$msi" ] || targets+=(velmora-sync velmora_packages)
cmake --build "$tmp/build" --target "${targets[@]}" -j"${VELMORA_JOBS:-4}" >"$tmp/build.log" 2>&1 ||
  { tail -n 30 "$tmp/build.log" >&2; echo "FAIL: the second build failed" >&2; exit 1; }
if ! cmp "$exe" "$tmp/build/velmora.exe"; then
  echo "FAIL: two release builds of the same sources differ (cmp -l shows where)" >&2
  cmp -l "$exe" "$tmp/build/velmora.exe" | head -n 20 >&2 || true
  exit 1
fi
echo "velmora.exe built again in $(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", ns / 1e9 }') s:" \
  "the same $(stat -c %s "$exe") bytes, sha256 $(sha256sum "$exe" | cut -c1-16)..."
if [ -n "$msi" ]; then
  again=$tmp/build/$(basename "$msi")
  if ! cmp "$msi" "$again"; then
    echo "FAIL: two builds of the same sources give different installers (cmp -l shows where)" >&2
    cmp -l "$msi" "$again" | head -n 20 >&2 || true
    exit 1
  fi
  echo "$(basename "$msi") built again: the same $(stat -c %s "$msi") bytes, sha256 $(sha256sum "$msi" | cut -c1-16)..."
fi
