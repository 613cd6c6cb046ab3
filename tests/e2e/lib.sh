# Shared helpers for the tests that drive real programs from a shell script (end to
# end, under Wine, the installed program): failing or skipping with a reason, a
# temporary directory, helper processes that end with the script, bounded waits
# for them, and the virtual clock's offset. Source it from bash (set -euo pipefail
# is assumed); every wait is bounded in time, and everything started here is ended
# by its pid when the script exits.
#
#   e2e_fail WHY...              prints "FAIL: WHY" on stderr and exits 1
#   e2e_skip WHY...              prints "SKIP: WHY" and exits 77 (ctest's skip code);
#                                in CI (e2e_in_ci: CI=true or 1), where every tool is
#                                installed, it fails instead: nothing is skipped there
#   e2e_tmpdir                   prints the run's temporary directory (made when this
#                                file is sourced, so that $(e2e_tmpdir) names the one
#                                directory; removed on exit unless E2E_KEEP is set)
#   e2e_background [--stdin FILE] LOG CMD...
#                                starts a helper (a server, a bus, a listener) with its
#                                output in LOG and its input from FILE (default
#                                /dev/null); sets E2E_BG to its pid; ended on exit
#   e2e_end PID                  ends a process started here and waits for it
#   e2e_wait_ready LOG WHAT [S]  waits up to S seconds (default 10) for a line "ready"
#                                in LOG; otherwise shows LOG and fails "WHAT did not start"
#   e2e_wait_sntp PROBE PORT WHAT  waits up to 10 s until the SNTP server on
#                                127.0.0.1:PORT answers PROBE (tests/e2e/sntp_probe.c)
#   e2e_start_chronyd CHRONYD [LOCAL]
#                                starts chronyd -x as the SNTP server on 127.0.0.1:123,
#                                without the virtual clock (it serves the real time and
#                                never sets a clock), its output in $(e2e_tmpdir)/server.out;
#                                LOCAL is its reference line (default "local stratum 8";
#                                a comment for a server with no source); sets E2E_BG
#   e2e_clock_ns [FILE]          prints the virtual clock's offset in nanoseconds from
#                                FILE (default $VELMORA_VCLOCK_FILE); empty or missing: 0
#   e2e_wait_clock_moves FROM S  waits up to S seconds for that offset to leave FROM
#   e2e_moved CASE NS WANT_MS TOLERANCE_MS
#                                prints "ok: ..." when a move of NS nanoseconds is WANT_MS
#                                within TOLERANCE_MS (with both 0: exactly no move);
#                                otherwise prints "FAIL: ..." and returns 1
#   E2E_ON_EXIT+=(COMMAND)       a command to run first on exit (wine.sh ends Wine so)
#   e2e_system_bus_dir DIR       makes DIR ready for sandbox.sh --system-bus: passwd and
#                                group with root, polkitd (at this machine's ids) and two
#                                users at ids no account here has, "member" (in the group
#                                velmora) and "other" (in no group but its own), and empty
#                                rules.d and share-rules.d; skips without root, polkitd,
#                                timedated, dbus-daemon, gdbus or setpriv
#   e2e_system_bus_rules DIR RULE EXTRA
#                                installs the package's polkit RULE in DIR's share-rules.d,
#                                and in rules.d an administrator's rule of the kind EXTRA:
#                                "refuse" (set-time refused to "other"), "slow" (every
#                                set-time answer takes 3 s) or "-" (none)
#   e2e_login_session ID USER KIND
#                                inside sandbox.sh --system-bus: a login session ID of
#                                USER as logind records it, of the KIND "local" (active,
#                                on seat0, as at the machine's own screen) or "remote"
#                                (active, no seat, as over ssh): its state files under
#                                /run/systemd and its cgroup; skips where the guard has
#                                no cgroups for sessions
#   e2e_in_session ID            sets E2E_SESSION to a command prefix that runs a
#                                command (and so its children) in the session ID, with
#                                the command's own pid: "${E2E_SESSION[@]}" CMD...
#                                (polkit finds a process's session by its cgroup)

# Sourced once per shell (xvfb.sh and wine.sh both source it).
[ -z "${E2E_LIB_SOURCED:-}" ] || return 0
E2E_LIB_SOURCED=1
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/velmora-e2e.XXXXXX")
E2E_BG=""
E2E_BACKGROUND=()
E2E_ON_EXIT=()

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

e2e_in_ci() {
  case ${CI:-} in true | 1) return 0 ;; *) return 1 ;; esac
}

