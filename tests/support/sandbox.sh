#!/usr/bin/env bash
# The guard for every test that runs a real binary which could set the clock.
#
#   sandbox.sh [--net] [--system-bus DIR [--ntp-units UNITS | --no-timedated] [--secure-preload]]
#              --preload LIB
#              [--clock-file FILE] [--start INSTANT] [--] COMMAND [ARGS...]
#
# Runs COMMAND inside a user and a mount namespace of its own (`unshare --user
# --map-root-user --mount`; with --net also in a private network namespace whose
# loopback is up), with the virtual clock LIB (libvelmora_vclock.so) preloaded.
# Before COMMAND runs it checks, and refuses to go on (exit 97) unless:
#   1. it is in a child user namespace, and there a real change of the clock is
#      refused by the kernel;
#   2. the preload is active: a clock_settime through it moves the virtual
#      offset, and the real clock stays where it was;
#   3. the machine's own system bus is out of reach: an empty file system hides
#      /run/dbus (a timedated there would set the real clock for root, which is
#      what the namespace's root is to the machine's bus), and
#      DBUS_SYSTEM_BUS_ADDRESS is unset.
#
# --preload LIB     the virtual clock library; or set VELMORA_VCLOCK_LIB.
# --clock-file FILE the virtual clock's offset file (nanoseconds, decimal); or set
#                   VELMORA_VCLOCK_FILE. Read it after COMMAND ended to see how
#                   far COMMAND and its children moved the clock. Its content at
#                   the start is the starting offset (missing or empty: 0), or an
#                   absolute start "@SECONDS[.FRACTION]" (UTC seconds since 1970):
#                   the clock's first read returns that instant, and the file then
#                   holds the offset it stood for. Without one a temporary file is
#                   used and removed afterwards.
# --start INSTANT   writes INSTANT as the absolute start into the clock file, so
#                   COMMAND's clock starts there: any text `date -u -d` reads, such
#                   as "2036-02-07 06:28:14.5" (UTC) or "@2085978494.5".
#                   VELMORA_VCLOCK_LOG=FILE in the environment makes the virtual
#                   clock append one line per step asked of it ("step TARGET DELTA_NS"
#                   or "refused TARGET ERRNO"), so a test sees every time a program
#                   tried to set; the guard's own checks do not write to it.
# --net             a private network namespace with `lo` up: traffic stays on
#                   this loopback only.
# --system-bus DIR  a system bus of the test's own, with the machine's real
#                   systemd-timedated and polkitd on it (needs root outside, which
#                   writes the identity maps). DIR holds:
#                     passwd, group   the namespace's /etc/passwd and /etc/group
#                                     (they must name polkitd, which polkitd
#                                     switches to), in a private copy of /etc;
#                     rules.d/        polkit rules, in place of /etc/polkit-1/rules.d
#                     share-rules.d/  in place of /usr/share/polkit-1/rules.d
#                                     (missing: none);
#                   and the daemons' output goes to DIR/daemons.log. Every uid of
#                   passwd and gid of group is mapped: 0 to the caller, each other
#                   to the same number outside, which must be no account of this
#                   machine or the machine's account of the same name (polkitd).
#                   An empty file system hides the whole of /run; in it the bus
#                   listens on /run/dbus/system_bus_socket (DBUS_SYSTEM_BUS_ADDRESS
#                   names it), polkitd runs, and the bus starts timedated when a
#                   call comes for it (again after it ended when idle), each start
#                   passing checks 1 and 2 first, with the virtual clock and
#                   SYSTEMD_TIMEDATED_NTP_SERVICES=UNITS (--ntp-units, default
#                   empty: no NTP unit, so timedated asks no service manager);
#                   with --no-timedated the bus has no timedated to start.
#                   --secure-preload also makes the virtual clock loadable by a
#                   program started with a file right, which the loader runs in
#                   secure mode, ignoring LD_PRELOAD paths: in the namespace the
#                   library appears set-user-ID in the loader's trusted folder (an
#                   overlay of it), named by VELMORA_SANDBOX_SECURE_PRELOAD for such
#                   a launch's LD_PRELOAD. Not for sanitized programs, whose runtime
#                   must come first and reads no options in secure mode.
#                   Every user of the namespace shares the clock: the clock file
#                   (made readable and writable by all) appears as
#                   /run/velmora/clock, the library as /run/velmora/vclock.so, and
#                   /run/velmora/shared is a folder open to all
#                   (VELMORA_SANDBOX_SHARED) for what the test's other users need.
#                   The daemons are ended when COMMAND ends.
#                   Login sessions as polkit sees them (through sd-login): where the
#                   machine has a cgroup2 hierarchy, a cgroup of the guard's own,
#                   DIR named velmora-sandbox-PID.slice (a slice, which sd-login
#                   reads past), is made and VELMORA_SANDBOX_SESSIONS names it; a
#                   process moved into DIR/session-ID.scope belongs to the session
#                   ID, which a file /run/systemd/sessions/ID (the hidden /run's)
#                   describes, as logind writes it (tests/e2e/lib.sh:
#                   e2e_login_session). The cgroups are removed when COMMAND ends.
#
# The environment passes through unchanged (DISPLAY, XAUTHORITY, TZ...), with
# LD_PRELOAD and VELMORA_VCLOCK_FILE added, and ASAN_OPTIONS extended by
# verify_asan_link_order=0, because sanitized programs otherwise refuse a library
# preloaded ahead of their runtime. Inside, the command runs as root of its user
# namespace, which holds CAP_SYS_TIME there only (the virtual clock honours it,
# the kernel does not). The exit status is COMMAND's, or 97 when a check failed.
set -euo pipefail

