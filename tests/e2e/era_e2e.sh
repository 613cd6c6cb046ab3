#!/usr/bin/env bash
# The synchronise command on the real program on both sides of 2036-02-07
# 06:28:16 UTC, where NTP's 32-bit seconds wrap to 0 (era 1 begins). Inside the
# clock guard (own user and network namespace, the virtual clock preloaded),
# under a private X server, with the fake time server on 127.0.0.1:123; that
# server answers from the request, so its seconds on the wire are taken modulo
# 2^32 as every real server sends them.
#
# Usage: era_e2e.sh ZONE VELMORA SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER SNTP_PROBE
#   ZONE is the program's TZ, e.g. UTC, or <-062816>6:28:16, whose local midnight
#   falls on the wrap itself, so that the step across the wrap also moves the local
#   date forward, and a step back across it moves the date back.
#
# For each row the virtual clock is set to the row's instant just before Enter is
# pressed (an absolute start in the clock file), and the virtual clock's step log
# shows every time the program tried to set:
#   ahead rows: the server is 2.5 s ahead; exactly one step, of +2.5 s (within
#     20 ms), to the start + 2.5 s (plus at most the 1.5 s the command takes);
#   undo rows: the server is 2.5 s behind at 00:00:01 local time, so the step
#     moves the local date back and the date check undoes it from the start
#     instant: two steps, -2.5 s and back, and the clock within 50 ms of where it
#     would be without the command.
# First it checks its instruments (the start instant, the step log) on `date`.
# Prints one line per row with what was set; exit 0 when every row is right.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# name | start (read by `date -d` in ZONE) | server offset | kind
rows=(
  "control|2030-06-01 12:00:00 UTC|2.5|ahead"
  "before the wrap|2036-02-07 06:20:00 UTC|2.5|ahead"
  "step across the wrap|2036-02-07 06:28:14.5 UTC|2.5|ahead"
  "era 1|2036-02-07 06:40:00 UTC|2.5|ahead"
  "2040|2040-01-01 00:00:00 UTC|2.5|ahead"
  "back over local midnight on the wrap's day|2036-02-07 00:00:01|-2.5|undo"
  "back over local midnight in era 1|2040-01-01 00:00:01|-2.5|undo"
)

