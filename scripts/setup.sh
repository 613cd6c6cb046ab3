#!/usr/bin/env bash
# Installs the Debian packages Velmora needs to build, run and test, when any are
# missing. As root it installs them; otherwise it prints the line to run.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libcap-dev libcap2-bin
  xvfb xdotool x11-utils imagemagick fonts-liberation
  chrony iproute2 util-linux procps
  # For the 32-bit Windows build and its tests under Wine only, about 1.1 GB
  # installed: mingw-w64 (0.4 GB), GoogleTest's source to build for it, Wine with
  # its 32-bit part from the i386 architecture (0.7 GB), a Chinese font the Wine
  # prefix can see (0.1 GB).
  g++-mingw-w64-i686-posix mingw-w64-i686-dev googletest wine wine32:i386 fonts-noto-cjk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Velmora needs these Debian packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Wine's 32-bit part comes from the i386 architecture.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
# chrony serves as a test peer only: keep its service from starting while it is
# installed, so no time daemon runs on this machine afterwards.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod +x "$policy"
  created_policy=1
fi
trap '[ "$created_policy" = 1 ] && rm -f "$policy"' EXIT
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
