#!/usr/bin/env bash
# The SNTP tests built for Windows (sntp_wine_test.exe), run under Wine inside the
# clock guard (its own user and network namespace, the virtual clock preloaded)
# against the fake SNTP servers of the tests, one per script, on this loopback.
#
# Usage: sntp_wine.sh SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER SNTP_WINE_TEST_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  fake_server=$2 test_exe=$3
  . "$here/wine.sh"
  tmp=$(e2e_tmpdir)

  # name, then the fake server's arguments; each on its own port.
  port=12300
  ports=""
  while read -r name args; do
    port=$((port + 1))
    # shellcheck disable=SC2086
    e2e_background "$tmp/$name.out" "$fake_server" --port "$port" $args --max-seconds 300
    ports+="$name=$port "
  done <<'SERVERS'
ahead --offset 2.5
length68 --length 68
length47 --length 47
wrong-originate --wrong-originate
mode3 --mode 3
mode5 --mode 5
kiss --kiss
stratum16 --stratum 16
leap3 --leap 3
zero-transmit --zero-transmit
empty --length 0
silent --silent
another-port --from-another-port
SERVERS
  # Nothing listens here: a datagram to it is refused.
  ports+="nobody=12399"
  for f in "$tmp"/*.out; do e2e_wait_ready "$f" "the fake server $(basename "$f" .out)"; done

  wine_prefix "$tmp/prefix"
  # Keep the prefix's server up between the programs of this run.
  wineserver -p 60
  export VELMORA_SNTP_PORTS=$ports WINEDEBUG=-all
  # WINEPATH is not needed: the program is self-contained.
  start=$(date +%s%N)
  status=0
  wine_run 120 "$tmp/wine.log" "$test_exe" --gtest_color=no || status=$?
  echo "test program ran in $(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }') s" >&2
  # A warm run: the same prefix, its wineserver still up.
  start=$(date +%s%N)
  wine_run 60 "$tmp/wine-warm.log" "$test_exe" --gtest_filter='SntpWithoutStart.*' >/dev/null || true
  echo "warm run of a small test in $(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }') s" >&2
  if [ "$status" != 0 ]; then
    grep -v 'wrong ELF class' "$tmp/wine.log" | tail -n 30 >&2 || true
    e2e_fail "sntp_wine_test.exe ended with $status"
  fi
  exit 0
fi

sandbox=$1 vclock=$2 fake_server=$3 test_exe=$4
. "$here/wine.sh"
wine_in_guard "$sandbox" "$vclock" "$here/sntp_wine.sh" --inside "$fake_server" "$test_exe"
