#!/usr/bin/env bash
# The contract tables against every implementation, side by side: the simulators
# (plain), the Linux layer (inside the clock guard) and the real platform under
# Wine (contract_windows_test.exe, inside the clock guard, with a fresh prefix
# and the answering peers of udp_peer on the private loopback). Writes the table
# (contract_table.sh) to OUT_MD; with DOC_MD, fails when the committed table
# differs, unless VELMORA_UPDATE_DOCS=1, which writes it there.
#
# Usage: contract_wine.sh SANDBOX VCLOCK_LIB UDP_PEER WINDOWS_EXE LINUX_EXE SIMULATOR_EXE OUT_MD [DOC_MD]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  peer=$2 windows_exe=$3 results=$4
  . "$here/wine.sh"
  tmp=$(e2e_tmpdir)

  # The peers end when their standard input closes: a pipe this script holds open
  # (read and write, so that opening it does not block) until it exits.
  mkfifo "$tmp/peer.in"
  exec 8<>"$tmp/peer.in"
  e2e_background --stdin "$tmp/peer.in" "$tmp/peer.out" "$peer" --max-seconds 300 13048:48 13000:0 13090:90 8>&-
  e2e_wait_ready "$tmp/peer.out" udp_peer

  wine_prefix "$tmp/prefix"
  wineserver -p 60
  # Wine sees this file system as drive Z:.
  export VELMORA_CONTRACT_RESULTS="Z:${results//\//\\}"
  export VELMORA_CONTRACT_PEERS="48=13048 0=13000 90=13090" VELMORA_CONTRACT_REFUSED_PORT=13099
  status=0
  wine_run 120 "$tmp/wine.log" "$windows_exe" --gtest_color=no >"$tmp/out.txt" || status=$?
  # Failing rows are expected under Wine; the table says which and why. A
  # program that did not get to its end is a failure of the test.
  grep -q '^\[==========\] 3 tests from 1 test suite ran' "$tmp/out.txt" ||
    { tail -n 30 "$tmp/out.txt" >&2; e2e_fail "contract_windows_test.exe did not finish (status $status)"; }
  exit 0
fi

sandbox=$1 vclock=$2 peer=$3 windows_exe=$4 linux_exe=$5 simulator_exe=$6 out=$7 doc=${8:-}
. "$here/wine.sh"
results=$(e2e_tmpdir)/results.tsv
export VELMORA_CONTRACT_RESULTS=$results
"$simulator_exe" --gtest_brief=1 >/dev/null 2>&1 || echo "note: the simulator fails rows (its own test says which)" >&2
"$sandbox" --net --preload "$vclock" -- "$linux_exe" --gtest_brief=1 >/dev/null 2>&1 ||
  echo "note: the Linux layer fails rows (its own test says which)" >&2
wine_in_guard "$sandbox" "$vclock" "$here/contract_wine.sh" --inside "$peer" "$windows_exe" "$results"
"$here/contract_table.sh" "$results" "$here/wine_differences.tsv" "$out"
if [ -n "$doc" ]; then
  if [ "${VELMORA_UPDATE_DOCS:-}" = 1 ]; then
    cp "$out" "$doc"
  elif ! diff -u "$doc" "$out" >&2; then
    echo "FAIL: $doc is not the table the tests give; VELMORA_UPDATE_DOCS=1 ctest -R wine_contract writes it" >&2
    exit 1
  fi
fi
