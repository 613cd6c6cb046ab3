#!/usr/bin/env bash
# What a user outside the group velmora does to the clock with a copy of the
# program that carries the file right, as the 1.0.0.1 package installed it
# (setcap cap_sys_time+p), against servers 94,608,000 s ahead and 3,600 s behind,
# clicked over the window's session bus: how far the clock moved (the virtual
# clock's step log) and what the trace said, for VELMORA and, given, for BEFORE (a
# build of the program before the system's authorization), in one run on the
# tests' system bus (sandbox.sh --system-bus: the machine's systemd-timedated with
# the virtual clock, and polkitd, the package's rule). Such a copy runs in the
# loader's secure mode, so the virtual clock reaches it through sandbox.sh
# --secure-preload.
#
# Usage: file_right_clock.sh VELMORA SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER [BEFORE]
#   VELMORA and BEFORE are release builds (a sanitizer's runtime refuses a library
#   loaded ahead of it in secure mode).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
path=/org/tarvesk/Velmora/MainWindow
iface=org.tarvesk.Velmora.Window1

if [ "${1:-}" = --inside ]; then
  velmora=$2 fake_server=$3 before=$4
  . "$here/../tests/e2e/xvfb.sh"
  tmp=$(e2e_tmpdir)
  shared=${VELMORA_SANDBOX_SHARED:?not inside the guard with a system bus}
  export TZ=UTC
  # Everything runs as the user "other", on its own session bus.
  mkdir -p "$shared/home"
  chown other:other "$shared/home"
  as=(setpriv --reuid=other --regid=other --init-groups -- env HOME="$shared/home"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$shared/session")
  e2e_start_xvfb 1024x768x24
  e2e_background "$tmp/session.out" "${as[@]}" dbus-daemon --session --nofork \
    --address="unix:path=$shared/session" --print-address=1
  for _ in $(seq 100); do grep -qs '^unix:' "$tmp/session.out" && break; sleep 0.05; done
  server=""
  serve() {  # serve OFFSET: the fake server, afresh
    [ -z "$server" ] || e2e_end "$server"
    e2e_background "$tmp/server.out" "$fake_server" --port 123 --offset "$1" --max-seconds 300
    server=$E2E_BG
    e2e_wait_ready "$tmp/server.out" "the fake server"
  }
  call() {  # call PID METHOD ARGS...
    local pid=$1 method=$2
    shift 2
    "${as[@]}" gdbus call --session --timeout 60 --dest "org.tarvesk.Velmora.instance$pid" \
      --object-path "$path" --method "$iface.$method" -- "$@" >/dev/null
  }

  # A user outside the group, the file right, each program.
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
      e2e_start_app "$tmp/file.err" "${as[@]}" LD_PRELOAD="$VELMORA_SANDBOX_SECURE_PRELOAD" "$shared/velmora-$program"
      app=$E2E_PID
      "${as[@]}" gdbus wait --session --timeout 20 "org.tarvesk.Velmora.instance$app" || e2e_fail "no window on the bus"
      call "$app" ClickButton 1000
      call "$app" ClickButton 1006 || true
      e2e_wait_exit "$app" 15 || e2e_fail "1006 did not end the program"
      moved=$(tail -n +$((lines + 1)) "$log" | awk '$1 == "step" {sum += $3} END {printf "%d", sum / 1e9}')
      steps=$(tail -n +$((lines + 1)) "$log" | awk '$1 == "step"' | wc -l)
      why=$(grep -v "^velmora: no session bus" "$tmp/file.err" | tr '\n' '|' || true)
      echo "file-right $program $offset moved $moved steps $steps trace ${why:-none}"
    done
  done
  exit 0
fi

velmora=$1 sandbox=$2 vclock=$3 fake_server=$4 before=${5:-}
. "$here/../tests/e2e/lib.sh"
tmp=$(e2e_tmpdir)
e2e_system_bus_dir "$tmp/bus"
cp "$here/../packaging/velmora.rules" "$tmp/bus/share-rules.d/50-velmora.rules"
echo 0 >"$tmp/clock"
: >"$tmp/steps"
[ -z "$before" ] || before=$(realpath "$before")
VELMORA_VCLOCK_LOG=$tmp/steps "$sandbox" --net --system-bus "$tmp/bus" --secure-preload --preload "$vclock" \
  --clock-file "$tmp/clock" -- bash "$here/file_right_clock.sh" --inside "$(realpath "$velmora")" \
  "$(realpath "$fake_server")" "$before" >"$tmp/out" || { cat "$tmp/out" "$tmp/bus/daemons.log" >&2; exit 1; }

while read -r _ program offset _ moved _ steps _ trace; do
  printf 'a user outside the group, file-right copy of %s, server %+d s: clock moved %+d s (%d steps); trace: %s\n' \
    "$program" "$offset" "$moved" "$steps" "$trace"
done < <(grep '^file-right ' "$tmp/out")