fail() {
  echo "sandbox.sh: $*; not running the command" >&2
  exit 97
}

net=0
inside=0
daemon=0
wait_map=""
system_bus=""
ntp_units=""
timedated=1
secure_preload=0
sessions=""
preload=${VELMORA_VCLOCK_LIB:-}
clock_file=${VELMORA_VCLOCK_FILE:-}
start=""
while [ $# -gt 0 ]; do
  case $1 in
    --net) net=1; shift ;;
    --preload) preload=${2:?--preload needs a path}; shift 2 ;;
    --clock-file) clock_file=${2:?--clock-file needs a path}; shift 2 ;;
    --start) start=${2:?--start needs an instant}; shift 2 ;;
    --system-bus) system_bus=${2:?--system-bus needs a folder}; shift 2 ;;
    --ntp-units) ntp_units=${2?--ntp-units needs a list}; shift 2 ;;
    --no-timedated) timedated=0; shift ;;
    --secure-preload) secure_preload=1; shift ;;
    --sessions) sessions=${2:?}; shift 2 ;;
    --inside) inside=1; shift ;;
    --wait-map) wait_map=${2:?}; shift 2 ;;
    --daemon) daemon=1; shift ;;
    --) shift; break ;;
    -*) fail "unknown option $1" ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || fail "no command given"

# The identity maps of --system-bus: "INSIDE OUTSIDE 1" lines for the uids (field
# 3) of passwd or the gids of group, 0 first and mapped to OUTER_ROOT.
id_map() {  # id_map FILE OUTER_ROOT KIND(passwd|group)
  local name id line="0 $2 1"
  while IFS=: read -r name _ id _; do
    [ -n "$name" ] || continue
    [[ $id =~ ^[0-9]+$ ]] || fail "$1: $name has no numeric id"
    [ "$id" = 0 ] && continue
    # Never an account of this machine, unless it is the machine's own of that name.
    local host
    host=$(getent "$3" "$id" | cut -d: -f1 || true)
    [ -z "$host" ] || [ "$host" = "$name" ] ||
      fail "$1: id $id of $name is $host on this machine"
    line+=$'\n'"$id $id 1"
  done <"$1"
  printf '%s\n' "$line"
}