e2e_skip() {
  e2e_in_ci && e2e_fail "$* (CI=true: no test may be skipped there)"
  echo "SKIP: $*"
  exit 77
}

e2e_tmpdir() {
  echo "$E2E_TMP"
}

e2e_forget() {  # e2e_forget PID: no longer one of the helpers to end on exit
  local kept=() pid
  for pid in "${E2E_BACKGROUND[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  E2E_BACKGROUND=("${kept[@]}")
}

e2e_background() {
  local input=/dev/null log
  if [ "$1" = --stdin ]; then input=$2; shift 2; fi
  log=$1
  shift
  "$@" >"$log" 2>&1 <"$input" &
  E2E_BG=$!
  E2E_BACKGROUND+=("$E2E_BG")
}

e2e_end() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  e2e_forget "$1"
}

e2e_cleanup() {
  local command index
  for command in "${E2E_ON_EXIT[@]}"; do $command; done
  if [ -n "${E2E_PID:-}" ] && kill -0 "$E2E_PID" 2>/dev/null; then
    kill "$E2E_PID" 2>/dev/null || true
    wait "$E2E_PID" 2>/dev/null || true
  fi
  for ((index = ${#E2E_BACKGROUND[@]} - 1; index >= 0; --index)); do
    kill "${E2E_BACKGROUND[index]}" 2>/dev/null || true
    wait "${E2E_BACKGROUND[index]}" 2>/dev/null || true
  done
  E2E_BACKGROUND=()
  if declare -F e2e_stop_xvfb >/dev/null; then e2e_stop_xvfb; fi
  if [ -n "$E2E_TMP" ] && [ -d "$E2E_TMP" ] && [ -z "${E2E_KEEP:-}" ]; then
    rm -rf "$E2E_TMP"
  fi
}
trap e2e_cleanup EXIT

e2e_wait_ready() {
  local log=$1 what=$2 deadline=$((SECONDS + ${3:-10}))
  until grep -q '^ready$' "$log" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { cat "$log" >&2 2>/dev/null || true; e2e_fail "$what did not start"; }
    sleep 0.05
  done
}

# e2e_wait_line FILE REGEX SECONDS WHAT: until a line of FILE matches REGEX
# (grep -E); fails after SECONDS with WHAT and the file.
e2e_wait_line() {
  local file=$1 regex=$2 deadline=$((SECONDS + $3)) what=$4
  until grep -qE "$regex" "$file" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { cat "$file" >&2 2>/dev/null || true; e2e_fail "$what: no line within $3 s"; }
    sleep 0.02
  done
}

e2e_wait_sntp() {
  local probe=$1 port=$2 what=$3 tries=0
  until "$probe" "$port" 200 >/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || e2e_fail "$what does not answer on port $port"
    sleep 0.1
  done
}

e2e_start_chronyd() {
  local chronyd=$1 local_line=${2:-local stratum 8}
  cat >"$E2E_TMP/chrony.conf" <<CONF
port 123
bindaddress 127.0.0.1
allow 127.0.0.1
$local_line
cmdport 0
bindcmdaddress /
driftfile $E2E_TMP/drift
pidfile $E2E_TMP/chronyd.pid
CONF
  # Without the virtual clock: chronyd serves the real time (-x: it never sets a
  # clock; the namespace would refuse it anyway).
  e2e_background "$E2E_TMP/server.out" env -u LD_PRELOAD "$chronyd" -x -d -u root -f "$E2E_TMP/chrony.conf"
}

e2e_clock_ns() {
  local file=${1:-${VELMORA_VCLOCK_FILE:?not inside the clock guard}} value=""
  [ -f "$file" ] && value=$(tr -d ' \n' <"$file")
  echo $((${value:-0} + 0))
}

e2e_wait_clock_moves() {
  local from=$1 deadline=$((SECONDS + $2))
  while [ "$(e2e_clock_ns)" -eq "$from" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
}

e2e_moved() {
  local name=$1 ns=$2 want=$3 tolerance=$4 ms diff
  ms=$((ns / 1000000))
  diff=$((ms - want))
  if [ "$want" = 0 ] && [ "$tolerance" = 0 ]; then
    [ "$ns" -eq 0 ] || { echo "FAIL: $name: the clock moved by $ns ns" >&2; return 1; }
  elif [ "${diff#-}" -gt "$tolerance" ]; then
    echo "FAIL: $name: the clock moved by $ms ms, want $want ms within $tolerance ms" >&2
    return 1
  fi
  echo "ok: $name: the virtual clock moved by $ms ms ($ns ns)"
}

e2e_system_bus_dir() {
  local dir=$1 tool polkitd_uid polkitd_gid id ids=()
  [ "$(id -u)" = 0 ] || e2e_skip "the test's system bus needs root (it writes the namespace's identity maps)"
  for tool in /usr/lib/polkit-1/polkitd /lib/systemd/systemd-timedated; do
    [ -x "$tool" ] || e2e_skip "$tool is missing (scripts/setup.sh --test)"
  done
  for tool in dbus-daemon gdbus setpriv; do
    command -v "$tool" >/dev/null || e2e_skip "$tool is missing (scripts/setup.sh --test)"
  done
  polkitd_uid=$(getent passwd polkitd | cut -d: -f3) || e2e_skip "no account polkitd on this machine"
  polkitd_gid=$(getent group polkitd | cut -d: -f3) || polkitd_gid=$(getent passwd polkitd | cut -d: -f4)
  # Three ids free for users and groups alike: member, other, velmora.
  for ((id = 61001; ${#ids[@]} < 3 && id < 61100; ++id)); do
    getent passwd "$id" >/dev/null || getent group "$id" >/dev/null || ids+=("$id")
  done
  [ ${#ids[@]} = 3 ] || e2e_fail "no free ids between 61001 and 61100 for the test's users"
  mkdir -p "$dir/rules.d" "$dir/share-rules.d"
  cat >"$dir/passwd" <<PASSWD
root:x:0:0:root:/root:/bin/sh
polkitd:x:$polkitd_uid:$polkitd_gid:polkit:/nonexistent:/usr/sbin/nologin
member:x:${ids[0]}:${ids[0]}:a member of velmora:/nonexistent:/bin/sh
other:x:${ids[1]}:${ids[1]}:no member of velmora:/nonexistent:/bin/sh
PASSWD
  cat >"$dir/group" <<GROUP
root:x:0:
polkitd:x:$polkitd_gid:
member:x:${ids[0]}:
other:x:${ids[1]}:
velmora:x:${ids[2]}:member
GROUP
}

e2e_login_session() {
  local id=$1 user=$2 kind=$3 uid seat=seat0 remote=0
  [ -n "${VELMORA_SANDBOX_SESSIONS:-}" ] ||
    e2e_skip "no cgroup2 hierarchy for the test's login sessions (sandbox.sh --system-bus)"
  uid=$(id -u "$user")
  case $kind in
    local) ;;
    remote) seat="" remote=1 ;;
    *) e2e_fail "e2e_login_session: no kind '$kind'" ;;
  esac
  mkdir -p "$VELMORA_SANDBOX_SESSIONS/session-$id.scope"
  # The keys sd-login reads: the session's user, seat and state, and the user's
  # state, which polkit takes for "active".
  cat >"/run/systemd/sessions/$id" <<SESSION
UID=$uid
USER=$user
ACTIVE=1
IS_DISPLAY=$((1 - remote))
STATE=active
REMOTE=$remote
TYPE=$([ "$remote" = 1 ] && echo tty || echo x11)
CLASS=user
SEAT=$seat
SESSION
  [ -n "$seat" ] || sed -i '/^SEAT=$/d' "/run/systemd/sessions/$id"
  printf 'NAME=%s\nSTATE=active\nSESSIONS=%s\n' "$user" "$id" >"/run/systemd/users/$uid"
}

e2e_in_session() {
  # shellcheck disable=SC2016 # the inner shell's own $$ and $@
  E2E_SESSION=(sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$VELMORA_SANDBOX_SESSIONS/session-$1.scope")
}

e2e_system_bus_rules() {
  local dir=$1 rule=$2 extra=$3
  cp "$rule" "$dir/share-rules.d/50-velmora.rules"
  case $extra in
    refuse) cat >"$dir/rules.d/10-refuse.rules" <<'RULE'
polkit.addRule(function (action, subject) {
    if (action.id == "org.freedesktop.timedate1.set-time" && subject.user == "other") {
        return polkit.Result.NO;
    }
});
RULE
      ;;
    slow) cat >"$dir/rules.d/10-slow.rules" <<'RULE'
polkit.addRule(function (action, subject) {
    if (action.id == "org.freedesktop.timedate1.set-time") {
        polkit.spawn(["/bin/sleep", "3"]);
    }
});
RULE
      ;;
    -) ;;
    *) e2e_fail "e2e_system_bus_rules: no administrator's rule '$extra'" ;;
  esac
}
