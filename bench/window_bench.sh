#!/usr/bin/env bash
# The window's costs beside a minimal GTK 3 window, in the same run, on one private
# X server: time from start to the first painted clock (median of 10 starts), CPU used
# while idle over 60 s, and private memory (Private_Dirty of /proc/PID/smaps_rollup).
# Two start figures: to the window's first paint, and to its first text (the
# clock's, which the program writes at the first tick of its 500 ms timer, so that
# figure holds the half second by design). Goals: start <= 1.5 x the minimal window's, idle CPU <= 0.2 % of one core, private
# memory <= the minimal window's + 4 MiB. A session bus of the run's own runs beside
# them, with velmora's window on it, as on a desktop.
#
# Usage: window_bench.sh VELMORA MINIMAL_WINDOW SANDBOX PAINT_MARKER
#   PAINT_MARKER is the benchmark's preload (paint_marker.c), which has both
#   programs print "first paint" and "first text" on stderr; neither program
#   carries anything of the benchmark. SANDBOX is the tests' guard (user namespace +
#   virtual clock, VELMORA_VCLOCK_LIB names the library): velmora can set the
#   clock, so it never runs bare; the minimal window runs inside it too, so the
#   comparison stays fair. VELMORA_BENCH_IDLE_S shortens the idle span for a quick look.
set -euo pipefail
velmora=$1
minimal=$2
sandbox=${3:?the clock guard (tests/support/sandbox.sh) is required}
marker=${4:?the paint marker preload (bench_paint_marker) is required}
idle_s=${VELMORA_BENCH_IDLE_S:-60}
runs=10
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/xvfb.sh"

tmp=$(e2e_tmpdir)
e2e_start_xvfb 1920x1080x24

# A session bus of the run's own, so that velmora's window is on it (its bus
# object counts in every figure), as on a desktop; the minimal window has none.
bus_pid=""
if command -v dbus-daemon >/dev/null; then
  e2e_background "$tmp/bus.out" dbus-daemon --session --nofork --address="unix:path=$tmp/bus" --print-address=1
  bus_pid=$E2E_BG
  for _ in $(seq 100); do grep -q '^unix:' "$tmp/bus.out" && break; sleep 0.05; done
  DBUS_SESSION_BUS_ADDRESS=$(grep -m1 '^unix:' "$tmp/bus.out" || true)
  export DBUS_SESSION_BUS_ADDRESS
else
  echo "note: no dbus-daemon; velmora's window runs without a session bus" >&2
  unset DBUS_SESSION_BUS_ADDRESS
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

launch() {  # launch PROGRAM -> starts it with stderr on a fifo opened on fd 4
  # The program's own start is stamped just before its exec, after the guard's
  # checks, so the guard's cost is in neither figure; the marker is preloaded
  # there, into the program alone, beside the guard's virtual clock.
  local stamp='printf "start %s\n" "$EPOCHREALTIME" >&2; LD_PRELOAD="$MARKER${LD_PRELOAD:+:$LD_PRELOAD}" exec "$@"'
  rm -f "$tmp/err"
  mkfifo "$tmp/err"
  # The clock file is the run's own: the guard, ended by its pid in stop, would
  # leave a temporary one behind.
  MARKER=$marker "$sandbox" --clock-file "$tmp/clock" bash -c "$stamp" _ "$1" 2>"$tmp/err" &
  E2E_PID=$!
  exec 4<"$tmp/err"
}

START_US=0
wait_marker() {  # wait_marker MARKER: reads fd 4 until MARKER (10 s at most); sets START_US
  local line
  while read -r -t 10 line <&4; do
    case $line in
      "start "*) START_US=${line#start }; START_US=${START_US/./} ;;
      "$1") return 0 ;;
    esac
  done
  return 1
}

window_pid() {  # the process that owns the window named $1 (the guard runs it as a grandchild)
  local wid
  wid=$(e2e_wait_window "$1" 20) || return 1
  xdotool getwindowpid "$wid"
}

