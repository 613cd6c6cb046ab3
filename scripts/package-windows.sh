#!/usr/bin/env bash
# Builds what a Windows user gets, offline, from Debian's packages: a release
# velmora.exe (mingw-w64), its installer (wixl, from msitools) and a zip:
#
#   scripts/package-windows.sh [BUILD_DIR]     (default build/windows)
#
# writes BUILD_DIR/Velmora-<version>-x86.msi and BUILD_DIR/Velmora-<version>-x86.zip
# and prints their paths. SOURCE_DATE_EPOCH, when set, is the exe's time stamp
# and the zip's time (otherwise 0 and 1980-01-01); the exe is the same, byte for
# byte, from every build of the same sources.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
missing=()
command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686-posix)
[ -e /usr/i686-w64-mingw32/include/windows.h ] || missing+=(mingw-w64-i686-dev)
command -v wixl >/dev/null || missing+=(wixl)
command -v python3 >/dev/null || missing+=(python3)
command -v cmake >/dev/null || missing+=(cmake)
if [ ${#missing[@]} -gt 0 ]; then
  echo "package-windows.sh needs these Debian packages: apt-get install ${missing[*]}" >&2
  exit 1
fi
cmake -S . -B "$build" --toolchain platform/win32/mingw32.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_WERROR=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF -DVELMORA_GTK=OFF >/dev/null
cmake --build "$build" --target velmora velmora_packages -j"${VELMORA_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for file in "$build/Velmora-$version-x86.msi" "$build/Velmora-$version-x86.zip"; do
  [ -f "$file" ] || { echo "package-windows.sh: $file was not built" >&2; exit 1; }
  echo "$file"
done
