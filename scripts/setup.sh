#!/usr/bin/env bash
# Makes sure what Velmora needs is on this machine.
#
#   scripts/setup.sh --run     what building and running the program need, and a
#                              font with Chinese glyphs for the window's Chinese texts
#   scripts/setup.sh --package the same and what building the Debian package needs
#   scripts/setup.sh --test    all of that, and the tools the tests use (the default)
#   scripts/setup.sh --clean-root  what scripts/clean-root-test.sh needs on the host
#
# Each need is checked by what the build and the tests use of it (the commands, a
# pkg-config module, a font), not only by a Debian package name, so a tool built or
# installed some other way counts. On Debian (apt-get) the packages of the missing
# needs are installed when run as root; otherwise the script prints what to install
# and fails. On another system it lists the missing needs by name and fails; with
# nothing missing it goes on, on every system.
#
# The tests' time servers (chronyd) are never installed: the tests unpack them from
# their Debian packages into the build (tests/support/peer_package.sh). Here they
# are needs of their own kind: apt must know the package, so that it can be
# downloaded; when it does not (no package lists yet), root's set-up runs
# apt-get update, and nothing more.
set -euo pipefail

purpose=test
case ${1:-} in
  --run) purpose=run ;;
  --package) purpose=package ;;
  --test | "") purpose=test ;;
  --clean-root) purpose=clean-root ;;
  *) echo "usage: $0 [--run | --package | --test | --clean-root]" >&2; exit 2 ;;
esac

