#!/usr/bin/env bash
# velmora.exe end to end under Wine, inside the clock guard (its own user and
# network namespace, the virtual clock preloaded), on a private X server:
#   - the window "ORBIQUE" shows the running clock (two screenshots a second and
#     a half apart differ, and the clock label reads as a date and time);
#   - Alt+Space opens the system menu, its last item the About box "Velmora",
#     which Escape closes, the main window going on;
#   - another program (drive_velmora.exe) sets the hidden address field, clicks
#     the hidden synchronise button and reads the labels, against fake servers
#     on port 123 of this loopback: one 2.5 s ahead, a step Wine refuses (1314,
#     the trace "Failed in call to set the system time" in the debugger output,
#     the time label not written), then one 0.3 s ahead, which Wine accepts
#     without moving anything (the offset and the time labels written);
#   - Escape ends the program with 0;
#   - started again with --server 127.0.0.3, the address field holds it at start,
#     and Enter ends it too (with 0): Wine's dialog manager makes the
#     last DEFPUSHBUTTON of the template the dialog's default, the exit button
#     1006, not the synchronise button 1000, which would leave the program
#     running; the virtual clock never moved;
#   - the command line as on Linux, before any window opens: --help and
#     --version (from the version block) on standard output with status 0, an
#     unknown option or a bad --server refused on standard error with status 2.
#
# Usage: velmora_wine.sh SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER VELMORA_EXE DRIVE_EXE [SHOT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  fake_server=$2 velmora=$3 drive=$4 shots=$5
  . "$here/../e2e/xvfb.sh"
  . "$here/wine.sh"
  tmp=$(e2e_tmpdir)

  e2e_background "$tmp/far.out" "$fake_server" --bind 127.0.0.2 --port 123 --offset 2.5 --max-seconds 300
  e2e_background "$tmp/near.out" "$fake_server" --bind 127.0.0.1 --port 123 --offset 0.3 --max-seconds 300
  e2e_wait_ready "$tmp/far.out" "the fake server 2.5 s ahead"
  e2e_wait_ready "$tmp/near.out" "the fake server 0.3 s ahead"

  e2e_start_xvfb 1280x800x24
  wine_prefix "$tmp/prefix"
  # Keep the prefix's server up between the programs of this run.
  wineserver -p 60

  # The command line, answered before any window opens.
  # ARGS|STATUS|STREAM (out or err)|a line of that stream (on standard output,
  # its first; standard error also holds Wine's and the loader's own lines)
  while IFS='|' read -r args want_status stream want_line; do
    status=0
    # shellcheck disable=SC2086  # ARGS are words
    timeout --kill-after=5 60 wine "$velmora" $args >"$tmp/cli.out" 2>"$tmp/cli.err" || status=$?
    tr -d '\r' <"$tmp/cli.$stream" >"$tmp/cli.lines"
    [ "$stream" = out ] && sed -i '2,$d' "$tmp/cli.lines"
    echo "velmora.exe $args: status $status, std$stream: $(grep -E "^${want_line}$" "$tmp/cli.lines" || true)" >&2
    [ "$status" = "$want_status" ] || { cat "$tmp/cli.err" >&2; e2e_fail "velmora.exe $args: status $status, want $want_status"; }
    grep -qE "^${want_line}$" "$tmp/cli.lines" ||
      { cat "$tmp/cli.$stream" >&2; e2e_fail "velmora.exe $args: no line '$want_line' on std$stream"; }
  done <<'CASES'