stop() {  # stop WINDOW_NAME: ends the program (by its pid) and the guard around it
  local pid
  pid=$(window_pid "$1") && kill "$pid" 2>/dev/null || true
  kill "$E2E_PID" 2>/dev/null || true
  wait "$E2E_PID" 2>/dev/null || true
  E2E_PID=""
  exec 4<&-
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

one_start() {  # one_start PROGRAM WINDOW_NAME -> "PAINT_US TEXT_US" from exec
  local paint text
  launch "$1"
  wait_marker "first paint" || { stop "$2"; echo "no first paint from $1" >&2; return 1; }
  paint=${EPOCHREALTIME/./}
  wait_marker "first text" || { stop "$2"; echo "no first text from $1" >&2; return 1; }
  text=${EPOCHREALTIME/./}
  stop "$2"
  echo "$((paint - START_US)) $((text - START_US))"
}

# Alternate the two programs so that a slow patch of the machine hits both.
: >"$tmp/min.us"
: >"$tmp/app.us"
for i in $(seq "$runs"); do
  one_start "$minimal" MINIMAL >>"$tmp/min.us"
  one_start "$velmora" ORBIQUE >>"$tmp/app.us"
done
to_ms() { median | awk '{printf "%.1f\n", $1 / 1000}'; }
min_paint=$(cut -d' ' -f1 "$tmp/min.us" | to_ms)
app_paint=$(cut -d' ' -f1 "$tmp/app.us" | to_ms)
min_text=$(cut -d' ' -f2 "$tmp/min.us" | to_ms)
app_text=$(cut -d' ' -f2 "$tmp/app.us" | to_ms)

# Idle: both run side by side, after their first paint and a short settling time.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
private_kib() { awk '/^Private_Dirty:/ {print $2}' "/proc/$1/smaps_rollup"; }

launch "$minimal"
wait_marker "first text"
min_wrap=$E2E_PID
exec 5<&4 4<&-
min_pid=$(window_pid MINIMAL)
launch "$velmora"
wait_marker "first text"
app_pid=$(window_pid ORBIQUE)
sleep 2
min_t0=$(ticks "$min_pid"); app_t0=$(ticks "$app_pid")
sleep "$idle_s"
min_t1=$(ticks "$min_pid"); app_t1=$(ticks "$app_pid")
min_mem=$(private_kib "$min_pid"); app_mem=$(private_kib "$app_pid")
on_bus=absent
if [ -n "$bus_pid" ] && gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "org.tarvesk.Velmora.instance$app_pid" 2>/dev/null | grep -q true; then
  on_bus=present
fi
stop ORBIQUE
kill "$min_pid" 2>/dev/null || true
wait "$min_wrap" 2>/dev/null || true
exec 5<&-

hz=$(getconf CLK_TCK)
cpu() { awk -v t="$1" -v hz="$hz" -v s="$idle_s" 'BEGIN {printf "%.3f\n", t / hz / s * 100}'; }
min_cpu=$(cpu $((min_t1 - min_t0)))
app_cpu=$(cpu $((app_t1 - app_t0)))

verdict() { if awk "BEGIN {exit !($1)}"; then echo ok; else echo MISSED; fi; }
printf '%-34s %12s %12s %10s %s\n' "window" "minimal" "velmora" "ratio/diff" "goal"
printf '%-34s %12s %12s %10s %s\n' "start to window painted (ms, med)" "$min_paint" "$app_paint" \
  "$(awk -v a="$app_paint" -v m="$min_paint" 'BEGIN {printf "%.2fx", a / m}')" \
  "<= 1.5x $(verdict "$app_paint <= 1.5 * $min_paint")"
# The clock's first text comes with the first tick of its 500 ms timer, by design.
printf '%-34s %12s %12s %10s %s\n' "start to clock text (ms, med)" "$min_text" "$app_text" \
  "$(awk -v a="$app_text" -v m="$min_text" 'BEGIN {printf "%.2fx", a / m}')" \
  "<= 1.5x + 500 ms tick $(verdict "$app_text <= 1.5 * $min_text + 500")"
printf '%-34s %12s %12s %10s %s\n' "idle CPU over ${idle_s} s (% of a core)" "$min_cpu" "$app_cpu" "" \
  "<= 0.2 % $(verdict "$app_cpu <= 0.2")"
printf '%-34s %12s %12s %10s %s\n' "private memory (KiB)" "$min_mem" "$app_mem" \
  "+$((app_mem - min_mem))" "<= +4096 $(verdict "$app_mem - $min_mem <= 4096")"
echo "velmora's window on the session bus during the idle span: $on_bus"
