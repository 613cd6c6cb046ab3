#!/usr/bin/env bash
# Who may set the clock, measured in one run on the tests' system bus (the
# machine's systemd-timedated with the virtual clock, and polkitd: sandbox.sh
# --system-bus), against the fake time server, each click over the window's
# session bus:
#   1. the time a synchronisation takes through the system's authorization (a
#      member of velmora: timedated asks polkitd) beside the direct path (root of
#      the namespace, which holds the right): the median of RUNS clicks each, taken
#      in turns after one click each to warm up, and their ratio; beside them the
#      floor of each user, a call that only reads a label (the driving call's own
#      cost, setpriv's included);
#   2. a user outside the group starting a copy with the file right, as the
#      1.0.0.1 package installed the program (setcap cap_sys_time+p), with servers
#      94,608,000 s ahead and 3,600 s behind: how far the clock moved, for VELMORA
#      and, given, for BEFORE (a build of the program before the authorization
#      path). Such a copy runs in the loader's secure mode, so the virtual clock
#      reaches it through sandbox.sh --secure-preload.
#
# Usage: authorization_bench.sh VELMORA SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER [BEFORE]
#   VELMORA and BEFORE are release builds (a sanitizer's runtime refuses a library
#   loaded ahead of it in secure mode). VELMORA_BENCH_RUNS: clicks per path (15).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
path=/org/tarvesk/Velmora/MainWindow
iface=org.tarvesk.Velmora.Window1

