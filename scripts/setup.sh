#!/usr/bin/env bash
# Makes sure what Velmora needs is on this machine.
#
#   scripts/setup.sh --run     what building and running the program need, and a
#                              font with Chinese glyphs for the window's Chinese texts
#   scripts/setup.sh --package the same and what building the Debian package needs
#   scripts/setup.sh --test    all of that, and the tools the tests use (the default)
#
# Each need is checked by what it provides (a command, a pkg-config module, a font),
# not only by a Debian package name, so a tool built or installed some other way
# counts. On Debian (apt-get) the packages of the missing needs are installed when
# run as root; otherwise the script prints what to install and fails. On another
# system it lists the missing needs by name and fails; with nothing missing it goes
# on, on every system.
set -euo pipefail

purpose=test
case ${1:-} in
  --run) purpose=run ;;
  --package) purpose=package ;;
  --test | "") purpose=test ;;
  *) echo "usage: $0 [--run | --package | --test]" >&2; exit 2 ;;
esac

# Each need is DEBIAN-PACKAGE|CHECK|WHAT: CHECK is cmd:NAME (a command on PATH), pc:MODULE
# (a pkg-config module), font:PATTERN (a fontconfig pattern that matches a font),
# file:PATH, or fuzzer (clang's libFuzzer runtime); WHAT names the need for a
# system without apt-get.
run_needs=(
  "g++|cmd:g++|a C++20 compiler (g++ 12 or later)"
  "make|cmd:make|make"
  "cmake|cmd:cmake|CMake 3.20 or later"
  "pkg-config|cmd:pkg-config|pkg-config"
  "python3|cmd:python3|Python 3 (draws the icons at build time)"
  "libgtk-3-dev|pc:gtk+-3.0|GTK 3 development files"
  "libcap-dev|pc:libcap|libcap development files"
  "fonts-liberation|font:Liberation Serif|a metric-compatible Times New Roman (Liberation Serif)"
  "fonts-wqy-microhei|font::lang=zh|a font with Chinese glyphs (WenQuanYi Micro Hei, Noto Sans CJK or another)"
)
package_needs=(
  "dpkg-dev|cmd:dpkg-shlibdeps|dpkg-shlibdeps and dpkg-buildflags (the package's dependencies and flags)"
  "file|cmd:file|file (used by CPack for the package's dependencies)"
)
test_needs=(
  "clang|cmd:clang|clang (the fuzzer)"
  "libclang-rt-14-dev|fuzzer|clang's libFuzzer runtime (libclang_rt.fuzzer)"
  "libgtest-dev|pc:gtest|GoogleTest"
  "libgmock-dev|pc:gmock|GoogleMock"
  "libbenchmark-dev|pc:benchmark|Google Benchmark"
  "libcap2-bin|cmd:setcap|setcap and getcap"
  "xvfb|cmd:Xvfb|Xvfb"
  "xdotool|cmd:xdotool|xdotool"
  "x11-utils|cmd:xprop|xprop and xwininfo"
  "imagemagick|cmd:convert|ImageMagick (import, convert)"
  "chrony|file:/usr/sbin/chronyd|chronyd, the independent time server the tests ask"
  "iproute2|cmd:ip|ip"
  "util-linux|cmd:unshare|unshare"
  "procps|cmd:ps|ps"
  "desktop-file-utils|cmd:desktop-file-validate|desktop-file-validate"
  "appstream|cmd:appstreamcli|appstreamcli"
  "man-db|cmd:man|man"
  "lintian|cmd:lintian|lintian"
  "dbus-daemon|cmd:dbus-daemon|dbus-daemon (a session bus of the tests' own)"
  "libglib2.0-bin|cmd:gdbus|gdbus"
  # The system's authorization, run for real on a system bus of the tests' own.
  "systemd|file:/lib/systemd/systemd-timedated|systemd-timedated"
  "polkitd|file:/usr/lib/polkit-1/polkitd|polkitd"
  "util-linux|cmd:setpriv|setpriv"
  # For the 32-bit Windows build and its tests under Wine only, about 1.1 GB
  # installed: mingw-w64 (0.4 GB), GoogleTest's source to build for it, Wine with
  # its 32-bit part from the i386 architecture (0.7 GB), a Chinese font the Wine
  # prefix can see (0.1 GB).
  "g++-mingw-w64-i686-posix|cmd:i686-w64-mingw32-g++-posix|mingw-w64's 32-bit Windows C++ compiler (posix threads)"
  "mingw-w64-i686-dev|file:/usr/i686-w64-mingw32/include/windows.h|mingw-w64's 32-bit Windows headers and libraries"
  "googletest|file:/usr/src/googletest/CMakeLists.txt|GoogleTest's source (built for Windows)"
  "wine|cmd:wine|Wine"
  "wine32:i386|file:/usr/lib/wine/wine|Wine's 32-bit part"
  "fonts-noto-cjk|font:Noto Sans CJK SC|Noto Sans CJK (a Chinese font the Wine prefix can see)"
)
needs=("${run_needs[@]}")
if [ "$purpose" != run ]; then needs+=("${package_needs[@]}"); fi
if [ "$purpose" = test ]; then needs+=("${test_needs[@]}"); fi