# Each need is DEBIAN-PACKAGE|CHECK|WHAT: CHECK is cmd:NAME (a command on PATH), pc:MODULE
# (a pkg-config module), font:PATTERN (a fontconfig pattern that matches a font),
# file:PATH, pymod:MODULE (a module that python3 on PATH or /usr/bin/python3, the
# system's own, imports), fuzzer (clang's libFuzzer runtime), or several of them joined by ",",
# all of which must hold; WHAT names the need for a system without apt-get. A
# peer need, DEBIAN-PACKAGE|download|WHAT, holds when apt can download the package.
run_needs=(
  "g++|cmd:g++|a C++20 compiler (g++ 12 or later)"
  "make|cmd:make|make"
  "cmake|cmd:cmake|CMake 3.20 or later"
  "pkg-config|cmd:pkg-config|pkg-config"
  "python3|cmd:python3|Python 3 (draws the icons at build time)"
  "cpp|cmd:cpp|the C preprocessor (windres's, for the resource script)"
  "binutils-mingw-w64-i686|cmd:i686-w64-mingw32-windres|mingw-w64's windres (compiles the resource script; 22 MB, no compiler or headers)"
  "fontconfig|cmd:fc-list|fontconfig's fc-list (finds the fonts below)"
  "libgtk-3-dev|pc:gtk+-3.0|GTK 3 development files"
  "libcap-dev|pc:libcap|libcap development files"
  "libglib2.0-dev|pc:gio-2.0|GIO development files (the layer asks systemd-timedated over the system bus)"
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
  "libcap2-bin|cmd:setcap,cmd:getcap,cmd:capsh|setcap, getcap and capsh"
  "xvfb|cmd:Xvfb|Xvfb"
  "xdotool|cmd:xdotool|xdotool"
  "x11-utils|cmd:xprop,cmd:xwininfo,cmd:xkill|xprop, xwininfo and xkill"
  "fontconfig|cmd:fc-match,cmd:fc-list|fontconfig's fc-match and fc-list"
  "imagemagick|cmd:import,cmd:convert,cmd:compare|ImageMagick (import, convert, compare)"
  "chrony|download|chrony's Debian package: the tests unpack chronyd from it, never install it"
  "iproute2|cmd:ip|ip"
  "tzdata|file:/usr/share/zoneinfo/Australia/Lord_Howe|the time zone database (the undo across daylight-saving changes)"
  "util-linux|cmd:unshare,cmd:setpriv,cmd:flock|unshare, setpriv and flock"
  "mount|cmd:mount|mount (the clock guard's private mounts: the machine's system bus hidden)"
  "procps|cmd:ps|ps"
  "desktop-file-utils|cmd:desktop-file-validate|desktop-file-validate"
  "appstream|cmd:appstreamcli|appstreamcli"
  "man-db|cmd:man|man"
  "lintian|cmd:lintian|lintian"
  "dbus-daemon|cmd:dbus-daemon|dbus-daemon (a session bus of the tests' own)"
  "libglib2.0-bin|cmd:gdbus|gdbus"
  # GTK 3 brings its accessibility bridge itself (libgtk-3-0 depends on
  # libatk-bridge2.0-0), so the bus test meets the bridge wherever the window
  # runs, and checks that it starts no bus when there is none. at-spi2-core adds
  # the accessibility bus the bridge asks for, as on a desktop, and its registry,
  # which the accessibility test runs on a bus of its own and reads the windows
  # through with pyatspi.
  "at-spi2-core|file:/usr/libexec/at-spi-bus-launcher,file:/usr/libexec/at-spi2-registryd|at-spi2-core (the accessibility bus launcher and registry)"
  "python3-pyatspi|pymod:pyatspi|pyatspi, at-spi's Python client (the accessibility test)"
  # The locales test builds de_DE, ar_EG and zh_CN into its own directory.
  "locales|cmd:localedef,file:/usr/share/i18n/locales/ar_EG,file:/usr/share/i18n/locales/zh_CN,file:/usr/share/i18n/locales/de_DE|the locales' sources and localedef (the locales test)"
  # The accessibility test runs it inside the clock guard with speech off and
  # reads what it would say from its debug file.
  "orca|cmd:orca|Orca, the screen reader (the accessibility test hears what it says)"
  # The system's authorization, run for real on a system bus of the tests' own
  # (setpriv: util-linux above).
  "systemd|file:/lib/systemd/systemd-timedated|systemd-timedated"
  "polkitd|file:/usr/lib/polkit-1/polkitd|polkitd"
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
  # The Windows installer and zip (scripts/package-windows.sh) and their tests.
  "wixl|cmd:wixl|wixl (builds the Windows Installer package)"
  "python3-olefile|pymod:olefile|olefile (the installer's times and package code follow its sources)"
  "unzip|cmd:unzip|unzip (reads the Windows zip back)"
)
clean_root_needs=(
  "mmdebstrap|cmd:mmdebstrap|mmdebstrap (makes the clean root)"
  "git|cmd:git|git (clones the checkout into it)"
  "util-linux|cmd:unshare,cmd:pivot_root|unshare and pivot_root"
)
case $purpose in
  run) needs=("${run_needs[@]}") ;;
  package) needs=("${run_needs[@]}" "${package_needs[@]}") ;;
  test) needs=("${run_needs[@]}" "${package_needs[@]}" "${test_needs[@]}") ;;
  clean-root) needs=("${clean_root_needs[@]}") ;;
esac

present() {
  local check=$1 one
  if [[ $check == *,* ]]; then
    local all
    IFS=, read -ra all <<<"$check"
    for one in "${all[@]}"; do present "$one" || return 1; done
    return 0
  fi
  case $check in
    cmd:*) command -v "${check#cmd:}" >/dev/null 2>&1 ;;
    pc:*) command -v pkg-config >/dev/null 2>&1 && pkg-config --exists "${check#pc:}" ;;
    font:*) command -v fc-list >/dev/null 2>&1 && [ -n "$(fc-list "${check#font:}" family 2>/dev/null)" ] ;;
    file:*) [ -e "${check#file:}" ] ;;
    pymod:*)
      for one in python3 /usr/bin/python3; do
        command -v "$one" >/dev/null 2>&1 && "$one" -c "import ${check#pymod:}" >/dev/null 2>&1 && return 0
      done
      return 1 ;;
    fuzzer) command -v clang >/dev/null 2>&1 &&
      [ -e "$(clang --print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a" ] ;;
  esac
}

