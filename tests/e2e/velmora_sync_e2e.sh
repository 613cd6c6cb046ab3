#!/usr/bin/env bash
# velmora-sync, the console companion, on the real program inside the clock guard
# and a private network: one table of rows, each a time server on 127.0.0.1:123
# (the scripted one, or chronyd from its package), a command line, and what must
# come of it: the exit status, standard output, a line on standard error, how far
# the virtual clock moved, and for the quick failures how soon the program ended.
# Standard input is never a terminal here, so no row asks for a password.
#
#   set        a server 2.5 s ahead, no --server (the blank field's 0.0.0.0): exit
#              0, the two labels' texts on standard output, the clock +2.5 s
#   query      --query: the documented lines, nothing set
#   refused    a kiss-o'-death: exit 1 within 1 s, the check named
#   silent     no answer: exit 1 after the 5 s wait, nothing set
#   day_behind a server a day behind: exit 3, the step's texts on standard output,
#              the undo's line on standard error, the clock back where it was
#   no_right   root of the namespace without CAP_SYS_TIME (capsh --drop) and no
#              system bus: exit 1 within 1 s, the layer's line, nothing set
#   usage      a bad option, a bad address, an argument, --server without one: exit
#              2; --help and --version: exit 0
#   chrony     chronyd -x (serving the real time) with the virtual clock 3 s
#              behind: exit 0, the clock +3 s
#
# Usage: velmora_sync_e2e.sh VELMORA_SYNC SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER SNTP_PROBE CHRONYD
#   CHRONYD is chronyd unpacked from its package, or "none:WHY" (the chrony row is
#   then skipped).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  sync=$2 fake_server=$3 probe=$4 chronyd=$5
  . "$here/lib.sh"
  tmp=$(e2e_tmpdir)
  real_ns() { env -u LD_PRELOAD date +%s%N; }  # the real clock, which nothing steps
  failed=0
  fail_row() {
    echo "FAIL: $row: $*" >&2
    failed=1
  }

  # server KIND: starts the row's server on 127.0.0.1:123 (none: nothing).
  server_pid=""
  server() {
    case $1 in
      none) return ;;
      chrony)
        e2e_start_chronyd "$chronyd"
        server_pid=$E2E_BG
        e2e_wait_sntp "$probe" 123 "chronyd"
        ;;
      *)
        # shellcheck disable=SC2086 # the row's options, word by word
        e2e_background "$tmp/server.out" "$fake_server" --port 123 $1 --max-seconds 60
        server_pid=$E2E_BG
        e2e_wait_ready "$tmp/server.out" "the fake server"
        ;;
    esac
  }

  # Each row, its fields joined by ';': name, server (fake server's options,
  # chrony, none), the command's arguments, exit status, standard output (an
  # extended regular expression for the whole of it, lines joined by "/"), a
  # line standard error must hold (a regular expression, - for none), clock
  # move in ms, tolerance in ms, at most this many ms from start to exit (- for
  # no bound).
  date_line='[0-9]{4}-[0-9]{2}-[0-9]{2}, [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}'
  rows=(
    "set;--offset 2.5;;0;^2(4[89][0-9]|5[01][0-9])\.000 ms/$date_line/$;-;2500;20;-"
    "query;--offset 2.5;--server 127.0.0.1 --query;0;^offset_ms=2(4[89][0-9]|5[01][0-9])\.[0-9]{3}/delay_ms=-?[0-9]+\.[0-9]{3}/stratum=2/leap=0/transmit=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z/$;-;0;0;-"
    "refused;--kiss;--server 127.0.0.1;1;^$;^The last invalid reply failed the check: ;0;0;1000"
    "silent;--silent;--server 127.1;1;^$;^Unable to wait for NTP reply;0;0;-"
    "day_behind;--offset -86400;--server 127.0.0.1;3;^-(86400000|86399999)\.000 ms/$date_line/$;^The date check put the clock back to .*: the step had moved the local date back from ;0;20;-"
    "no_right;--offset 2.5;--no-ask-password;1;^$;^No system bus, systemd-timedated or polkit to ask for the clock;0;0;1000"
    "bad_option;none;--bogus;2;^$;^velmora-sync: unknown option '--bogus'$;0;0;-"
    "bad_address;none;--server example.org;2;^$;^velmora-sync: --server 'example.org' is not an address;0;0;-"
    "argument;none;127.0.0.1;2;^$;^velmora-sync: unexpected argument '127.0.0.1'$;0;0;-"
    "no_address;none;--server;2;^$;^velmora-sync: option '--server' needs an address$;0;0;-"
    "help;none;--help;0;^Usage: velmora-sync .*/Exit status: 0 .*;-;0;0;-"
    "version;none;--version;0;^Velmora [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+/$;-;0;0;-"
  )
  case $chronyd in
    none:*) echo "SKIP row chrony: chronyd is not available: ${chronyd;none:}" ;;
    # First, while the virtual clock still reads the real time.
    *) rows=("chrony;chrony;--server 127.0.0.1;0;^[0-9]+\.000 ms/$date_line/$;-;3000;49;-" "${rows[@]}") ;;
  esac

  for line in "${rows[@]}"; do
    IFS=";" read -r row kind args want_status want_out want_err want_ms tolerance bound <<<"$line"
    server "$kind"
    command=("$sync")
    # shellcheck disable=SC2206 # the row's arguments, word by word
    [ -z "$args" ] || command+=($args)
    [ "$row" = no_right ] && command=(capsh --drop=cap_sys_time -- -c 'exec "$0" "$@"' "${command[@]}")
    # The chrony row starts with the virtual clock 3 s behind the real time.
    [ "$row" = chrony ] && date -s "-3 seconds" >/dev/null
    before=$(e2e_clock_ns)
    started=$(real_ns)
    status=0
    "${command[@]}" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
    took_ms=$((($(real_ns) - started) / 1000000))
    moved=$(($(e2e_clock_ns) - before))
    [ -z "$server_pid" ] || { e2e_end "$server_pid"; server_pid=""; }

    [ "$status" = "$want_status" ] || fail_row "exit status $status, want $want_status"
    out=$(tr '\n' '/' <"$tmp/out")
    grep -qE -- "$want_out" <<<"$out" || fail_row "standard output '$out' does not match '$want_out'"
    if [ "$want_err" = - ]; then
      [ ! -s "$tmp/err" ] || fail_row "standard error is not empty: $(cat "$tmp/err")"
    else
      grep -qE -- "$want_err" "$tmp/err" || fail_row "no line '$want_err' on standard error: $(cat "$tmp/err")"
    fi
    e2e_moved "$row" "$moved" "$want_ms" "$tolerance" || failed=1
    if [ "$bound" != - ] && [ "$took_ms" -gt "$bound" ]; then fail_row "took $took_ms ms, want at most $bound"; fi
    echo "$row: exit $status after $took_ms ms; $(head -c 300 "$tmp/err" | tr '\n' ' ')"
  done
  exit "$failed"
fi

sync=$1 sandbox=$2 vclock=$3 fake_server=$4 probe=$5 chronyd=$6
. "$here/lib.sh"
clock_file=$(e2e_tmpdir)/clock
echo 0 >"$clock_file"
"$sandbox" --net --preload "$vclock" --clock-file "$clock_file" -- \
  bash "$here/velmora_sync_e2e.sh" --inside "$sync" "$fake_server" "$probe" "$chronyd" || exit 1
case $chronyd in none:*) e2e_skip "chrony: chronyd is not available: ${chronyd#none:}" ;; esac
echo PASS
