#!/usr/bin/env bash
# How far the clock right (CAP_SYS_TIME, bit 25) reaches in the real program, for
# three launches inside the clock guard:
#   root     as root of the namespace: every capability, as `sudo velmora` has;
#   ambient  with the right ambient and nothing else, as `capsh --addamb` or a
#            service manager's AmbientCapabilities= starts it;
#   file     a copy carrying the file right (setcap cap_sys_time+p), as installed.
# (ambient and file run with SECBIT_NOROOT, so that root of the namespace counts
# as an ordinary user there and the launch gives exactly what it says.)
# For each, while the window is idle: no thread of the program (the toolkit's
# included) holds the right effective, inheritable or ambient, and the permitted
# set still does; a program that GLib starts from inside (its session-bus
# launcher, dbus-launch, here a stand-in first on PATH that records its own
# state) holds none of it. Then Enter synchronises against a server 2.5 s ahead
# and the virtual clock moves by that: the right is still there for the one call.
#
# Usage: clock_right_e2e.sh VELMORA SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER SNTP_PROBE BUS_LOOKUP_LIB
#   BUS_LOOKUP_LIB is preloaded into the program and asks GLib for the session bus
#   once the toolkit is up (tests/e2e/bus_lookup.c).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
readonly kClockRight=25

if [ "${1:-}" = --inside ]; then
  velmora=$2 fake_server=$3 probe=$4 bus_lookup=$5
  . "$here/xvfb.sh"
  tmp=$(e2e_tmpdir)
  failed=0
  fail_case() {
    echo "FAIL: $launch: $*" >&2
    failed=1
  }

  e2e_background "$tmp/server.out" "$fake_server" --port 123 --offset 2.5 --max-seconds 100
  e2e_wait_sntp "$probe" 123 "the fake server"

  # The stand-in launcher: records its own state, then fails, so GLib goes on
  # without a bus.
  mkdir -p "$tmp/bin"
  cat >"$tmp/bin/dbus-launch" <<EOF
#!/bin/bash
cp /proc/\$\$/status "$tmp/launcher.part" && mv "$tmp/launcher.part" "$tmp/launcher.status"
exit 1
EOF
  chmod +x "$tmp/bin/dbus-launch"
  cp "$velmora" "$tmp/velmora-file-right"
  setcap cap_sys_time+p "$tmp/velmora-file-right" || e2e_fail "setcap on a copy failed"

  # has_right MASK: the hexadecimal capability mask holds the clock right.
  has_right() { [ $(((0x$1 >> kClockRight) & 1)) -eq 1 ]; }
  field() { awk -v f="$1:" '$1 == f {print $2}' "$2"; }

  e2e_start_xvfb 1280x800x24
  for launch in root ambient file; do
    case $launch in
      root) command=("$velmora") ;;
      ambient) command=(capsh --secbits=1 --inh=cap_sys_time --addamb=cap_sys_time -- -c 'exec "$0"' "$velmora") ;;
      file) command=(capsh --secbits=1 -- -c 'exec "$0"' "$tmp/velmora-file-right") ;;
    esac
    rm -f "$tmp/launcher.status"
    moved_before=$(e2e_clock_ns)
    # No bus address and no runtime directory: GLib has only its launcher left.
    e2e_start_app "$tmp/$launch.err" env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR \
      PATH="$tmp/bin:$PATH" LD_PRELOAD="$LD_PRELOAD:$bus_lookup" "${command[@]}"
    main=$E2E_WID
    pid=$E2E_PID
    deadline=$((SECONDS + 10))
    until [ -f "$tmp/launcher.status" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
    sleep 0.5  # the idle window, with the toolkit's threads all started

    threads=0
    for task in /proc/"$pid"/task/*; do
      cp "$task/status" "$tmp/thread.status" 2>/dev/null || continue
      threads=$((threads + 1))
      name=$(field Name "$tmp/thread.status")
      for set in CapEff CapInh CapAmb; do
        value=$(field "$set" "$tmp/thread.status")
        ! has_right "$value" || fail_case "thread $name holds the right in $set ($value)"
      done
      value=$(field CapPrm "$tmp/thread.status")
      has_right "$value" || fail_case "thread $name lost the right from its permitted set ($value)"
    done
    [ "$threads" -ge 2 ] || fail_case "only $threads thread(s) seen; the toolkit's are missing"
    echo "$launch: $threads threads, main thread $(grep -E '^Cap(Prm|Eff|Amb)' "/proc/$pid/status" | tr -s '\t\n' '  ')"

    if [ -f "$tmp/launcher.status" ]; then
      for set in CapPrm CapEff CapInh CapAmb; do
        value=$(field "$set" "$tmp/launcher.status")
        ! has_right "$value" || fail_case "the launcher GLib started holds the right in $set ($value)"
      done
      echo "$launch: launcher $(grep -E '^Cap(Prm|Eff|Amb)' "$tmp/launcher.status" | tr -s '\t\n' '  ')"
    else
      fail_case "GLib started no launcher within 10 s"
    fi

    # The right is still there for the one call that sets the clock.
    e2e_key "$main" Return
    e2e_wait_clock_moves "$moved_before" 7
    e2e_moved "$launch: the synchronisation" $(($(e2e_clock_ns) - moved_before)) 2500 20 || failed=1

    e2e_key "$main" Escape
    e2e_wait_exit "$E2E_PID" 15 || e2e_fail "$launch: Escape did not end the program"
    [ "$E2E_STATUS" -eq 0 ] || { cat "$tmp/$launch.err" >&2; fail_case "exit status $E2E_STATUS, want 0"; }
  done
  exit "$failed"
fi

velmora=$1 sandbox=$2 vclock=$3 fake_server=$4 probe=$5 bus_lookup=$6
. "$here/lib.sh"
clock_file=$(e2e_tmpdir)/clock
echo 0 >"$clock_file"
"$sandbox" --net --preload "$vclock" --clock-file "$clock_file" -- \
  bash "$here/clock_right_e2e.sh" --inside "$velmora" "$fake_server" "$probe" "$bus_lookup"
echo PASS
