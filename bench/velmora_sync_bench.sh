#!/usr/bin/env bash
# velmora-sync from start to exit, beside a C floor and the peers, in paired runs
# (bench/start_to_exit.c: each round runs every command once, in order; the
# median of ROUNDS rounds, at least 30, and the median of the per-round ratios to
# the floor). Everything runs inside the tests' clock guard, in a private network
# namespace, against the scripted server on 127.0.0.1:123 (0.25 s ahead):
#
#   query  the floor (bench/sntp_floor.c: socket, connect, one exchange, exit),
#          velmora-sync --query, ntpsec's ntpdig, python's ntplib (NTPClient().
#          request) and chronyd -Q (one sample, no clock control)
#   set    the floor with one clock_settime, velmora-sync setting the (virtual)
#          clock directly (root of the namespace holds the right), and, as it
#          was done before velmora-sync, the window driven over the session bus
#          (bench/window_sync_driver.c: start velmora under Xvfb, find it on the
#          bus, set 1009, click 1000, read 1005 and 1003, click 1006)
#
# then the libraries velmora-sync loads (ldd) and its system calls per run
# (strace -c -f, a query and a set). The peers come from their Debian packages,
# unpacked into the build (tests/support/peer_package.sh), never installed.
# Goal: velmora-sync at most 1.5x the floor, for the query and for the set.
#
# Usage: velmora_sync_bench.sh BUILD SANDBOX [ROUNDS]
#   BUILD holds src/velmora-sync, src/velmora, bench/{start_to_exit,sntp_floor,
#   window_sync_driver} and tests/support/{fake_sntp_server,libvelmora_vclock.so}.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  build=$2 rounds=$3 chronyd=$4 ntpdig=$5 ntp_py=$6 ntplib_py=$7
  . "$here/../tests/e2e/xvfb.sh"
  tmp=$(e2e_tmpdir)
  sync=$build/src/velmora-sync
  e2e_background "$tmp/server.out" "$build/tests/support/fake_sntp_server" --port 123 --offset 0.25 \
    --max-seconds 1800
  e2e_wait_ready "$tmp/server.out" "the fake server"

  peers=()
  if [ -n "$chronyd" ]; then
    peers+=(";" "chronyd -Q" 0 "$chronyd" -Q -u root -f /dev/null "server 127.0.0.1 iburst maxsamples 1")
  fi
  if [ -n "$ntpdig" ] && [ -n "$ntp_py" ]; then
    # ntpsec's module looks for its C part beside itself first.
    mkdir -p "$tmp/py"
    cp -r "$ntp_py/ntp" "$tmp/py/ntp"
    cp "$ntp_py/../../x86_64-linux-gnu/ntp/libntpc.so.1" "$tmp/py/ntp/libntpc.so"
    peers+=(";" ntpdig 0 /usr/bin/env PYTHONPATH="$tmp/py" /usr/bin/python3 "$ntpdig" 127.0.0.1)
  fi
  if [ -n "$ntplib_py" ]; then
    peers+=(";" "python ntplib" 0 /usr/bin/env PYTHONPATH="$ntplib_py" /usr/bin/python3 -c
      "import ntplib; ntplib.NTPClient().request('127.0.0.1', version=3)")
  fi

  echo "-- query: one exchange, nothing set ($rounds paired rounds)"
  "$build/bench/start_to_exit" "$rounds" \
    "C floor" 0 "$build/bench/sntp_floor" 127.0.0.1 ";" \
    "velmora-sync --query" 0 "$sync" --server 127.0.0.1 --query "${peers[@]}"

  # The window needs a display and a session bus of its own.
  e2e_start_xvfb 1280x800x24
  e2e_background "$tmp/bus.out" dbus-daemon --session --nofork --address="unix:path=$tmp/bus" --print-address=1
  for _ in $(seq 100); do grep -q '^unix:' "$tmp/bus.out" && break; sleep 0.05; done
  DBUS_SESSION_BUS_ADDRESS=$(grep -m1 '^unix:' "$tmp/bus.out")
  export DBUS_SESSION_BUS_ADDRESS
  echo "-- set: one exchange and one step of the (virtual) clock ($rounds paired rounds)"
  "$build/bench/start_to_exit" "$rounds" \
    "C floor + clock_settime" 0 "$build/bench/sntp_floor" 127.0.0.1 set ";" \
    "velmora-sync" 0 "$sync" --server 127.0.0.1 ";" \
    "before: window over the bus" 0 "$build/bench/window_sync_driver" "$build/src/velmora" 127.0.0.1

  echo "-- ldd velmora-sync"
  ldd "$sync" | awk '{print "   " $1}'
  echo "   ($(ldd "$sync" | wc -l) entries; velmora: $(ldd "$build/src/velmora" | wc -l))"
  if command -v strace >/dev/null; then
    for run in "--query" ""; do
      echo "-- strace -c -f velmora-sync --server 127.0.0.1 $run"
      # shellcheck disable=SC2086 # the run's one option, or none
      strace -c -f -o "$tmp/strace" "$sync" --server 127.0.0.1 $run >/dev/null 2>&1 || true
      sed 's/^/   /' "$tmp/strace"
    done
  else
    echo "-- strace is not installed: no system-call counts"
  fi
  exit 0
fi

build=$(realpath "$1") sandbox=$2 rounds=${3:-31}
[ "$rounds" -ge 30 ] || { echo "velmora_sync_bench.sh: at least 30 rounds, not $rounds" >&2; exit 2; }
peer() {  # peer PACKAGE PATH: the unpacked path, or empty (with the reason on stderr)
  "$here/../tests/support/peer_package.sh" "$build/peers" "$1" "$2" || echo "note: $1 is not available" >&2
}
chronyd=$(peer chrony usr/sbin/chronyd)
ntpdig=$(peer ntpsec-ntpdig usr/bin/ntpdig)
ntp_py=$(peer python3-ntp usr/lib/python3/dist-packages/)
ntplib_py=$(peer python3-ntplib usr/lib/python3/dist-packages/)
"$sandbox" --net --preload "$build/tests/support/libvelmora_vclock.so" -- \
  bash "$here/velmora_sync_bench.sh" --inside "$build" "$rounds" "$chronyd" "$ntpdig" "$ntp_py" "$ntplib_py"
