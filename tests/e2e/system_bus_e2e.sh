#!/usr/bin/env bash
# The system's own authorization, as the program meets it: the real
# systemd-timedated and polkitd on the test's own system bus (sandbox.sh
# --system-bus), the package's polkit rule installed in the namespace, and
# timedated's SetTime(+2.5 s, relative, interactive) asked with gdbus by one of the
# namespace's users, from a login session of theirs or from none, one case a row.
# A session is what logind would record for it (lib.sh: e2e_login_session): its
# state files under the guard's /run/systemd, and the caller's process moved into
# the session's cgroup, from which polkit (sd-login) finds the session; "local" is
# active on seat0, as at the machine's own screen, "remote" active with no seat,
# as over ssh.
#   member      a member of the group velmora, in a local session: () and the
#               virtual clock moves +2.5 s
#   member_none a member outside any session (a cron job, a service): the rule does
#               not grant it, polkit's default asks an administrator's password and no
#               agent can ask: InteractiveAuthorizationRequired, the clock stays
#   member_ssh  a member in a remote session: the same
#   refused     another user, whom a rule refuses: AccessDenied, the clock stays
#   no_agent    another user in a local session, no rule, no agent to ask a
#               password: the clock stays, InteractiveAuthorizationRequired
#   ntp         a member, while the service manager (a stand-in) reports an NTP unit
#               running: AutomaticTimeSyncEnabled, the clock stays
#   slow        a member, whose authorization takes 3 s (a rule that waits): () after
#               3 s, and the clock still moves by +2.5 s, as the step is relative to
#               the moment it is made
#   scope       what the rule grants a member in a local session without a password
#               (pkcheck): set-time and the two actions timedated's policy makes it
#               imply, nothing else; outside a session, nothing
# In each row the timedated that answered ran with the virtual clock (its maps
# hold the guard's library).
#
# Usage: system_bus_e2e.sh SANDBOX VCLOCK_LIB SYSTEMD_STANDIN RULE
#   RULE   the package's polkit rule (packaging/velmora.rules)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --scope ]; then
  # What the group's rule grants a member without a password, action by action:
  # pkcheck asks polkit about the member's own process and changes nothing.
  out=$2
  . "$here/lib.sh"
  e2e_login_session s1 member local
  for where in local none; do
    for action in set-time set-timezone set-ntp set-local-rtc; do
      status=0
      in=()
      [ "$where" = none ] || { e2e_in_session s1 && in=("${E2E_SESSION[@]}"); }
      "${in[@]}" setpriv --reuid=member --regid=member --init-groups -- \
        sh -c 'exec pkcheck --action-id "$0" --process $$' "org.freedesktop.timedate1.$action" >/dev/null 2>&1 ||
        status=$?
      echo "$where $action $status"
    done
  done >"$out"
  exit 0
fi
if [ "${1:-}" = --inside ]; then
  user=$2 standin=$3 ntp=$4 session=$5 out=$6
  . "$here/lib.sh"
  in=()
  if [ "$session" != - ]; then
    e2e_login_session c1 "$user" "$session"
    e2e_in_session c1
    in=("${E2E_SESSION[@]}")
  fi
  if [ "$ntp" = 1 ]; then
    "$standin" >"$out.standin" 2>&1 &
    standin_pid=$!
    trap 'kill "$standin_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do grep -q '^ready$' "$out.standin" && break; sleep 0.05; done
    grep -q '^ready$' "$out.standin" || { cat "$out.standin" >&2; echo "the stand-in did not start" >&2; exit 1; }
  fi
  # The real clock (which nothing steps), not the shell's: the virtual one jumps.
  real() { env -u LD_PRELOAD date +%s.%N; }
  started=$(real)
  reply=$("${in[@]}" setpriv --reuid="$user" --regid="$user" --init-groups -- env HOME=/nonexistent \
    gdbus call --system --timeout 60 --dest org.freedesktop.timedate1 --object-path /org/freedesktop/timedate1 \
    --method org.freedesktop.timedate1.SetTime 2500000 true true 2>&1) || true
  ended=$(real)
  timedated=$(gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.timedate1 |
    sed -nE 's/^\(uint32 ([0-9]+),\)$/\1/p')
  preloaded=no
  grep -qF "$(realpath "${LD_PRELOAD%%:*}")" "/proc/$timedated/maps" && preloaded=yes
  printf 'reply %s\nseconds %s\npreloaded %s\n' "$reply" \
    "$(awk -v a="$started" -v b="$ended" 'BEGIN {printf "%.3f", b - a}')" "$preloaded" >"$out"
  exit 0