--help|0|out|Usage: velmora \[--server ADDRESS\]
--version|0|out|Velmora [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+
--bogus|2|err|velmora: unknown option '--bogus'
--server host.example|2|err|velmora: --server 'host.example' is not an address: one to four dotted numbers from 0 to 255, as 192.0.2.10
--server 256.1.1.1|2|err|velmora: --server '256.1.1.1' is not an address: one to four dotted numbers from 0 to 255, as 192.0.2.10
-- --help|2|err|velmora: unexpected argument '--help'
CASES
  e2e_wait_window ORBIQUE 1 >/dev/null && e2e_fail "the command line opened a window"

  export WINEDEBUG=+debugstr
  start=$(date +%s%N)
  wine_spawn "$tmp/velmora.log" "$velmora"
  wid=$(e2e_wait_window ORBIQUE 30) || { cat "$tmp/velmora.log" >&2; e2e_fail "no window ORBIQUE"; }
  echo "window shown $(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }') s after the start" >&2

  # The running clock.
  sleep 1.2
  e2e_shot "$wid" "$tmp/clock-1.png"
  sleep 1.5
  e2e_shot "$wid" "$tmp/clock-2.png"
  e2e_nonblank "$tmp/clock-2.png" || e2e_fail "the window is blank"
  difference=$(compare -metric AE "$tmp/clock-1.png" "$tmp/clock-2.png" null: 2>&1 || true)
  [ "${difference%% *}" != 0 ] || e2e_fail "the clock did not move in 1.5 s"
  cp "$tmp/clock-2.png" "$shots/wine-main.png" 2>/dev/null || true

  # The About box from the system menu: Alt+Space, the last item, Enter.
  e2e_menu "$wid" alt+space Up Return
  about=$(e2e_wait_window Velmora 10) || e2e_fail "Alt+Space, Up, Enter did not open the About box"
  sleep 0.5
  e2e_shot "$about" "$tmp/about.png"
  e2e_nonblank "$tmp/about.png" || e2e_fail "the About box is blank"
  cp "$tmp/about.png" "$shots/wine-about.png" 2>/dev/null || true
  e2e_key "$about" Escape
  e2e_wait_gone Velmora 10 || e2e_fail "Escape did not close the About box"
  kill -0 "$WINE_PID" 2>/dev/null || e2e_fail "the program ended with the About box"

  # 2.5 s ahead: Wine refuses the step.
  wine_run 60 "$tmp/drive-far.log" "$drive" 127.0.0.2 >"$tmp/far.txt" || { cat "$tmp/drive-far.log" >&2; e2e_fail "drive_velmora failed"; }
  cat "$tmp/far.txt" >&2
  grep -Eq '^1002=[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$' "$tmp/far.txt" || e2e_fail "the clock label does not show the time"
  grep -qx '1009-before=0.0.0.0' "$tmp/far.txt" || e2e_fail "the blank address field does not read 0.0.0.0"
  grep -qx '1009=127.0.0.2' "$tmp/far.txt" || e2e_fail "the address field did not take the address"
  grep -Eqx '1005=(24[5-9][0-9]|2500)\.000 ms\\n' "$tmp/far.txt" || e2e_fail "the offset label does not show 2.5 s less half the round trip"
  grep -qx '1003=' "$tmp/far.txt" || e2e_fail "a refused step wrote the time label"
  grep -q 'Failed in call to set the system time' "$tmp/velmora.log" || e2e_fail "no trace of the refused step"

  # 0.3 s ahead: under half a second Wine reports success and changes nothing.
  wine_run 60 "$tmp/drive-near.log" "$drive" 127.0.0.1 >"$tmp/near.txt" || { cat "$tmp/drive-near.log" >&2; e2e_fail "drive_velmora failed"; }
  cat "$tmp/near.txt" >&2
  grep -qx '1009=127.0.0.1' "$tmp/near.txt" || e2e_fail "the address field did not take the address"
  grep -Eqx '1005=(2[5-9][0-9]|300)\.000 ms\\n' "$tmp/near.txt" || e2e_fail "the offset label does not show 0.3 s less half the round trip"
  grep -Eqx '1003=[0-9]{4}-[0-9]{2}-[0-9]{2}, [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\\n' "$tmp/near.txt" ||
    e2e_fail "the time label was not written"
  [ "$(grep -c 'Failed in call to set the system time' "$tmp/velmora.log")" = 1 ] ||
    e2e_fail "the accepted step traced a failure"

  # Escape is Cancel: the program ends with 0.
  e2e_key "$wid" Escape
  e2e_wait_exit "$WINE_PID" 15 || e2e_fail "Escape did not end the program"
  WINE_PID=""
  [ "$E2E_STATUS" = 0 ] || { tail -n 20 "$tmp/velmora.log" >&2; e2e_fail "the program ended with $E2E_STATUS"; }

  # Started again, with a server on the command line: Enter.
  wine_spawn "$tmp/velmora-2.log" "$velmora" --server 127.0.0.3
  wid=$(e2e_wait_window ORBIQUE 30) || { cat "$tmp/velmora-2.log" >&2; e2e_fail "no window ORBIQUE the second time"; }
  wine_run 60 "$tmp/drive-server.log" "$drive" 127.0.0.1 >"$tmp/server.txt" ||
    { cat "$tmp/drive-server.log" >&2; e2e_fail "drive_velmora failed"; }
  grep -qx '1009-before=127.0.0.3' "$tmp/server.txt" ||
    e2e_fail "--server 127.0.0.3 is not in the address field at start: $(grep 1009-before "$tmp/server.txt")"
  sleep 0.5
  e2e_key "$wid" Return
  e2e_wait_exit "$WINE_PID" 15 || e2e_fail "Enter did not end the program (the default button is not the exit button)"
  WINE_PID=""
  [ "$E2E_STATUS" = 0 ] || e2e_fail "the program ended with $E2E_STATUS after Enter"

  moved=$(e2e_clock_ns)
  [ "$moved" = 0 ] || e2e_fail "the virtual clock moved by $moved ns"
  exit 0
fi

sandbox=$1 vclock=$2 fake_server=$3 velmora=$4 drive=$5 shots=${6:-}
. "$here/wine.sh"
[ -n "$shots" ] || shots=$(e2e_tmpdir)/shots
mkdir -p "$shots"
wine_in_guard "$sandbox" "$vclock" "$here/velmora_wine.sh" --inside "$fake_server" "$velmora" "$drive" "$shots"