if [ "${1:-}" = --inside ]; then
  velmora=$2 fake_server=$3 before=$4 runs=$5
  . "$here/../tests/e2e/xvfb.sh"
  tmp=$(e2e_tmpdir)
  shared=${VELMORA_SANDBOX_SHARED:?not inside the guard with a system bus}
  export TZ=UTC
  real() { env -u LD_PRELOAD date +%s%N; }
  as() {  # as USER: sets AS, the command prefix that runs a program as USER on USER's session bus
    # No accessibility bridge: the first window's bus, announced on the display,
    # belongs to its user alone.
    AS=(env HOME="$shared/home-$1" DBUS_SESSION_BUS_ADDRESS="unix:path=$shared/session-$1" NO_AT_BRIDGE=1)
    [ "$1" = root ] || AS=(setpriv --reuid="$1" --regid="$1" --init-groups -- "${AS[@]}")
  }
  e2e_start_xvfb 1024x768x24
  for user in root member other; do
    mkdir -p "$shared/home-$user"
    chown "$user:$user" "$shared/home-$user"
    as "$user"
    e2e_background "$tmp/session-$user.out" "${AS[@]}" dbus-daemon --session --nofork \
      --address="unix:path=$shared/session-$user" --print-address=1
    for _ in $(seq 100); do grep -qs '^unix:' "$tmp/session-$user.out" && break; sleep 0.05; done
  done
  server=""
  serve() {  # serve OFFSET: the fake server, afresh
    [ -z "$server" ] || e2e_end "$server"
    e2e_background "$tmp/server.out" "$fake_server" --port 123 --offset "$1" --max-seconds 300
    server=$E2E_BG
    e2e_wait_ready "$tmp/server.out" "the fake server"
  }
  start() {  # start USER LOG COMMAND...: the window as USER on USER's session bus; sets APP
    local user=$1 log=$2
    shift 2
    as "$user"
    e2e_start_app "$log" "${AS[@]}" "$@"
    APP=$E2E_PID
    E2E_BACKGROUND+=("$APP")
    E2E_PID=""
    "${AS[@]}" gdbus wait --session --timeout 20 "org.tarvesk.Velmora.instance$APP" || e2e_fail "no window of $user on its bus"
  }
  call() {  # call USER PID METHOD ARGS...
    local user=$1 pid=$2 method=$3
    shift 3
    as "$user"
    "${AS[@]}" gdbus call --session --timeout 60 --dest "org.tarvesk.Velmora.instance$pid" \
      --object-path "$path" --method "$iface.$method" -- "$@" >/dev/null
  }
  click_ms() {  # click_ms USER PID [METHOD ARGS]: one synchronisation (or call), in microseconds
    local t0 t1 user=$1 pid=$2
    shift 2
    [ $# -gt 0 ] || set -- ClickButton 1000
    t0=$(real)
    call "$user" "$pid" "$@"
    t1=$(real)
    echo $(((t1 - t0) / 1000))
  }
  stop() {  # stop USER PID
    call "$1" "$2" ClickButton 1006 || true
    e2e_end "$2"
  }

  # 1. Direct beside timedated, in turns.
  serve 2.5
  start root "$tmp/root.err" "$velmora"
  direct=$APP
  start member "$tmp/member.err" "$velmora"
  member=$APP
  echo "warm-up direct $(click_ms root "$direct") timedated $(click_ms member "$member")"
  for _ in $(seq "$runs"); do
    echo "direct $(click_ms root "$direct")"
    echo "timedated $(click_ms member "$member")"
    echo "floor-direct $(click_ms root "$direct" GetControlText 1009)"
    echo "floor-timedated $(click_ms member "$member" GetControlText 1009)"
  done
  stop root "$direct"
  stop member "$member"
  grep -h "Failed in call" "$tmp/root.err" "$tmp/member.err" && e2e_fail "a timed click did not set the clock"

  # 2. A user outside the group, the file right, each program.
  log=${VELMORA_VCLOCK_LOG:?no step log}
  for program in after before; do
    binary=$velmora
    [ "$program" = after ] || binary=$before
    [ -n "$binary" ] || continue
    cp "$binary" "$shared/velmora-$program"
    setcap cap_sys_time+p "$shared/velmora-$program"
    for offset in 94608000 -3600; do
      serve "$offset"
      lines=$(wc -l <"$log")
      start other "$tmp/file.err" env LD_PRELOAD="$VELMORA_SANDBOX_SECURE_PRELOAD" "$shared/velmora-$program"
      app=$APP
      call other "$app" ClickButton 1000
      stop other "$app"
      moved=$(tail -n +$((lines + 1)) "$log" | awk '$1 == "step" {sum += $3} END {printf "%d", sum / 1e9}')
      steps=$(tail -n +$((lines + 1)) "$log" | awk '$1 == "step"' | wc -l)
      why=$(grep -v "^velmora: no session bus" "$tmp/file.err" | tr '\n' '|' || true)
      echo "file-right $program $offset moved $moved steps $steps trace ${why:-none}"
    done
  done
  exit 0
fi

velmora=$1 sandbox=$2 vclock=$3 fake_server=$4 before=${5:-}
runs=${VELMORA_BENCH_RUNS:-15}
. "$here/../tests/e2e/lib.sh"
tmp=$(e2e_tmpdir)
e2e_system_bus_dir "$tmp/bus"
cp "$here/../packaging/velmora.rules" "$tmp/bus/share-rules.d/50-velmora.rules"
echo 0 >"$tmp/clock"
: >"$tmp/steps"
[ -z "$before" ] || before=$(realpath "$before")
VELMORA_VCLOCK_LOG=$tmp/steps "$sandbox" --net --system-bus "$tmp/bus" --secure-preload --preload "$vclock" \
  --clock-file "$tmp/clock" -- bash "$here/authorization_bench.sh" --inside "$(realpath "$velmora")" \
  "$(realpath "$fake_server")" "$before" "$runs" >"$tmp/out" || { cat "$tmp/out" "$tmp/bus/daemons.log" >&2; exit 1; }

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
direct=$(awk '$1 == "direct" {print $2}' "$tmp/out" | median)
timedated=$(awk '$1 == "timedated" {print $2}' "$tmp/out" | median)
floor_d=$(awk '$1 == "floor-direct" {print $2}' "$tmp/out" | median)
floor_t=$(awk '$1 == "floor-timedated" {print $2}' "$tmp/out" | median)
sed -n 's/^warm-up direct \([0-9]*\) timedated \([0-9]*\)$/first click (timedated started by the bus): direct \1 us, timedated \2 us/p' "$tmp/out"
awk -v r="$runs" -v d="$direct" -v t="$timedated" -v fd="$floor_d" -v ft="$floor_t" 'BEGIN {
  printf "synchronisation, median of %d: direct %.1f ms, through timedated (member) %.1f ms: %.2f x\n", r, d / 1e3, t / 1e3, t / d
  printf "  less each user'"'"'s floor (a call that reads a label: %.1f and %.1f ms): direct %.1f ms, timedated %.1f ms: %.2f x\n",
    fd / 1e3, ft / 1e3, (d - fd) / 1e3, (t - ft) / 1e3, (t - ft) / (d - fd) }'
while read -r _ program offset _ moved _ steps _ trace; do
  printf 'a user outside the group, file-right copy of %s, server %+d s: clock moved %+d s (%d steps); trace: %s\n' \
    "$program" "$offset" "$moved" "$steps" "$trace"
done < <(grep '^file-right ' "$tmp/out")
