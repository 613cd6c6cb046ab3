#!/usr/bin/env bash
# velmora-sync.exe under Wine, inside the clock guard, against the fake server on
# 127.0.0.1:123: first the executable itself (PE32 for the console subsystem, 3,
# with the manifest that runs it as its caller, asInvoker), then a table of rows
# run by `wine` (its exit status is the program's), then the same statuses as a
# batch file sees them: cmd waits for the console program and reads %ERRORLEVEL%,
# and its output redirected to a file is there once it ends.
#
#   set      a server 0.3 s ahead: exit 0, the two lines (Wine takes a step under
#            half a second as done and changes nothing)
#   refused  a server 2.5 s ahead: Wine refuses the step (1314), as Windows does
#            for a caller without the right: exit 1, "Failed in call to set the
#            system time" and the line that asks for an elevated prompt or a
#            granted right, on standard error
#   kiss     a kiss-o'-death: exit 1 at once, the check named
#   query    --query: exit 0, the documented lines
#   usage    a bad option: exit 2
#   version  --version: the version block's name and version, exit 0
# Wine never sets the clock, and runs every program as an administrator without
# checking the privilege (docs/windows.md): the virtual clock must not move, and
# what a refusal of the right looks like is Wine's refusal of a long step.
#
# Usage: velmora_sync_wine.sh SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER VELMORA_SYNC_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  fake_server=$2 exe=$3
  . "$here/wine.sh"
  tmp=$(e2e_tmpdir)
  failed=0
  fail_row() {
    echo "FAIL: $row: $*" >&2
    failed=1
  }
  server_pid=""
  server() {
    [ "$1" = none ] && return
    # shellcheck disable=SC2086 # the row's options, word by word
    e2e_background "$tmp/server.out" "$fake_server" --port 123 $1 --max-seconds 120
    server_pid=$E2E_BG
    e2e_wait_ready "$tmp/server.out" "the fake server"
  }
  real_ns() { env -u LD_PRELOAD date +%s%N; }

  wine_prefix "$tmp/prefix"
  wineserver -p 60
  cp "$exe" "$WINEPREFIX/drive_c/velmora-sync.exe"

  # Each row, its fields joined by ';': name, server options (none: no server),
  # arguments, exit status, standard output (ERE over the lines joined by "/",
  # without the carriage returns of the console's text mode), the lines standard
  # error must hold (EREs joined by "&&", - for none).
  date_line='[0-9]{4}-[0-9]{2}-[0-9]{2}, [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}'
  rows=(
    "set;--offset 0.3;--server 127.0.0.1;0;^(2[5-9][0-9]|300)\.000 ms/$date_line/$;-"
    "refused;--offset 2.5;--server 127.0.0.1;1;^$;^Failed in call to set the system time$&&^velmora-sync: setting the clock needs the right to change the system time: run it from an elevated prompt"
    "kiss;--kiss;--server 127.0.0.1;1;^$;^The last invalid reply failed the check: "
    "query;--offset 2.5;--server 127.0.0.1 --query;0;^offset_ms=2(4[5-9][0-9]|500)\.[0-9]{3}/delay_ms=-?[0-9]+\.[0-9]{3}/stratum=2/leap=0/transmit=[0-9-]{10}T[0-9:]{8}\.[0-9]{3}Z/$;-"
    "usage;none;--bogus;2;^$;^velmora-sync: unknown option '--bogus'"
    "version;none;--version;0;^Velmora [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+/$;-"
  )
  for line in "${rows[@]}"; do
    IFS=';' read -r row kind args want_status want_out want_err <<<"$line"
    server "$kind"
    before=$(e2e_clock_ns)
    started=$(real_ns)
    status=0
    # shellcheck disable=SC2086 # the row's arguments, word by word
    timeout --kill-after=5 60 wine 'C:\velmora-sync.exe' $args >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
    took_ms=$((($(real_ns) - started) / 1000000))
    moved=$(($(e2e_clock_ns) - before))
    [ -z "$server_pid" ] || { e2e_end "$server_pid"; server_pid=""; }
    [ "$status" = "$want_status" ] || fail_row "exit status $status, want $want_status"
    out=$(tr -d '\r' <"$tmp/out" | tr '\n' '/')
    grep -qE -- "$want_out" <<<"$out" || fail_row "standard output '$out' does not match '$want_out'"
    if [ "$want_err" != - ]; then
      while read -r -d '&' pattern; do
        [ -n "$pattern" ] || continue
        tr -d '\r' <"$tmp/err" | grep -qE -- "$pattern" || fail_row "no line '$pattern' on standard error: $(cat "$tmp/err")"
      done <<<"${want_err//&&/&}&"
    fi
    e2e_moved "$row" "$moved" 0 0 || failed=1
    echo "$row: exit $status after $took_ms ms"
  done

  # A batch file, as a scheduled task or a script runs it: cmd waits for each run
  # and sees its status; the output is in the file once the run has ended.
  server "--offset 0.3"
  printf '%s\r\n' '@echo off' \
    'C:\velmora-sync.exe --server 127.0.0.1 > C:\set.txt' 'echo set %ERRORLEVEL%' \
    'C:\velmora-sync.exe --server 127.0.0.1 --query > C:\query.txt' 'echo query %ERRORLEVEL%' \
    'C:\velmora-sync.exe --bogus 2> C:\bogus.txt' 'echo bogus %ERRORLEVEL%' \
    'C:\velmora-sync.exe --server 127.0.0.1 --server=127.0.0.9 2> C:\silent.txt' 'echo silent %ERRORLEVEL%' 'exit /b 0' \
    >"$WINEPREFIX/drive_c/statuses.bat"
  row=batch
  timeout --kill-after=5 60 wine cmd /c 'C:\statuses.bat' >"$tmp/batch.out" 2>"$tmp/batch.err" </dev/null ||
    fail_row "cmd ended with $?"
  e2e_end "$server_pid"
  seen=$(tr -d '\r' <"$tmp/batch.out" | tr '\n' ' ')
  [ "$seen" = "set 0 query 0 bogus 2 silent 1 " ] ||
    fail_row "the batch file saw '$seen', want 'set 0 query 0 bogus 2 silent 1'"
  grep -qE '^(2[5-9][0-9]|300)\.000 ms' "$WINEPREFIX/drive_c/set.txt" || fail_row "set.txt: $(cat "$WINEPREFIX/drive_c/set.txt")"
  grep -q '^offset_ms=' "$WINEPREFIX/drive_c/query.txt" || fail_row "query.txt: $(cat "$WINEPREFIX/drive_c/query.txt")"
  grep -q "unknown option '--bogus'" "$WINEPREFIX/drive_c/bogus.txt" || fail_row "bogus.txt: $(cat "$WINEPREFIX/drive_c/bogus.txt")"
  echo "batch: $seen"
  exit "$failed"
fi

sandbox=$1 vclock=$2 fake_server=$3 exe=$4
. "$here/wine.sh"
headers=$(i686-w64-mingw32-objdump -p "$exe")
grep -q 'file format pei-i386' <<<"$headers" || e2e_fail "velmora-sync.exe is not a PE32 (i386) executable"
grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$headers" || e2e_fail "velmora-sync.exe is not for the console subsystem (3)"
"$here/pe_manifest.py" --console "$exe" || e2e_fail "velmora-sync.exe's manifest"
echo "velmora-sync.exe: PE32, console subsystem (3), runs as its caller"
wine_in_guard "$sandbox" "$vclock" "$here/velmora_sync_wine.sh" --inside "$fake_server" "$exe"
echo PASS