if [ "$inside" = 0 ] && [ -z "$wait_map" ] && [ "$daemon" = 0 ]; then
  [ -n "$preload" ] || fail "no virtual clock library (--preload or VELMORA_VCLOCK_LIB)"
  [ -f "$preload" ] || fail "virtual clock library $preload not found"
  preload=$(realpath "$preload")
  temporary=""
  if [ -z "$clock_file" ]; then
    temporary=$(mktemp "${TMPDIR:-/tmp}/velmora-vclock.XXXXXX")
    clock_file=$temporary
  fi
  touch "$clock_file"
  clock_file=$(realpath "$clock_file")
  if [ -n "$start" ]; then
    start_seconds=$(date -u -d "$start" +%s.%N) || fail "--start: not an instant: $start"
    case $start_seconds in -*) fail "--start: before 1970: $start" ;; esac
    echo "@$start_seconds" >"$clock_file"
  fi
  export VELMORA_SANDBOX_OUTER_NS
  VELMORA_SANDBOX_OUTER_NS=$(readlink /proc/self/ns/user)
  inner=(--inside --preload "$preload" --clock-file "$clock_file")
  [ "$net" = 1 ] && inner+=(--net)
  export VELMORA_SANDBOX_PRELOAD_BEFORE=${LD_PRELOAD:-}
  status=0
  if [ -z "$system_bus" ]; then
    unshare_args=(--user --map-root-user --mount)
    [ "$net" = 1 ] && unshare_args+=(--net)
    env -u LD_PRELOAD unshare "${unshare_args[@]}" -- bash "$(realpath "$0")" "${inner[@]}" -- "$@" || status=$?
  else
    [ -d "$system_bus" ] || fail "--system-bus: $system_bus is no folder"
    system_bus=$(realpath "$system_bus")
    for file in passwd group; do
      [ -f "$system_bus/$file" ] || fail "--system-bus: $system_bus/$file is missing"
    done
    grep -q '^polkitd:' "$system_bus/passwd" || fail "--system-bus: $system_bus/passwd names no polkitd"
    [ "$(id -u)" = 0 ] || fail "--system-bus needs root, which writes the namespace's identity maps"
    uid_map=$(id_map "$system_bus/passwd" "$(id -u)" passwd)
    gid_map=$(id_map "$system_bus/group" "$(id -g)" group)
    # The test's other users step the one clock too.
    chmod 0666 "$clock_file"
    [ -z "${VELMORA_VCLOCK_LOG:-}" ] || { touch "$VELMORA_VCLOCK_LOG" && chmod 0666 "$VELMORA_VCLOCK_LOG"; }
    mapped=$(mktemp "${TMPDIR:-/tmp}/velmora-mapped.XXXXXX")
    rm -f "$mapped"
    # The namespace waits until its maps are written (from here, by root of the
    # machine, in one write each: a map file takes one), then starts over as root
    # of the namespace, so that it holds that root's rights.
    unshare_args=(--user --mount)
    [ "$net" = 1 ] && unshare_args+=(--net)
    inner+=(--system-bus "$system_bus" --ntp-units "$ntp_units")
    [ "$timedated" = 1 ] || inner+=(--no-timedated)
    [ "$secure_preload" = 0 ] || inner+=(--secure-preload)
    # A cgroup of the guard's own for the test's login sessions, on the cgroup2
    # hierarchy (all of /sys/fs/cgroup, or beside the v1 ones in unified/).
    # remove_sessions DIR: the cgroups, once their last process has ended.
    remove_sessions() {
      for _ in $(seq 100); do
        find "$1" -depth -type d -exec rmdir {} + 2>/dev/null || true
        [ -d "$1" ] || return 0
        sleep 0.05
      done
      echo "sandbox.sh: could not remove the cgroup $1" >&2
    }
    for cgroup_root in /sys/fs/cgroup /sys/fs/cgroup/unified; do
      [ "$(stat -f -c %T "$cgroup_root" 2>/dev/null)" = cgroup2fs ] || continue
      # Those of a guard that was killed before it could remove them: its process
      # gone, and made over ten minutes ago (a guard in another pid namespace
      # may have the same number; rmdir takes only cgroups without processes).
      for stale in "$cgroup_root"/velmora-sandbox-*.slice; do
        [ -d "$stale" ] || continue
        owner=${stale##*/velmora-sandbox-}
        owner=${owner%.slice}
        if ! kill -0 "$owner" 2>/dev/null && [ -n "$(find "$stale" -maxdepth 0 -mmin +10)" ]; then
          find "$stale" -depth -type d -exec rmdir {} + 2>/dev/null || true
        fi
      done
      if mkdir "$cgroup_root/velmora-sandbox-$$.slice" 2>/dev/null; then
        sessions=$cgroup_root/velmora-sandbox-$$.slice
        inner+=(--sessions "$sessions")
        # shellcheck disable=SC2064 # the folder's name now
        trap "remove_sessions '$sessions'" EXIT
        break
      fi
    done
    env -u LD_PRELOAD unshare "${unshare_args[@]}" -- \
      bash "$(realpath "$0")" --wait-map "$mapped" "${inner[@]}" -- "$@" &
    child=$!
    deadline=$((SECONDS + 10))
    while [ "$(readlink "/proc/$child/ns/user" 2>/dev/null)" = "$VELMORA_SANDBOX_OUTER_NS" ]; do
      [ $SECONDS -lt $deadline ] || { kill "$child"; fail "the namespace did not come up"; }
      sleep 0.01
    done
    # printf of coreutils writes its buffer once, at its end; the shell's may not.
    env printf '%s\n' "$uid_map" >"/proc/$child/uid_map" || { kill "$child"; fail "could not write the uid map"; }
    env printf '%s\n' "$gid_map" >"/proc/$child/gid_map" || { kill "$child"; fail "could not write the gid map"; }
    touch "$mapped"
    wait "$child" || status=$?
    rm -f "$mapped"
  fi
  [ -n "$temporary" ] && rm -f "$temporary"
  exit "$status"
fi

# ---- Inside the namespaces -------------------------------------------------

if [ -n "$wait_map" ]; then
  deadline=$((SECONDS + 10))
  until [ -e "$wait_map" ]; do
    [ $SECONDS -lt $deadline ] || fail "the namespace's identity maps were not written"
    sleep 0.01
  done
  again=(--inside --preload "$preload" --clock-file "$clock_file" --system-bus "$system_bus" --ntp-units "$ntp_units")
  [ "$timedated" = 1 ] || again+=(--no-timedated)
  [ "$secure_preload" = 0 ] || again+=(--secure-preload)
  [ -z "$sessions" ] || again+=(--sessions "$sessions")
  [ "$net" = 1 ] && again+=(--net)
  exec bash "$(realpath "$0")" "${again[@]}" -- "$@"
fi

# 1. A child user namespace: a namespace other than the one we came from, and not
#    the initial one, whose uid map is the whole identity range.
check_namespace() {
  local here inner_first outer_first count
  here=$(readlink /proc/self/ns/user)
  [ -n "${VELMORA_SANDBOX_OUTER_NS:-}" ] || fail "started without the outer namespace's name"
  [ "$here" != "$VELMORA_SANDBOX_OUTER_NS" ] || fail "still in the user namespace it started in"
  read -r inner_first outer_first count </proc/self/uid_map || fail "no uid map"
  if [ "$inner_first" = 0 ] && [ "$outer_first" = 0 ] && [ "$count" = 4294967295 ]; then
    fail "the uid map is the initial namespace's"
  fi
}

# Only then, established as a child namespace, try a real change: to the current
# time, a valid value, since the kernel checks the value before the right.
# 2. The preload is active: a step through it moves the virtual offset only.
check_clock() {  # check_clock PRELOAD
  local before probe moved virtual_now real_now
  # The real clock: a daemon the bus starts has the virtual one preloaded already.
  before=$(env -u LD_PRELOAD date +%s)
  if env -u LD_PRELOAD date -u -s "@$(env -u LD_PRELOAD date +%s.%N)" >/dev/null 2>&1; then
    fail "the kernel let a real change of the clock through"
  fi
  probe=$(mktemp "${TMPDIR:-/tmp}/velmora-vclock-probe.XXXXXX")
  # shellcheck disable=SC2064 # the probe's name now
  trap "rm -f '$probe'" EXIT
  VELMORA_VCLOCK_FILE=$probe LD_PRELOAD=$1 env -u VELMORA_VCLOCK_LOG date -u -s "@$((before + 86400))" >/dev/null 2>&1 ||
    fail "a step through the virtual clock failed"
  moved=$(($(tr -d ' \n' <"$probe") / 1000000000))
  virtual_now=$(VELMORA_VCLOCK_FILE=$probe LD_PRELOAD=$1 date +%s)
  real_now=$(env -u LD_PRELOAD date +%s)
  [ "$moved" -ge 86390 ] && [ "$moved" -le 86410 ] || fail "the virtual offset moved by ${moved} s, not one day"
  [ $((virtual_now - before)) -ge 86390 ] || fail "reads through the virtual clock do not add its offset"
  [ $((real_now - before)) -le 10 ] && [ $((real_now - before)) -ge -10 ] ||
    fail "the real clock moved ($before -> $real_now)"
  rm -f "$probe"
  trap - EXIT
}

# A daemon the test's bus starts (timedated): the same checks in its own process,
# then the daemon itself, which keeps the environment the bus gave it.
if [ "$daemon" = 1 ]; then
  check_namespace
  check_clock "$preload"
  case ":${LD_PRELOAD:-}:" in *":$preload:"*) ;; *) fail "the daemon would run without the virtual clock" ;; esac
  [ -n "${VELMORA_VCLOCK_FILE:-}" ] || fail "the daemon would run without the clock file"
  exec "$@"
