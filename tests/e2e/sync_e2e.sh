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
#   Runs five cases: a server 2.5 s ahead (+2.5 s, within 20 ms), a silent server
#   (no move at all after the 5 s wait), chronyd -x serving the real time to
#   a program whose virtual clock starts 3 s behind it (+3 s, within 50 ms: the
#   step must have happened, not merely left the clock where it was), a server
#   that answers after 2 s while `date -s` steps the clock an hour forward 1 s
#   into the wait (the program sets nothing, so the clock keeps just that hour,
#   within 20 ms), and chronyd with no source, which answers as a server that is
#   not synchronised (the program refuses it within 1 s of Enter, not after the
#   5 s wait, and sets nothing).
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
    stepped) e2e_background "$tmp/server.out" "$fake_server" --port 123 --delay 2 --hold 2 --max-seconds 60 ;;
    chrony) e2e_start_chronyd "$chronyd" ;;
    unsynchronised) e2e_start_chronyd "$chronyd" "# no source, no local reference" ;;
  esac
  case $case_name in
    silent | stepped) e2e_wait_ready "$tmp/server.out" "the fake server" ;;
    unsynchronised)
      tries=0
      until "$probe" 123 200 any >/dev/null; do
        tries=$((tries + 1))
        [ $tries -lt 100 ] || e2e_fail "chronyd without a source does not answer on port 123"
        sleep 0.1
      done
      ;;
    *) e2e_wait_sntp "$probe" 123 "the $case_name server" ;;
  esac

  e2e_start_xvfb 1920x1080x24
  e2e_start_app "$tmp/app.err" "$velmora"
  before=$(e2e_clock_ns)
  e2e_key "$E2E_WID" Return
  # The command blocks the window while it runs (up to 5 s for a silent server),
  # so Escape, pressed once it has ended, is taken after it.
  case $case_name in
    silent)
      e2e_wait_line "$tmp/app.err" '^Unable to wait for NTP reply from the SNTP server' 10 "silent: the end of the 5 s wait"
      ;;
    stepped)
      # The server holds its reply back 2 s after the request: the clock is
      # stepped in between, while the program waits.
      e2e_wait_line "$tmp/server.out" '^request$' 5 "stepped: the server's request"
      date -u -s "+3600 seconds" >/dev/null
      e2e_wait_line "$tmp/app.err" '^The system clock was moved by \+3[56][0-9][0-9]\.[0-9]* s during the exchange' 6 \
        "stepped: the trace of the clock moved during the exchange"
      ;;
    unsynchronised)
      started=$(date +%s%N)
      until grep -q '^The last invalid reply failed the check: stratum not 1 to 15$' "$tmp/app.err"; do
        [ $(($(date +%s%N) - started)) -lt 4000000000 ] ||
          { cat "$tmp/app.err" >&2; e2e_fail "unsynchronised: chronyd's answer was not refused within 4 s"; }
        sleep 0.02
      done
      refused_ms=$((($(date +%s%N) - started) / 1000000))
      echo "unsynchronised: refused ${refused_ms} ms after Enter"
      [ "$refused_ms" -lt 1000 ] || e2e_fail "unsynchronised: refused only ${refused_ms} ms after Enter, want under 1000"
      ;;
    *) e2e_wait_clock_moves "$before" 5 ;;
  esac
  e2e_key "$E2E_WID" Escape
  e2e_expect_exit Escape "$tmp/app.err" 15
  exit 0
fi

velmora=$1 sandbox=$2 vclock=$3 fake_server=$4 probe=$5 chronyd=$6
. "$here/lib.sh"
tmp=$(e2e_tmpdir)
failed=0
cases=(ahead silent stepped chrony unsynchronised)
case $chronyd in none:*) cases=(ahead silent stepped) ;; esac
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
    stepped) e2e_moved stepped "$moved_ns" 3600000 20 || failed=1 ;;
    unsynchronised) e2e_moved unsynchronised "$moved_ns" 0 0 || failed=1 ;;
  esac
done
[ "$failed" = 0 ] || exit 1
case $chronyd in none:*) e2e_skip "chrony: chronyd is not available: ${chronyd#none:}" ;; esac
echo PASS
