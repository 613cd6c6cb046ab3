#!/usr/bin/env bash
# velmora-sync without the right, through the system's authorization: each row runs
# it as one of the namespace's users inside the clock guard with a system bus of the
# test's own (sandbox.sh --system-bus: the machine's systemd-timedated with the
# virtual clock and polkitd, the package's polkit rule), the fake time server 2.5 s
# ahead on 127.0.0.1:123, standard input not a terminal but in the terminal row.
# The virtual clock's step log shows every step, whoever made it.
#
#   member     a member of velmora in a local, active login session (a terminal at
#              the machine; lib.sh: e2e_login_session): exit 0, the two lines, one
#              step of +2.5 s
#   member_cron
#              a member outside any session, as from cron: the group's rule asks for
#              a local and active session, so exit 1 at once as for anyone else
#   terminal   another user in a local session, at a terminal (script(1)'s): the
#              terminal's agent, pkttyagent, asks for an administrator's password
#              there, as timedatectl's does; nobody answers, so exit 1 once
#              timedated gives up (about 25 s), no step
#   nonmember  another user: exit 1 at once (no password is asked without a
#              terminal), the layer's line and velmora-sync's, no step
#
# Usage: velmora_sync_bus_e2e.sh VELMORA_SYNC SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER SNTP_PROBE RULE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  # Inside the guard, as root of the namespace: $2 user, $3 velmora-sync, $4 fake
  # server, $5 probe, $6 results, $7 session (local, or - for none), $8 input
  # (tty: a terminal, or - for none).
  user=$2 sync=$3 fake_server=$4 probe=$5 out=$6 session=$7 terminal=$8
  . "$here/lib.sh"
  E2E_SESSION=()
  if [ "$session" != - ]; then
    e2e_login_session c1 "$user" "$session"
    e2e_in_session c1
  fi
  tmp=$(e2e_tmpdir)
  real_ns() { env -u LD_PRELOAD date +%s%N; }  # the real clock, which nothing steps
  shared=${VELMORA_SANDBOX_SHARED:?not inside the guard with a system bus}
  e2e_background "$tmp/server.out" "$fake_server" --port 123 --offset 2.5 --max-seconds 60
  e2e_wait_sntp "$probe" 123 "the fake server"
  # The program where the namespace's users reach it.
  cp "$sync" "$shared/velmora-sync"
  started=$(real_ns)
  status=0
  command=("${E2E_SESSION[@]}" setpriv --reuid="$user" --regid="$user" --init-groups -- env -u DBUS_SESSION_BUS_ADDRESS
    "$shared/velmora-sync" --server 127.0.0.1)
  if [ "$terminal" = tty ]; then
    # On a terminal of its own (script(1)'s pseudo-terminal), with nobody to
    # answer: the input ends at once, as a person's Ctrl-D at the prompt.
    printf -v line '%q ' "${command[@]}"
    script -qec "$line" /dev/null </dev/null >"$out.out" 2>"$out.err" || status=$?
  else
    "${command[@]}" >"$out.out" 2>"$out.err" </dev/null || status=$?
  fi
  echo "$status $((($(real_ns) - started) / 1000000))" >"$out"
  exit 0
fi

sync=$1 sandbox=$2 vclock=$3 fake_server=$4 probe=$5 rule=$6
. "$here/lib.sh"
tmp=$(e2e_tmpdir)
failed=0
row_failed() {
  echo "FAIL: $name: $*" >&2
  failed=1
}

# name | user | session | exit status | standard output (ERE, lines joined by "/") | lines on
# standard error (;-separated, each a whole line) | steps in ms (- for none)
date_line='[0-9]{4}-[0-9]{2}-[0-9]{2}, [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}'
rows=(
  "member|member|local|0|^2(4[89][0-9]|5[01][0-9])\.000 ms/$date_line/$||2500"
  "member_cron|member|-|1|^$|The system asks for authorization to set the clock, and nothing in this session can ask the user for it (org.freedesktop.DBus.Error.InteractiveAuthorizationRequired);Failed in call to set the system time;velmora-sync: no password was asked (standard input is not a terminal, or --no-ask-password)|-"
  "terminal|other|local|1|AUTHENTICATING FOR org.freedesktop.timedate1.set-time||-"
  "nonmember|other|-|1|^$|The system asks for authorization to set the clock, and nothing in this session can ask the user for it (org.freedesktop.DBus.Error.InteractiveAuthorizationRequired);Failed in call to set the system time;velmora-sync: no password was asked (standard input is not a terminal, or --no-ask-password)|-"
)
for row in "${rows[@]}"; do
  # The output's expression holds a "|" of its own: the fields are taken apart
  # from both ends.
  name=${row%%|*} rest=${row#*|}
  user=${rest%%|*} rest=${rest#*|}
  session=${rest%%|*} rest=${rest#*|}
  terminal=-
  [ "$name" = terminal ] && terminal=tty
  want_status=${rest%%|*} rest=${rest#*|}
  steps_want=${rest##*|} rest=${rest%|*}
  lines=${rest##*|} want_out=${rest%|*}
  dir=$tmp/$name
  e2e_system_bus_dir "$dir"
  e2e_system_bus_rules "$dir" "$rule" -
  echo 0 >"$dir/clock"
  : >"$dir/steps"
  status=0
  VELMORA_VCLOCK_LOG=$dir/steps "$sandbox" --net --system-bus "$dir" --preload "$vclock" --clock-file "$dir/clock" \
    -- bash "$here/velmora_sync_bus_e2e.sh" --inside "$user" "$sync" "$fake_server" "$probe" "$dir/result" "$session" \
    "$terminal" ||
    status=$?
  if [ "$status" != 0 ] || [ ! -f "$dir/result" ]; then
    sed 's/^/    /' "$dir/daemons.log" >&2 || true
    row_failed "the run inside the guard failed ($status)"
    continue
  fi
  read -r exit_status took_ms <"$dir/result"
  [ "$exit_status" = "$want_status" ] || row_failed "exit status $exit_status, want $want_status"
  out=$(tr '\n' '/' <"$dir/result.out")
  grep -qE -- "$want_out" <<<"$out" || row_failed "standard output '$out' does not match '$want_out'"
  if [ -n "$lines" ]; then
    IFS=';' read -r -a want_lines <<<"$lines"
    mapfile -t have_lines <"$dir/result.err"
    [ "${have_lines[*]}" = "${want_lines[*]}" ] ||
      row_failed "standard error: $(cat "$dir/result.err"), want: ${want_lines[*]}"
  fi
  steps=()
  while read -r what _ delta; do
    [ "$what" = step ] && steps+=("$((delta / 1000000))")
  done <"$dir/steps"
  if [ "$steps_want" = - ]; then
    [ ${#steps[@]} = 0 ] || row_failed "the clock was stepped: ${steps[*]} ms"
    # At once, unless a password was asked (the terminal row: nobody answers,
    # and timedated gives up after its own bound of about 25 s).
    [ "$terminal" = tty ] || [ "$took_ms" -le 5000 ] ||
      row_failed "the refusal took $took_ms ms, want it at once (at most 5000 on a loaded machine)"
  elif [ ${#steps[@]} != 1 ]; then
    row_failed "steps ${steps[*]:-none} ms, want one of $steps_want"
  else
    off=$((steps[0] - steps_want))
    [ "${off#-}" -le 20 ] || row_failed "the step moved the clock by ${steps[0]} ms, want $steps_want within 20"
  fi
  echo "$name: exit $exit_status after $took_ms ms, steps ${steps[*]:-none}"
done
[ "$failed" = 0 ] || exit 1
echo PASS