fi

check_namespace

# 3. The machine's system bus out of reach (or, with --system-bus, all of /run).
hidden=/run/dbus
[ -z "$system_bus" ] || hidden=/run
if [ -d "$hidden" ]; then
  mount -t tmpfs -o mode=0755,size=64m velmora-sandbox "$hidden" || fail "could not hide $hidden"
fi
[ ! -e /run/dbus/system_bus_socket ] && [ ! -e /var/run/dbus/system_bus_socket ] ||
  fail "the machine's system bus is still in reach"
unset DBUS_SYSTEM_BUS_ADDRESS

if [ -n "$system_bus" ]; then
  state=/run/velmora
  mkdir -p "$state/etc" "$state/share-rules.d" "$state/services" "$state/shared" /run/dbus
  chmod 1777 "$state/shared"
  # A private copy of /etc with the test's users and rules, rather than files
  # mounted over the machine's: a mount on a file is dropped from this namespace
  # when the machine replaces that file (addgroup, adduser and the package tools
  # write /etc/group and /etc/passwd anew), and the test's users would be gone.
  # Files only their owners read stay behind (as root of the namespace they are
  # no one's to read).
  cp -a --no-preserve=ownership /etc/. "$state/etc/" 2>/dev/null || true
  cp "$system_bus/passwd" "$system_bus/group" "$state/etc/" || fail "could not copy the test's passwd and group"
  chmod 0644 "$state/etc/passwd" "$state/etc/group"
  rm -rf "$state/etc/polkit-1/rules.d"
  mkdir -p "$state/etc/polkit-1/rules.d"
  for rules in rules.d share-rules.d; do
    target=$state/etc/polkit-1/rules.d
    [ "$rules" = rules.d ] || target=$state/share-rules.d
    if [ -d "$system_bus/$rules" ]; then
      cp -r "$system_bus/$rules/." "$target/"
    fi
    chmod -R a+rX "$target"
  done
  mount --bind "$state/etc" /etc || fail "could not mount the test's /etc"
  mount --bind "$state/share-rules.d" /usr/share/polkit-1/rules.d || fail "could not mount the test's polkit rules"
  # One library and one clock file that every user of the namespace reaches.
  cp "$preload" "$state/vclock.so"
  chmod 0755 "$state/vclock.so"
  preload=$state/vclock.so
  touch "$state/clock"
  mount --bind "$clock_file" "$state/clock" || fail "could not share the clock file"
  clock_file=$state/clock
  if [ "$secure_preload" = 1 ]; then
    # The folder the loader trusts is where the C library lives.
    trusted=$(dirname "$(realpath "$(ldd /bin/sh | sed -n 's|.*=> \(/[^ ]*/libc\.so\.[0-9]*\) .*|\1|p')")")
    [ -d "$trusted" ] || fail "--secure-preload: no folder of the C library found"
    mkdir -p "$state/lib-upper" "$state/lib-work"
    cp "$preload" "$state/lib-upper/libvelmora_vclock.so"
    chmod 4755 "$state/lib-upper/libvelmora_vclock.so"
    mount -t overlay velmora-lib -o "lowerdir=$trusted,upperdir=$state/lib-upper,workdir=$state/lib-work" "$trusted" ||
      fail "--secure-preload: could not lay the library over $trusted"
    export VELMORA_SANDBOX_SECURE_PRELOAD=libvelmora_vclock.so
  fi
  if [ -n "$sessions" ]; then
    # logind's state folders, which sd-login reads and watches; empty: no session.
    mkdir -p /run/systemd/sessions /run/systemd/users /run/systemd/seats /run/systemd/machines
    export VELMORA_SANDBOX_SESSIONS=$sessions
  fi
  if [ -n "${VELMORA_VCLOCK_LOG:-}" ]; then
    touch "$state/clock.log"
    mount --bind "$VELMORA_VCLOCK_LOG" "$state/clock.log" || fail "could not share the clock's log"
    export VELMORA_VCLOCK_LOG=$state/clock.log
  fi