present() {
  local check=$1
  case $check in
    cmd:*) command -v "${check#cmd:}" >/dev/null 2>&1 ;;
    pc:*) command -v pkg-config >/dev/null 2>&1 && pkg-config --exists "${check#pc:}" ;;
    font:*) command -v fc-list >/dev/null 2>&1 && [ -n "$(fc-list "${check#font:}" family 2>/dev/null)" ] ;;
    file:*) [ -e "${check#file:}" ] ;;
    fuzzer) command -v clang >/dev/null 2>&1 &&
      [ -e "$(clang --print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a" ] ;;
  esac
}

missing_packages=()
missing_names=()
for need in "${needs[@]}"; do
  IFS='|' read -r package check what <<<"$need"
  present "$check" && continue
  missing_packages+=("$package")
  missing_names+=("$what")
done
[ ${#missing_packages[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
  echo "Velmora needs these, which this system lacks; install them with its package manager:" >&2
  printf '  - %s\n' "${missing_names[@]}" >&2
  exit 1
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Velmora needs these Debian packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing_packages[*]}" >&2
  exit 1
fi

echo "Installing: ${missing_packages[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Wine's 32-bit part comes from the i386 architecture.
if [[ " ${missing_packages[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
# chrony is a test peer only, never this machine's time service: keep its service
# from starting while it is installed (policy-rc.d), and disable it afterwards for
# every init system present, so that it does not start at the next boot either.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod +x "$policy"
  created_policy=1
fi
trap '[ "$created_policy" = 1 ] && rm -f "$policy"' EXIT
apt-get install -y -qq --no-install-recommends "${missing_packages[@]}" >/dev/null

for package in "${missing_packages[@]}"; do
  [ "$package" = chrony ] || continue
  # A policy-rc.d that was here before may have let it start: stop it (it was not
  # installed before, so nothing else of this machine ran it).
  if [ -d /run/systemd/system ]; then
    systemctl stop chrony.service 2>/dev/null || true
  elif [ -x /etc/init.d/chrony ]; then
    /etc/init.d/chrony stop >/dev/null 2>&1 || true
  fi
  if command -v systemctl >/dev/null 2>&1 && [ -e /lib/systemd/system/chrony.service ]; then
    systemctl disable --quiet chrony.service 2>/dev/null || systemctl disable chrony.service
  fi
  if command -v update-rc.d >/dev/null 2>&1 && [ -e /etc/init.d/chrony ]; then
    update-rc.d chrony disable >/dev/null
  fi
  echo "chrony is installed as a test peer only; its service is disabled" >&2
done