fi

sandbox=$1 vclock=$2 standin=$3 rule=$4
. "$here/lib.sh"
tmp=$(e2e_tmpdir)
failed=0

# name | user | session (local, remote, -) | rule in /etc/polkit-1/rules.d | NTP unit | reply |
#   move in ms (within 20)
cases=(
  "member|member|local|-|0|^\(\)$|2500"
  "member_none|member|-|-|0|org\.freedesktop\.DBus\.Error\.InteractiveAuthorizationRequired|0"
  "member_ssh|member|remote|-|0|org\.freedesktop\.DBus\.Error\.InteractiveAuthorizationRequired|0"
  "refused|other|local|refuse|0|org\.freedesktop\.DBus\.Error\.AccessDenied|0"
  "no_agent|other|local|-|0|org\.freedesktop\.DBus\.Error\.InteractiveAuthorizationRequired|0"
  "ntp|member|local|-|1|org\.freedesktop\.timedate1\.AutomaticTimeSyncEnabled|0"
  "slow|member|local|slow|0|^\(\)$|2500"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name user session etc_rule ntp want move <<<"$row"
  dir=$tmp/$name
  e2e_system_bus_dir "$dir"
  e2e_system_bus_rules "$dir" "$rule" "$etc_rule"
  units=""
  [ "$ntp" = 1 ] && units=velmora-test-ntp.service
  echo 0 >"$dir/clock"
  status=0
  "$sandbox" --net --system-bus "$dir" --ntp-units "$units" --preload "$vclock" --clock-file "$dir/clock" -- \
    bash "$here/system_bus_e2e.sh" --inside "$user" "$standin" "$ntp" "$session" "$dir/result" || status=$?
  if [ "$status" != 0 ] || [ ! -f "$dir/result" ]; then
    cat "$dir/daemons.log" >&2 || true
    echo "FAIL: $name: the run inside the guard failed ($status)" >&2
    failed=1
    continue
  fi
  reply=$(sed -n 's/^reply //p' "$dir/result")
  seconds=$(sed -n 's/^seconds //p' "$dir/result")
  echo "$name: $user (session: $session): $reply (${seconds} s)"
  if ! grep -qE "$want" <<<"$reply"; then
    echo "FAIL: $name: timedated answered '$reply', want /$want/" >&2
    sed 's/^/    /' "$dir/daemons.log" >&2
    failed=1
  fi
  grep -qx 'preloaded yes' "$dir/result" || { echo "FAIL: $name: timedated ran without the virtual clock" >&2; failed=1; }
  if [ "$move" = 0 ]; then
    e2e_moved "$name" "$(e2e_clock_ns "$dir/clock")" 0 0 || failed=1
  else
    e2e_moved "$name" "$(e2e_clock_ns "$dir/clock")" "$move" 20 || failed=1
  fi
  if [ "$name" = slow ]; then
    awk -v s="$seconds" 'BEGIN {exit !(s >= 3)}' || { echo "FAIL: slow: answered after $seconds s, before the rule's 3 s" >&2; failed=1; }
  fi
done
# The rule's reach: set-time, and what timedated's own policy makes it imply
# (org.freedesktop.policykit.imply: the time zone and network time on or off),
# which README.Debian states; nothing else of timedated's, such as the hardware
# clock's mode, comes without a password.
dir=$tmp/scope
e2e_system_bus_dir "$dir"
e2e_system_bus_rules "$dir" "$rule" -
echo 0 >"$dir/clock"
if "$sandbox" --net --system-bus "$dir" --preload "$vclock" --clock-file "$dir/clock" -- \
  bash "$here/system_bus_e2e.sh" --scope "$dir/result"; then
  want=$'local set-time 0\nlocal set-timezone 0\nlocal set-ntp 0\nlocal set-local-rtc 2'
  want+=$'\nnone set-time 2\nnone set-timezone 2\nnone set-ntp 2\nnone set-local-rtc 2'
  got=$(cat "$dir/result")
  echo "scope: member: $(tr '\n' ' ' <"$dir/result")"
  [ "$got" = "$want" ] || { echo "FAIL: scope: pkcheck answered '$got', want '$want'" >&2; failed=1; }
else
  echo "FAIL: scope: the run inside the guard failed" >&2
  failed=1
fi
[ "$failed" = 0 ] && echo PASS
exit "$failed"