fi

check_clock "$preload"

if [ "$net" = 1 ]; then
  ip link set lo up || fail "could not bring up the loopback"
fi

export VELMORA_VCLOCK_FILE=$clock_file
before_preload=${VELMORA_SANDBOX_PRELOAD_BEFORE:-}
export LD_PRELOAD="$preload${before_preload:+:$before_preload}"
export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
outer_ns=$VELMORA_SANDBOX_OUTER_NS
unset VELMORA_SANDBOX_OUTER_NS VELMORA_SANDBOX_PRELOAD_BEFORE

if [ -z "$system_bus" ]; then
  exec "$@"
fi

# ---- The test's system bus ---------------------------------------------------
log=$system_bus/daemons.log
: >"$log"
[ "$timedated" = 1 ] && cat >"$state/services/org.freedesktop.timedate1.service" <<SERVICE
[D-BUS Service]
Name=org.freedesktop.timedate1
Exec=/bin/bash $(realpath "$0") --daemon --preload $preload -- /usr/bin/env SYSTEMD_LOG_TARGET=console SYSTEMD_TIMEDATED_NTP_SERVICES=$ntp_units /lib/systemd/systemd-timedated
User=root
SERVICE
# The system bus's own rules (a system bus: every user connects, only what a
# service's file in system.d allows is sent or owned), with no user to switch to,
# no helper to start services through and no log to the machine's syslog.
cat >"$state/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <servicedir>/run/velmora/services</servicedir>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
    <deny send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"
          send_member="UpdateActivationEnvironment"/>
  </policy>
  <policy user="root">
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Monitoring"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
CONF
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
export VELMORA_SANDBOX_SHARED=$state/shared
unset XDG_RUNTIME_DIR  # under the hidden /run