# download: apt knows a version of the package to fetch.
downloadable() {
  command -v apt-get >/dev/null 2>&1 && command -v apt-cache >/dev/null 2>&1 || return 1
  local policy
  policy=$(apt-cache policy "$1" 2>/dev/null) || return 1
  grep -q '^ *Candidate: [^(]' <<<"$policy"
}

missing_packages=()
missing_downloads=()
missing_names=()
for need in "${needs[@]}"; do
  IFS='|' read -r package check what <<<"$need"
  if [ "$check" = download ]; then
    downloadable "$package" && continue
    missing_downloads+=("$package")
  else
    present "$check" && continue
    missing_packages+=("$package")
  fi
  missing_names+=("$what")
done
# One need may be listed twice (a command the run and the tests both use).
if [ ${#missing_packages[@]} -gt 0 ]; then
  mapfile -t missing_packages < <(printf '%s\n' "${missing_packages[@]}" | awk '!seen[$0]++')
fi
mapfile -t missing_names < <(printf '%s\n' "${missing_names[@]}" | awk 'NF && !seen[$0]++')
[ ${#missing_names[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
  echo "Velmora needs these, which this system lacks; install them with its package manager:" >&2
  printf '  - %s\n' "${missing_names[@]}" >&2
  exit 1
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Velmora needs these Debian packages. Install them with:" >&2
  [ ${#missing_downloads[@]} -eq 0 ] ||
    echo "  sudo apt-get update    # for ${missing_downloads[*]}, which the tests download and unpack" >&2
  [ ${#missing_packages[@]} -eq 0 ] || echo "  sudo apt-get install ${missing_packages[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Wine's 32-bit part comes from the i386 architecture.
if [[ " ${missing_packages[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
echo "setup.sh: updating the package lists (apt-get update)" >&2
apt-get update -qq
for package in "${missing_downloads[@]}"; do
  downloadable "$package" || { echo "setup.sh: apt knows no package $package, even after apt-get update" >&2; exit 1; }
done
[ ${#missing_packages[@]} -eq 0 ] && exit 0

# apt-get's own output goes to a log, shown when it fails; meanwhile one line says
# what is being installed and how far it is, so minutes of downloading and
# unpacking are never silent.
count=$(apt-get install -s --no-install-recommends "${missing_packages[@]}" 2>/dev/null | grep -c '^Inst ' || true)
echo "setup.sh: installing ${missing_packages[*]}" >&2
echo "setup.sh: that is $count packages with what they depend on; this can take some minutes" >&2
log=$(mktemp "${TMPDIR:-/tmp}/velmora-setup.XXXXXX")
if ! { apt-get install -y -q --no-install-recommends -o APT::Status-Fd=3 "${missing_packages[@]}" \
      3>&1 >"$log" 2>&1; } |
    awk -F: '
      # dlstatus:N:PERCENT:TEXT while downloading, pmstatus:PACKAGE:PERCENT:TEXT
      # while unpacking and setting up (PACKAGE may carry :ARCH): a line at every
      # tenth of the way.
      $1 == "dlstatus" || $1 == "pmstatus" {
        for (p = 3; p <= NF && $p !~ /^[0-9]+(\.[0-9]+)?$/; p++) {}
        if (p > NF) next
        phase = $1 == "dlstatus" ? "downloading" : "installing"
        step = int($p / 10)
        if (phase != last_phase || step > last_step) {
          text = $(p + 1); for (i = p + 2; i <= NF; i++) text = text ":" $i
          printf "setup.sh: %s %3d%%  %s\n", phase, step * 10, text > "/dev/stderr"
          fflush("/dev/stderr")
          last_phase = phase; last_step = step
        }
      }'; then
  echo "setup.sh: apt-get install failed:" >&2
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
echo "setup.sh: installed $count packages; set-up took $SECONDS s" >&2
