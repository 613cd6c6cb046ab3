#!/usr/bin/env bash
# The guard for every test that runs a real binary which could set the clock.
#
#   sandbox.sh [--net] --preload LIB [--clock-file FILE] [--start INSTANT] [--] COMMAND [ARGS...]
#
# Runs COMMAND inside `unshare --user --map-root-user` (with --net also in a
# private network namespace whose loopback is up), with the virtual clock LIB
# (libvelmora_vclock.so) preloaded. Before COMMAND runs it checks, and refuses to
# go on (exit 97) unless:
#   1. it is in a child user namespace, and there a real change of the clock is
#      refused by the kernel;
#   2. the preload is active: a clock_settime through it moves the virtual
#      offset, and the real clock stays where it was;
#   3. the machine's system bus is out of reach (DBUS_SYSTEM_BUS_ADDRESS: a bus
#      the caller names, never the machine's socket; unset, it is set to a
#      socket that does not exist), so no program asks the machine's timedated.
#
# --preload LIB     the virtual clock library; or set VELMORA_VCLOCK_LIB.
# --clock-file FILE the virtual clock's offset file (nanoseconds, decimal); or set
#                   VELMORA_VCLOCK_FILE. Read it after COMMAND ended to see how
#                   far COMMAND and its children moved the clock. Its content at
#                   the start is the starting offset (missing or empty: 0), or an
#                   absolute start "@SECONDS[.FRACTION]" (UTC seconds since 1970):
#                   the clock's first read returns that instant, and the file then
#                   holds the offset it stood for. Without one a temporary file is
#                   used and removed afterwards.
# --start INSTANT   writes INSTANT as the absolute start into the clock file, so
#                   COMMAND's clock starts there: any text `date -u -d` reads, such
#                   as "2036-02-07 06:28:14.5" (UTC) or "@2085978494.5".
#                   VELMORA_VCLOCK_LOG=FILE in the environment makes the virtual
#                   clock append one line per step asked of it ("step TARGET DELTA_NS"
#                   or "refused TARGET ERRNO"), so a test sees every time a program
#                   tried to set; the guard's own checks do not write to it.
# --net             a private network namespace with `lo` up: traffic stays on
#                   this loopback only.
#
# The environment passes through unchanged (DISPLAY, XAUTHORITY, TZ...), with
# LD_PRELOAD and VELMORA_VCLOCK_FILE added, and ASAN_OPTIONS extended by
# verify_asan_link_order=0, because sanitized programs otherwise refuse a library
# preloaded ahead of their runtime. Inside, the command runs as root of its user
# namespace, which holds CAP_SYS_TIME there only (the virtual clock honours it,
# the kernel does not). The exit status is COMMAND's, or 97 when a check failed.
set -euo pipefail

fail() {
  echo "sandbox.sh: $*; not running the command" >&2
  exit 97
}

net=0
inside=0
preload=${VELMORA_VCLOCK_LIB:-}
clock_file=${VELMORA_VCLOCK_FILE:-}
start=""
while [ $# -gt 0 ]; do
  case $1 in
    --net) net=1; shift ;;
    --preload) preload=${2:?--preload needs a path}; shift 2 ;;
    --clock-file) clock_file=${2:?--clock-file needs a path}; shift 2 ;;
    --start) start=${2:?--start needs an instant}; shift 2 ;;
    --inside) inside=1; shift ;;
    --) shift; break ;;
    -*) fail "unknown option $1" ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || fail "no command given"

