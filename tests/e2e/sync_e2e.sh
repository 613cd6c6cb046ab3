#!/usr/bin/env bash
# The synchronise command on the real program: inside the clock guard (a user and
# network namespace of its own, the virtual clock preloaded), under a private X
# server, with a time server on 127.0.0.1:123 of that namespace. The address field
# is blank, which yields 0.0.0.0, which Linux delivers to the local host. Enter
# clicks the synchronise button; afterwards the virtual clock must have moved as
# the server said, and the real clock not at all (the guard sees to that).
#
# Usage: sync_e2e.sh VELMORA SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER SNTP_PROBE CHRONYD
#   CHRONYD is chronyd unpacked from its package (tests/support/peer_package.sh),
#   or "none:WHY" where it is not available: the chrony case is then skipped.
#   Runs three cases: a server 2.5 s ahead (+2.5 s, within 20 ms), a silent server
#   (no move at all after the 5 s wait), and chronyd -x serving the real time to
#   a program whose virtual clock starts 3 s behind it (+3 s, within 50 ms: the
#   step must have happened, not merely left the clock where it was).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  # Inside the guard: $2 case, $3 velmora, $4 fake server, $5 probe, $6 chronyd.
  case_name=$2 velmora=$3 fake_server=$4 probe=$5 chronyd=$6
  . "$here/xvfb.sh"
  tmp=$(e2e_tmpdir)

  case $case_name in
    ahead) e2e_background "$tmp/server.out" "$fake_server" --port 123 --offset 2.5 --max-seconds 60 ;;
    silent) e2e_background "$tmp/server.out" "$fake_server" --port 123 --silent --max-seconds 60 ;;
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
      e2e_background "$tmp/server.out" env -u LD_PRELOAD "$chronyd" -x -d -u root -f "$tmp/chrony.conf"
      ;;
  esac
  if [ "$case_name" = silent ]; then
    e2e_wait_ready "$tmp/server.out" "the fake server"
  else
    e2e_wait_sntp "$probe" 123 "the $case_name server"
  fi

  e2e_start_xvfb 1920x1080x24
  e2e_start_app "$tmp/app.err" "$velmora"
  e2e_key "$E2E_WID" Return
  # The command blocks the window while it runs: up to 5 s for a silent server.
  if [ "$case_name" = silent ]; then
    sleep 6.5
  else
    e2e_wait_clock_moves "$(e2e_clock_ns)" 5
    sleep 0.5
  fi
  e2e_key "$E2E_WID" Escape
  e2e_expect_exit Escape "$tmp/app.err" 15
  exit 0
fi

velmora=$1 sandbox=$2 vclock=$3 fake_server=$4 probe=$5 chronyd=$6
. "$here/lib.sh"
tmp=$(e2e_tmpdir)
failed=0
cases=(ahead silent chrony)
case $chronyd in none:*) cases=(ahead silent) ;; esac
for case_name in "${cases[@]}"; do
  clock_file=$tmp/$case_name.clock
  start_ns=0
  [ "$case_name" = chrony ] && start_ns=-3000000000  # the virtual clock 3 s behind
  echo "$start_ns" >"$clock_file"
  if ! "$sandbox" --net --preload "$vclock" --clock-file "$clock_file" -- \
      bash "$here/sync_e2e.sh" --inside "$case_name" "$velmora" "$fake_server" "$probe" "$chronyd"; then
    echo "FAIL: $case_name: the run inside the guard failed" >&2
    failed=1
    continue
  fi
  moved_ns=$(($(e2e_clock_ns "$clock_file") - start_ns))
  case $case_name in
    ahead) e2e_moved ahead "$moved_ns" 2500 20 || failed=1 ;;
    silent) e2e_moved silent "$moved_ns" 0 0 || failed=1 ;;
    chrony) e2e_moved chrony "$moved_ns" 3000 49 || failed=1 ;;
  esac
done
[ "$failed" = 0 ] || exit 1
case $chronyd in none:*) e2e_skip "chrony: chronyd is not available: ${chronyd#none:}" ;; esac
echo PASS
