#!/usr/bin/env bash
# The synchronise command on the real program: inside the clock guard (a user and
# network namespace of its own, the virtual clock preloaded), under a private X
# server, with a time server on 127.0.0.1:123 of that namespace. The address field
# is blank, which yields 0.0.0.0, which Linux delivers to the local host. Enter
# clicks the synchronise button; afterwards the virtual clock must have moved as
# the server said, and the real clock not at all (the guard sees to that).
#
# Usage: sync_e2e.sh VELMORA SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER SNTP_PROBE
#   runs three cases: a server 2.5 s ahead (+2.5 s, within 20 ms), a silent server
#   (no move at all after the 5 s wait), and chronyd -x serving the real time to
#   a program whose virtual clock starts 3 s behind it (+3 s, within 50 ms: the
#   step must have happened, not merely left the clock where it was).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  # Inside the guard: $2 case, $3 velmora, $4 fake server, $5 probe, $6 clock file.
  case_name=$2 velmora=$3 fake_server=$4 probe=$5 clock_file=$6
  . "$here/xvfb.sh"
  tmp=$(e2e_tmpdir)
  server_pid=""
  stop_server() {
    if [ -n "$server_pid" ]; then
      kill "$server_pid" 2>/dev/null || true
      wait "$server_pid" 2>/dev/null || true
    fi
  }
  trap 'stop_server; e2e_cleanup' EXIT

  case $case_name in
    ahead) "$fake_server" --port 123 --offset 2.5 --max-seconds 60 >"$tmp/server.out" 2>&1 & ;;
    silent) "$fake_server" --port 123 --silent --max-seconds 60 >"$tmp/server.out" 2>&1 & ;;
    chrony)
      cat >"$tmp/chrony.conf" <<CONF
port 123
bindaddress 127.0.0.1
allow 127.0.0.1
local stratum 8
cmdport 0
bindcmdaddress /
driftfile $tmp/drift
pidfile $tmp/chronyd.pid
CONF
      # Without the virtual clock: chronyd serves the real time (-x: it never
      # sets a clock; the namespace would refuse it anyway).
      env -u LD_PRELOAD /usr/sbin/chronyd -x -d -u root -f "$tmp/chrony.conf" >"$tmp/server.out" 2>&1 &
      ;;
  esac
  server_pid=$!
  if [ "$case_name" = silent ]; then
    deadline=$((SECONDS + 10))
    until grep -q ready "$tmp/server.out" 2>/dev/null; do
      [ $SECONDS -lt $deadline ] || e2e_fail "the fake server did not start"
      sleep 0.05
    done
  else
    tries=0
    until "$probe" 123 200 >/dev/null; do
      tries=$((tries + 1))
      [ $tries -lt 100 ] || { cat "$tmp/server.out" >&2; e2e_fail "the $case_name server does not answer"; }
      sleep 0.1
    done
  fi

  e2e_start_xvfb 1920x1080x24
  e2e_spawn "$tmp/app.err" "$velmora"
  main=$(e2e_wait_window ORBIQUE 20) || { cat "$tmp/app.err" >&2; e2e_fail "no window named ORBIQUE"; }
  e2e_key "$main" Return
  # The command blocks the window while it runs: up to 5 s for a silent server.
  if [ "$case_name" = silent ]; then
    sleep 6.5
  else
    start_offset=$(($(cat "$clock_file")))
    deadline=$((SECONDS + 5))
    while [ $(($(cat "$clock_file"))) -eq "$start_offset" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    sleep 0.5
  fi
  e2e_key "$main" Escape
  e2e_wait_exit "$E2E_PID" 15 || e2e_fail "Escape did not end the program"
  [ "$E2E_STATUS" -eq 0 ] || { cat "$tmp/app.err" >&2; e2e_fail "exit status $E2E_STATUS, want 0"; }
  exit 0
fi

velmora=$1 sandbox=$2 vclock=$3 fake_server=$4 probe=$5
failed=0
for case_name in ahead silent chrony; do
  clock_file=$(mktemp "${TMPDIR:-/tmp}/velmora-sync-clock.XXXXXX")
  start_ns=0
  [ "$case_name" = chrony ] && start_ns=-3000000000  # the virtual clock 3 s behind
  echo "$start_ns" >"$clock_file"
  if ! "$sandbox" --net --preload "$vclock" --clock-file "$clock_file" -- \
      bash "$here/sync_e2e.sh" --inside "$case_name" "$velmora" "$fake_server" "$probe" "$clock_file"; then
    echo "FAIL: $case_name: the run inside the guard failed" >&2
    failed=1
    rm -f "$clock_file"
    continue
  fi
  moved_ns=$(($(cat "$clock_file") - start_ns))
  rm -f "$clock_file"
  moved_ms=$((moved_ns / 1000000))
  case $case_name in
    ahead) want=2500 tolerance=20 ;;
    silent) want=0 tolerance=0 ;;
    chrony) want=3000 tolerance=49 ;;
  esac
  diff=$((moved_ms - want))
  if [ "$case_name" = silent ] && [ "$moved_ns" -ne 0 ]; then
    echo "FAIL: silent: the clock moved by $moved_ns ns" >&2
    failed=1
  elif [ "${diff#-}" -gt "$tolerance" ]; then
    echo "FAIL: $case_name: the clock moved by $moved_ms ms, want $want ms within $tolerance ms" >&2
    failed=1
  else
    echo "ok: $case_name: the virtual clock moved by $moved_ms ms ($moved_ns ns)"
  fi
done
[ "$failed" = 0 ] && echo PASS
exit "$failed"