if [ "$inside" = 0 ]; then
  [ -n "$preload" ] || fail "no virtual clock library (--preload or VELMORA_VCLOCK_LIB)"
  [ -f "$preload" ] || fail "virtual clock library $preload not found"
  preload=$(realpath "$preload")
  temporary=""
  if [ -z "$clock_file" ]; then
    temporary=$(mktemp "${TMPDIR:-/tmp}/velmora-vclock.XXXXXX")
    clock_file=$temporary
  fi
  touch "$clock_file"
  clock_file=$(realpath "$clock_file")
  if [ -n "$start" ]; then
    start_seconds=$(date -u -d "$start" +%s.%N) || fail "--start: not an instant: $start"
    case $start_seconds in -*) fail "--start: before 1970: $start" ;; esac
    echo "@$start_seconds" >"$clock_file"
  fi
  export VELMORA_SANDBOX_OUTER_NS
  VELMORA_SANDBOX_OUTER_NS=$(readlink /proc/self/ns/user)
  unshare_args=(--user --map-root-user)
  [ "$net" = 1 ] && unshare_args+=(--net)
  inner=(--inside --preload "$preload" --clock-file "$clock_file")
  [ "$net" = 1 ] && inner+=(--net)
  export VELMORA_SANDBOX_PRELOAD_BEFORE=${LD_PRELOAD:-}
  status=0
  env -u LD_PRELOAD unshare "${unshare_args[@]}" -- bash "$(realpath "$0")" "${inner[@]}" -- "$@" || status=$?
  [ -n "$temporary" ] && rm -f "$temporary"
  exit "$status"
fi

# ---- Inside the namespaces -------------------------------------------------

# 1. A child user namespace: a namespace other than the one we came from, and not
#    the initial one, whose uid map is the whole identity range.
here=$(readlink /proc/self/ns/user)
[ -n "${VELMORA_SANDBOX_OUTER_NS:-}" ] || fail "started without the outer namespace's name"
[ "$here" != "$VELMORA_SANDBOX_OUTER_NS" ] || fail "still in the user namespace it started in"
read -r inner_first outer_first count </proc/self/uid_map || fail "no uid map"
if [ "$inner_first" = 0 ] && [ "$outer_first" = 0 ] && [ "$count" = 4294967295 ]; then
  fail "the uid map is the initial namespace's"
fi

# Only now, established as a child namespace, try a real change: to the current
# time, a valid value, since the kernel checks the value before the right.
before=$(date +%s)
if env -u LD_PRELOAD date -u -s "@$(date +%s.%N)" >/dev/null 2>&1; then
  fail "the kernel let a real change of the clock through"
fi

# 2. The preload is active: a step through it moves the virtual offset only.
probe=$(mktemp "${TMPDIR:-/tmp}/velmora-vclock-probe.XXXXXX")
trap 'rm -f "$probe"' EXIT
VELMORA_VCLOCK_FILE=$probe LD_PRELOAD=$preload env -u VELMORA_VCLOCK_LOG date -u -s "@$((before + 86400))" >/dev/null 2>&1 ||
  fail "a step through the virtual clock failed"
moved=$(($(tr -d ' \n' <"$probe") / 1000000000))
virtual_now=$(VELMORA_VCLOCK_FILE=$probe LD_PRELOAD=$preload date +%s)
real_now=$(env -u LD_PRELOAD date +%s)
[ "$moved" -ge 86390 ] && [ "$moved" -le 86410 ] || fail "the virtual offset moved by ${moved} s, not one day"
[ $((virtual_now - before)) -ge 86390 ] || fail "reads through the virtual clock do not add its offset"
[ $((real_now - before)) -le 10 ] && [ $((real_now - before)) -ge -10 ] ||
  fail "the real clock moved ($before -> $real_now)"
rm -f "$probe"
trap - EXIT

# 3. The machine's system bus is out of reach. Through it a program without the
#    clock right asks the machine's own systemd-timedated, which the kernel's
#    refusal above does not bind (and the namespace's root is the machine's root
#    to polkit). Unless the caller names a bus of the tests' own, the address
#    names a socket that does not exist; the machine's own socket is refused.
case ${DBUS_SYSTEM_BUS_ADDRESS:-} in
  "") export DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/velmora-sandbox/no-system-bus" ;;
  *=/run/dbus/system_bus_socket* | *=/var/run/dbus/system_bus_socket*)
    fail "DBUS_SYSTEM_BUS_ADDRESS names the machine's system bus ($DBUS_SYSTEM_BUS_ADDRESS)" ;;
esac

if [ "$net" = 1 ]; then
  ip link set lo up || fail "could not bring up the loopback"
fi

export VELMORA_VCLOCK_FILE=$clock_file
before_preload=${VELMORA_SANDBOX_PRELOAD_BEFORE:-}
export LD_PRELOAD="$preload${before_preload:+:$before_preload}"
export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
unset VELMORA_SANDBOX_OUTER_NS VELMORA_SANDBOX_PRELOAD_BEFORE
exec "$@"
