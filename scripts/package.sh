#!/usr/bin/env bash
# Builds the Debian package from a release build:
#
#   scripts/package.sh [BUILD_DIR]     (default build/package)
#
# writes BUILD_DIR/velmora_<version>-<revision>_<arch>.deb (the project's version
# and the package's revision; the epoch is in the package, not its name)
# and prints its path. On Debian the compiler and linker flags are the
# distribution's (dpkg-buildflags, with every hardening feature on).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}
scripts/setup.sh --package

if command -v dpkg-buildflags >/dev/null 2>&1; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
  CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
  export CFLAGS CXXFLAGS LDFLAGS
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build "$build" -j"${VELMORA_JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
release=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture 2>/dev/null || uname -m)
deb="$build/velmora_${version}${release:+-$release}_${arch}.deb"
[ -f "$deb" ] || { echo "package.sh: $deb was not built" >&2; exit 1; }
echo "$deb"
