# Shared helpers for the tests that run Windows programs under Wine, with those of
# tests/e2e/lib.sh. Source it from bash (set -euo pipefail assumed); Wine runs only
# inside the clock guard (sandbox.sh): it can set the clock through its own calls,
# so it never runs outside the guard's user namespace. Every Wine process is
# started by these helpers with a watchdog and ended by them on exit: wineserver
# -k for the prefix of this run only.
#
#   wine_in_guard SANDBOX VCLOCK_LIB SCRIPT ARGS...
#                          runs `SCRIPT ARGS...` inside the guard, with its own
#                          user and network namespace and the virtual clock preloaded;
#                          wine_prefix there checks that it is inside
#   wine_new_prefix DIR    a fresh 32-bit prefix in DIR (WINEARCH=win32), Times New
#                          Roman substituted by Liberation Serif, a Chinese font for
#                          the About box; exports WINEPREFIX
#   wine_prefix DIR        the same in DIR, copied from the test run's prefix
#                          (VELMORA_WINE_PREFIX: the test wine_prefix makes it once
#                          per run, tests/wine/prefix_wine.sh), or made afresh where
#                          a test runs without it; exports WINEPREFIX
#   wine_run S LOG CMD...  runs `wine CMD...` for at most S seconds, stderr to LOG;
#                          its status is the program's (124 after the watchdog)
#   wine_spawn LOG CMD...  starts `wine CMD...` in the background; sets WINE_PID
#   wine_stop              ends every process of this prefix (also run on exit)

. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

WINE_PID=""

wine_in_guard() {
  local sandbox=$1 vclock=$2
  shift 2
  export VELMORA_WINE_OUTER_NS
  VELMORA_WINE_OUTER_NS=$(readlink /proc/self/ns/user)
  "$sandbox" --net --preload "$vclock" -- "$@"
}

wine_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    timeout 10 wineserver -k 2>/dev/null || true
    timeout 10 wineserver -w 2>/dev/null || true
  fi
  if [ -n "$WINE_PID" ] && kill -0 "$WINE_PID" 2>/dev/null; then
    kill "$WINE_PID" 2>/dev/null || true
    wait "$WINE_PID" 2>/dev/null || true
  fi
  WINE_PID=""
}

# The environment every Wine process of the tests runs with, inside the guard.
wine_environment() {
  local dir=$1
  # The guard's user namespace, not the one the test started in.
  [ -n "${VELMORA_WINE_OUTER_NS:-}" ] && [ "$(readlink /proc/self/ns/user)" != "$VELMORA_WINE_OUTER_NS" ] ||
    e2e_fail "Wine must run inside the clock guard (sandbox.sh)"
  E2E_ON_EXIT+=(wine_stop)
  export WINEPREFIX=$dir WINEARCH=win32
  # No Mono or Gecko download offers; no menu entries on this machine's desktop
  # for the shortcuts an installer makes (winemenubuilder writes them into the
  # home folder, outside the prefix); no debug noise but what a test asks for.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=${WINEDEBUG:--all}
}

wine_prefix() {
  local dir=$1 start
  if [ -z "${VELMORA_WINE_PREFIX:-}" ]; then
    wine_new_prefix "$dir"
    return
  fi
  [ -f "$VELMORA_WINE_PREFIX/system.reg" ] ||
    e2e_fail "the test run's Wine prefix $VELMORA_WINE_PREFIX is missing (the test wine_prefix makes it)"
  wine_environment "$dir"
  start=$(date +%s%N)
  # Each test its own copy: a test's programs, settings and installs stay its own.
  cp -a --reflink=auto "$VELMORA_WINE_PREFIX" "$dir"
  WINE_PREFIX_SECONDS=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", ns / 1e9 }')
  echo "prefix copied in ${WINE_PREFIX_SECONDS} s" >&2
}

wine_new_prefix() {
  local dir=$1 start
  wine_environment "$dir"
  start=$(date +%s%N)
  timeout 120 wineboot -i >"$dir.boot.log" 2>&1 || { cat "$dir.boot.log" >&2; e2e_fail "wineboot failed"; }
  # Fonts: the main window's Times New Roman is Liberation Serif here; the About
  # box's 宋体 (SimSun, the Simplified Chinese dialog face) is a Chinese face the
  # prefix can see. A version 5 file is UTF-16, so the Chinese name survives.
  printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
    '"Times New Roman"="Liberation Serif"' '"宋体"="Noto Sans CJK SC"' '"SimSun"="Noto Sans CJK SC"' |
    { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; } >"$dir.fonts.reg"
  timeout 60 wine regedit /S "$dir.fonts.reg" >>"$dir.boot.log" 2>&1 ||
    { cat "$dir.boot.log" >&2; e2e_fail "the font substitutes were not set"; }
  timeout 60 wineserver -w || true
  WINE_PREFIX_SECONDS=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", ns / 1e9 }')
  echo "prefix created in ${WINE_PREFIX_SECONDS} s" >&2
}

wine_run() {
  local limit=$1 log=$2
  shift 2
  local status=0
  timeout --kill-after=5 "$limit" wine "$@" 2>"$log" || status=$?
  return "$status"
}

wine_spawn() {
  local log=$1
  shift
  timeout --kill-after=5 120 wine "$@" 2>"$log" &
  WINE_PID=$!
}