daemons=()
stop_daemons() {
  local pid index timedated
  # timedated, started by the bus, is ended by its pid too.
  timedated=$(gdbus call --system --timeout 2 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.timedate1 2>/dev/null |
    sed -nE 's/^\(uint32 ([0-9]+),\)$/\1/p' || true)
  [ -z "$timedated" ] || daemons+=("$timedated")
  for ((index = ${#daemons[@]} - 1; index >= 0; --index)); do
    pid=${daemons[index]}
    kill "$pid" 2>/dev/null || true
    # Not all are children of this shell (timedated is the bus's).
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
  done
}
trap stop_daemons EXIT

# The bus keeps the outer namespace's name for the timedated it starts (check 1).
VELMORA_SANDBOX_OUTER_NS=$outer_ns dbus-daemon --config-file="$state/bus.conf" --nofork --print-address=1 \
  >>"$log" 2>&1 </dev/null &
daemons+=($!)
# Ready when it prints its address: its socket file appears at bind(), before the
# bus listens on it and opens it to every user, and a client that comes in between
# is refused ("Connection refused", or "Permission denied" for a user not root).
deadline=$((SECONDS + 10))
until grep -q '^unix:path=/run/dbus/system_bus_socket' "$log"; do
  [ $SECONDS -lt $deadline ] || { cat "$log" >&2; fail "the test's system bus did not start"; }
  sleep 0.02
done
/usr/lib/polkit-1/polkitd >>"$log" 2>&1 </dev/null &
daemons+=($!)
gdbus wait --system --timeout 15 org.freedesktop.PolicyKit1 ||
  { cat "$log" >&2; fail "polkitd did not come on the test's system bus"; }

status=0
"$@" || status=$?
exit "$status"