# Nanoseconds since 1970 as "@SECONDS.FRACTION", the sign before the whole number.
at_ns() {
  local sign="" m=$1
  [ "$m" -lt 0 ] && { sign=-; m=$((-m)); }
  printf '@%s%d.%09d' "$sign" $((m / 1000000000)) $((m % 1000000000))
}
# An instant `date -d` reads, as nanoseconds since 1970 (negative before it).
to_ns() {
  local s n
  read -r s n < <(date -d "$1" '+%s %N')
  echo $((s * 1000000000 + 10#$n))
}
show_ns() { date -u -d "$(at_ns "$1")" '+%F %T.%3N'; }

if [ "${1:-}" = --inside ]; then
  # Inside the guard: $2 velmora, $3 fake server, $4 probe.
  velmora=$2 fake_server=$3 probe=$4
  clock_file=${VELMORA_VCLOCK_FILE:?not inside the guard}
  . "$here/xvfb.sh"
  tmp=$(e2e_tmpdir)
  e2e_start_xvfb 1024x768x24

  failed=0
  for row in "${rows[@]}"; do
    IFS='|' read -r name start offset kind <<<"$row"
    start_ns=$(to_ns "$start")
    log=$tmp/steps.log
    : >"$log"

    e2e_background "$tmp/server.out" "$fake_server" --port 123 --offset "$offset" --max-seconds 60
    server_pid=$E2E_BG
    e2e_wait_sntp "$probe" 123 "the fake server"

    e2e_start_app "$tmp/app.err" env VELMORA_VCLOCK_LOG="$log" "$velmora"
    main=$E2E_WID
    xdotool windowfocus --sync "$main"
    # The clock reads the start at its first read after this write.
    at_ns "$start_ns" >"$clock_file"
    xdotool key --clearmodifiers Return
    want_lines=1
    [ "$kind" = undo ] && want_lines=2
    deadline=$((SECONDS + 7))
    while [ "$(wc -l <"$log")" -lt "$want_lines" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    sleep 0.7  # an undo, or a second step that should not come
    exit_note=""
    if kill -0 "$E2E_PID" 2>/dev/null; then
      e2e_key "$main" Escape
      e2e_wait_exit "$E2E_PID" 15 || exit_note="Escape did not end the program"
    else
      e2e_wait_exit "$E2E_PID" 1 || true
    fi
    [ -z "$exit_note" ] && [ "$E2E_STATUS" -ne 0 ] && exit_note="exit status $E2E_STATUS"
    e2e_end "$server_pid"

    # What the program set, and whether it is right.
    sets=""
    verdict=ok
    steps=()
    while read -r what target detail; do
      if [ "$what" = step ]; then
        sets+="${sets:+, then }$(show_ns "$(to_ns "$target")") ($(awk -v d="$detail" 'BEGIN { printf "%+.3f s", d / 1e9 }'))"
      else
        sets+="${sets:+, then }$(show_ns "$(to_ns "$target")") $what ($detail)"
      fi
      steps+=("$what $(to_ns "$target") $detail")
    done <"$log"
    [ -n "$sets" ] || sets="nothing"
    target_after() { # the step's target minus the start, in ms
      local t=$1
      echo $(((t - start_ns) / 1000000))
    }
    if [ -n "$exit_note" ]; then
      verdict="FAIL: $exit_note"
    elif [ "$kind" = ahead ]; then
      if [ ${#steps[@]} -ne 1 ]; then
        verdict="FAIL: ${#steps[@]} steps, want 1"
      else
        read -r what target delta <<<"${steps[0]}"
        if [ "$what" != step ]; then
          verdict="FAIL: the step was refused"
        else
          after=$(target_after "$target")
          delta_ms=$((delta / 1000000))
          if [ $((delta_ms - 2500)) -gt 20 ] || [ $((delta_ms - 2500)) -lt -20 ]; then
            verdict="FAIL: moved by $delta_ms ms, want 2500"
          elif [ "$after" -lt 2500 ] || [ "$after" -ge 4000 ]; then
            verdict="FAIL: set the start + $after ms, want + 2500 to 4000"
          fi
        fi
      fi
    else
      if [ ${#steps[@]} -ne 2 ]; then
        verdict="FAIL: ${#steps[@]} steps, want 2 (the step back and its undo)"
      else
        read -r what1 target1 delta1 <<<"${steps[0]}"
        read -r what2 target2 delta2 <<<"${steps[1]}"
        if [ "$what1" != step ] || [ "$what2" != step ]; then
          verdict="FAIL: a step was refused"
        else
          net_ms=$(((delta1 + delta2) / 1000000))
          after=$(target_after "$target2")
          if [ $((delta1 / 1000000 + 2500)) -gt 20 ] || [ $((delta1 / 1000000 + 2500)) -lt -20 ]; then
            verdict="FAIL: the first step moved by $((delta1 / 1000000)) ms, want -2500"
          elif [ "$net_ms" -gt 50 ] || [ "$net_ms" -lt -50 ]; then
            verdict="FAIL: the undo left the clock $net_ms ms off"
          elif [ "$after" -lt 0 ] || [ "$after" -ge 1500 ]; then
            verdict="FAIL: the undo set the start + $after ms, want + 0 to 1500"
          fi
        fi
      fi
    fi
    printf '%-44s | %-23s | %s | %s\n' "$name" "$(show_ns "$start_ns")" "$sets" "$verdict"
    case $verdict in FAIL*) failed=1 ;; esac
  done
  exit "$failed"
fi

zone=$1 velmora=$2 sandbox=$3 vclock=$4 fake_server=$5 probe=$6
. "$here/lib.sh"
clock_file=$(e2e_tmpdir)/clock
steps=$(e2e_tmpdir)/steps
: >"$steps"

# The instruments first: a start instant is where the clock starts, and the step
# log shows a step and a refused one as they were asked (date tries two calls for
# the refused one).
started=$(VELMORA_VCLOCK_LOG=$steps "$sandbox" --preload "$vclock" --clock-file "$clock_file" \
  --start "2036-02-07 06:28:14.5" -- bash -c \
  'date -u +%s%N; date -u -s @2085978500 >/dev/null; date -u -s "1969-12-31 23:59:59" >/dev/null 2>&1 || true')
late_ms=$(((started - 2085978494500000000) / 1000000))
if [ "$late_ms" -lt 0 ] || [ "$late_ms" -ge 1000 ]; then
  echo "FAIL: the virtual clock started $late_ms ms after its start instant" >&2
  exit 1
fi
if ! grep -q '^step 2036-02-07T06:28:20.000000000Z +' "$steps" ||
    ! grep -q '^refused 1969-12-31T23:59:59.000000000Z EINVAL$' "$steps" || [ "$(grep -c '^step' "$steps")" -ne 1 ]; then
  echo "FAIL: the step log does not show the two steps asked:" >&2
  cat "$steps" >&2
  exit 1
fi
: >"$clock_file"
echo "TZ=$zone; server answers from the request, seconds on the wire mod 2^32"
printf '%-44s | %-23s | %s | %s\n' "row" "virtual clock at Enter" "what the program set (UTC)" "verdict"
status=0
TZ=$zone "$sandbox" --net --preload "$vclock" --clock-file "$clock_file" -- \
  bash "$here/era_e2e.sh" --inside "$velmora" "$fake_server" "$probe" || status=$?
[ "$status" = 0 ] && echo PASS
exit "$status"
