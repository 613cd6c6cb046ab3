#!/usr/bin/env bash
# A caller of the window's own user that floods the window's controls over the
# session bus, on the real program: inside the clock guard and a private network,
# under a private X server, with a session bus of the test's own. The blank
# address field's 0.0.0.0 reaches a time server on 127.0.0.1:123 that refuses
# (kiss-o'-death) 0.3 s after each request, so every click's synchronisation holds
# the window for 0.3 s and sets nothing, and the clicks sent meanwhile wait. For each row the figures are the
# window's resident memory (before, and the most it reached), the largest gap
# between two repaints of the window from the start of the flood to Escape, and how
# long Escape then takes to end the program; and how the calls were answered.
#
# Usage: bus_flood_e2e.sh VELMORA SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER BUS_CLIENT PAINT_LOG_LIB
#   PAINT_LOG_LIB is the preload (tests/e2e/paint_log.c) that logs each frame the
#   window begins; BUS_CLIENT is tests/e2e/bus_client.c.
# Rows: VELMORA_FLOOD_ROWS overrides them, as "NAME|WHAT|COUNT|SECONDS" separated by
# spaces (WHAT: clicks, texts or both; see bus_client flood), for runs at the
# scale of a report; VELMORA_FLOOD_SETTLE_S (default 2) is how long after the last
# call is sent Escape is pressed. VELMORA_FLOOD_CHECK=0 prints the figures and
# checks nothing (for a program that does not hold the bounds).
# Checks: the memory grows by less than 40 MB, no gap between repaints is longer
# than 1.2 s (the clock repaints every half second; a synchronisation holds it
# 0.3 s), Escape ends the program within
# a second with status 0, and calls over the bound were refused with
# org.tarvesk.Velmora.Error.Busy.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  velmora=$2 client=$3 paint=$4 rows=$5 settle=$6 check=$7 fake_server=$8
  . "$here/xvfb.sh"
  tmp=$(e2e_tmpdir)
  e2e_background "$tmp/server.out" "$fake_server" --bind 127.0.0.1 --port 123 --kiss --delay 0.3 --max-seconds 900
  e2e_wait_ready "$tmp/server.out" "the fake server"
  e2e_start_xvfb 1280x800x24
  e2e_background "$tmp/bus.out" dbus-daemon --session --nofork --address="unix:path=$tmp/bus" --print-address=1
  e2e_wait_line "$tmp/bus.out" '^unix:' 10 "the session bus's address"
  DBUS_SESSION_BUS_ADDRESS=$(grep -m1 '^unix:' "$tmp/bus.out")
  export DBUS_SESSION_BUS_ADDRESS
  # A sanitized build keeps freed memory aside; the memory figure needs it given
  # back as the program's own allocator does.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0"
  now_ns() { python3 -c 'import time; print(time.monotonic_ns())'; }
  rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
  failed=0
  for row in $rows; do
    IFS='|' read -r name what count seconds <<<"$row"
    log=$tmp/$name.paint
    : >"$log"
    VELMORA_PAINT_LOG=$log LD_PRELOAD="$paint${LD_PRELOAD:+:$LD_PRELOAD}" e2e_start_app "$tmp/$name.err" "$velmora"
    app=$E2E_PID
    gdbus wait --session --timeout 20 "org.tarvesk.Velmora.instance$app" || e2e_fail "$name: the window's name did not appear"
    sleep 1.2  # a few ticks: the memory of a running window
    start_kb=$(rss "$app") peak_kb=$start_kb
    echo "mark flood $(now_ns)" >>"$log"
    "$client" flood "org.tarvesk.Velmora.instance$app" "$what" "$count" "$seconds" >"$tmp/$name.client" 2>&1 &
    flooder=$!
    E2E_BACKGROUND+=("$flooder")
    until grep -q '^sent ' "$tmp/$name.client"; do
      kill -0 "$flooder" 2>/dev/null || break
      kb=$(rss "$app")
      [ "$kb" -le "$peak_kb" ] || peak_kb=$kb
      sleep 0.1
    done
    settle_end=$((SECONDS + settle))
    while [ $SECONDS -lt $settle_end ]; do
      kb=$(rss "$app")
      [ "$kb" -le "$peak_kb" ] || peak_kb=$kb
      sleep 0.1
    done
    kill -0 "$app" 2>/dev/null || e2e_fail "$name: the program ended during the flood: $(tail -n3 "$tmp/$name.err")"
    xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
    pressed=$(now_ns)
    echo "mark escape $pressed" >>"$log"
    xdotool key --clearmodifiers Escape
    status=0
    if e2e_wait_exit "$app" 150; then status=$E2E_STATUS; else status=killed; fi
    ended=$(now_ns)
    wait "$flooder" 2>/dev/null || true
    e2e_forget "$flooder"
    gap=$(awk '$1 == "mark" && $2 == "flood" {on = 1; last = $3; next}
               $1 == "mark" && $2 == "escape" {if (on && $3 - last > most) most = $3 - last; on = 0; next}
               on && $1 == "paint" {if ($2 - last > most) most = $2 - last; last = $2}
               END {printf "%.2f", most / 1e9}' "$log")
    escape=$(awk -v a="$ended" -v b="$pressed" 'BEGIN {printf "%.2f", (a - b) / 1e9}')
    replies=$(grep -v '^sent ' "$tmp/$name.client" | sort | tr '\n' ',' | sed 's/,$//; s/,/, /g')
    echo "$name: $(grep '^sent ' "$tmp/$name.client"): resident memory $((start_kb / 1024)) MB, at most $((peak_kb / 1024)) MB (+$(((peak_kb - start_kb) / 1024)) MB); longest without a repaint $gap s; Escape ended it after $escape s (status $status); replies: $replies"
    if [ "$check" = 1 ]; then
      bad() { echo "FAIL: $name: $*" >&2; failed=1; }
      [ $((peak_kb - start_kb)) -lt 40960 ] || bad "the memory grew by $(((peak_kb - start_kb) / 1024)) MB"
      awk -v g="$gap" 'BEGIN {exit !(g <= 1.2)}' || bad "$gap s without a repaint"
      awk -v e="$escape" 'BEGIN {exit !(e <= 1.0)}' || bad "Escape took $escape s"
      [ "$status" = 0 ] || bad "exit status $status after Escape"
      grep -q '^org.tarvesk.Velmora.Error.Busy [0-9]' "$tmp/$name.client" || bad "no call was refused as Busy"
    fi
  done
  exit "$failed"
fi

velmora=$1 sandbox=$2 vclock=$3 fake_server=$4 client=$5 paint=$6
rows=${VELMORA_FLOOD_ROWS:-"burst|clicks|40000|0 clicks|clicks|0|4 texts|texts|0|4 both|both|0|4"}
. "$here/lib.sh"
tmp=$(e2e_tmpdir)
clock_file=$tmp/clock
echo 0 >"$clock_file"
status=0
"$sandbox" --net --preload "$vclock" --clock-file "$clock_file" -- \
  bash "$here/bus_flood_e2e.sh" --inside "$velmora" "$client" "$paint" "$rows" "${VELMORA_FLOOD_SETTLE_S:-2}" \
  "${VELMORA_FLOOD_CHECK:-1}" "$fake_server" || status=$?
e2e_moved flood "$(e2e_clock_ns "$clock_file")" 0 0 || status=1
[ "$status" = 0 ] && echo PASS
exit "$status"
