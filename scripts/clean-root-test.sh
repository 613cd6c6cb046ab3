#!/usr/bin/env bash
# The README's test command on a clean system: a fresh minimal Debian root, this
# checkout's HEAD cloned into it, `scripts/test.sh` run inside it as root. What a
# new machine lacks (an install step, a need checked by the wrong thing) shows
# here before it reaches one.
#
#   sudo scripts/clean-root-test.sh [--run] [--timesyncd]
#
#   --run        the run command (scripts/run.sh) instead: set-up, the release
#                build, and the program started without a display, which must
#                end saying it cannot open one
#   --timesyncd  install systemd-timesyncd into the root first, as on a machine
#                whose time service it is (it is not started there)
#
# Phases, each timed:
#   root      mmdebstrap --variant=apt of the host's Debian release, from this
#             machine's configured Debian package sources (entries signed by other
#             keys than Debian's are left out: the root does not have those keys)
#   clone     HEAD of this checkout (committed work only) into /root/velmora
#   command   the command inside the root, as root, with CI=true (so no test may
#             be skipped), in private mount and process namespaces with /proc,
#             /sys, /dev, /dev/pts, /dev/shm and a private /tmp, after pivot_root
#             (not chroot, in which the kernel refuses user namespaces)
#   remove    the root is removed however the run ended
# Then ctest's summary lines (the test build's, then the ThreadSanitizer build's), the set-up's package counts, and the
# state of the time service packages before and after, which must not differ.
#
# VELMORA_JOBS passes through to the command. VELMORA_CLEAN_ROOT_DIR is where the
# root is made (default /var/tmp; it needs about 6 GB). The command's whole
# output also goes to build/clean-root/<command>.log of this checkout.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
command=test
timesyncd=0
for arg in "$@"; do
  case $arg in
    --run) command=run ;;
    --timesyncd) timesyncd=1 ;;
    *) echo "usage: $0 [--run] [--timesyncd]" >&2; exit 2 ;;
  esac
done

say() { echo "clean-root: $*" >&2; }
[ "$(id -u)" = 0 ] || { say "run it as root (sudo $0): it builds a root and mounts file systems in it"; exit 2; }
"$source/scripts/setup.sh" --clean-root

commit=$(git -C "$source" rev-parse HEAD)
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || { say "cannot tell this machine's Debian release (VERSION_CODENAME in /etc/os-release)"; exit 2; }

logdir=$source/build/clean-root
mkdir -p "$logdir"
log=$logdir/$command.log
work=$(mktemp -d "${VELMORA_CLEAN_ROOT_DIR:-/var/tmp}/velmora-clean-root.XXXXXX")
root=$work/root
inside_pid=""
phase_start=$SECONDS
report=()
phase_done() {  # phase_done NAME: records and prints how long the phase took
  local seconds=$((SECONDS - phase_start))
  report+=("$(printf '%-8s %3d min %02d s' "$1" $((seconds / 60)) $((seconds % 60)))")
  say "$1: $((seconds / 60)) min $((seconds % 60)) s"
  phase_start=$SECONDS
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  phase_start=$SECONDS
  if [ -n "$inside_pid" ] && kill -0 "$inside_pid" 2>/dev/null; then
    # unshare ignores SIGTERM while it waits for its namespace; killed, it takes
    # the namespace's processes along (--kill-child), and with them its mounts.
    say "stopping the command inside the root (status $status)"
    kill -KILL "$inside_pid" 2>/dev/null || true
    wait "$inside_pid" 2>/dev/null || true
  fi
  # The mounts were made in the run's own mount namespace, which is gone with it.
  # Should one show here all the same, nothing is removed: it could be the host's.
  if grep -qF " $work/" /proc/self/mountinfo; then
    say "file systems are still mounted under $work; not removing it"
    exit 1
  fi
  rm -rf --one-file-system "$work"
  phase_done remove
  say "summary (commit $commit, $suite):"
  printf 'clean-root:   %s\n' "${report[@]}" >&2
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---- root: the host's Debian sources, as one-line entries ------------------
# deb822 stanzas and one-line entries alike; an entry signed by a keyring other
# than Debian's archive keyring is left out, and said so.
sources=$work/sources.list
{
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && grep -E '^\s*deb\s' "$file" || true
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris != "" && (enabled == "" || enabled == "yes")) {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            printf "deb %s%s %s %s\n", signed == "" ? "" : "[signed-by=" signed "] ", u[i], s[j], components
        }
        types = uris = suites = components = signed = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^[ \t]+/, "")
        if (key == "types") types = $0
        else if (key == "uris") uris = $0
        else if (key == "suites") suites = $0
        else if (key == "components") components = $0
        else if (key == "signed-by") signed = $0
        else if (key == "enabled") enabled = tolower($0)
      }
      END { flush() }' "$file"
  done
} | while read -r line; do
  if [[ $line == *signed-by=* ]] && [[ $line != *signed-by=/usr/share/keyrings/debian-archive-keyring.gpg* ]]; then
    say "left out (not signed by Debian's archive key): $line"
  else
    echo "$line"
  fi
done >"$sources"
[ -s "$sources" ] || { say "no Debian package source configured on this machine"; exit 1; }
say "package sources:"
sed 's/^/clean-root:   /' "$sources" >&2

say "making a minimal $suite root in $root (mmdebstrap --variant=apt)"
mmdebstrap --quiet --variant=apt "$suite" "$root" "$sources"
base_packages=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${db:Status-Abbrev}\n' | grep -c '^ii')
say "the root holds $base_packages packages"
phase_done root

# ---- clone --------------------------------------------------------------------
git init -q "$root/root/velmora"
git -C "$root/root/velmora" fetch -q --no-tags "$source" HEAD
git -C "$root/root/velmora" checkout -q --detach FETCH_HEAD
[ "$(git -C "$root/root/velmora" rev-parse HEAD)" = "$commit" ] || { say "the clone is not at $commit"; exit 1; }
if [ -n "$(git -C "$source" status --porcelain --untracked-files=no)" ]; then
  say "note: the checkout has changes that are not committed; the root gets HEAD ($commit) only"
fi
phase_done clone

# ---- command --------------------------------------------------------------------
# Inside, after pivot_root: the command, with the time service packages looked at
# before and after; its status, the counts and the states go to /velmora-result.
cat >"$root/velmora-inside.sh" <<'INSIDE'
#!/bin/bash
set -uo pipefail
command=$1 timesyncd=$2
services() {  # those dpkg holds in any state but "not installed" (un, pn)
  dpkg-query -W -f '${Package} ${db:Status-Abbrev} ${Version}\n' \
    chrony systemd-timesyncd ntp ntpsec openntpd 2>/dev/null | awk '$2 !~ /^.n/' | sort
}
packages() { dpkg-query -W -f '${db:Status-Abbrev}\n' | grep -c '^ii'; }
if [ "$timesyncd" = 1 ]; then
  echo "clean-root: installing systemd-timesyncd first, as the machine's time service" >&2
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends systemd-timesyncd; } >/tmp/timesyncd.log 2>&1 ||
    { cat /tmp/timesyncd.log >&2; exit 1; }
fi
services >/velmora-services.before
before=$(packages)
cd /root/velmora
started=$SECONDS
status=0
if [ "$command" = test ]; then
  scripts/test.sh || status=$?
else
  # No display: the program must say so and end with 1, once set-up and the
  # build are done.
  scripts/run.sh 2>&1 | tee /tmp/run.out || status=$?
  if [ "$status" = 1 ] && grep -q "cannot open the display" /tmp/run.out; then
    status=0
  else
    echo "clean-root: scripts/run.sh ended with $status, not with 1 and \"cannot open the display\"" >&2
    status=1
  fi
fi
{
  echo "status $status"
  echo "seconds $((SECONDS - started))"
  echo "packages $before $(packages)"
} >/velmora-result
services >/velmora-services.after
exit "$status"
INSIDE
chmod +x "$root/velmora-inside.sh"

cat >"$work/enter.sh" <<'ENTER'
#!/bin/bash
# In new mount and process namespaces: the root's file systems, then pivot_root.
set -euo pipefail
root=$1
shift
mount --make-rprivate /
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
# /tmp as on a Debian 12 machine, where it is a folder of the root file system:
# without nosuid, so file capabilities hold there.
mount -t tmpfs -o mode=1777,nodev tmpfs "$root/tmp"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# The host's umount, for detaching the host's root once the new one is in place:
# the root has no umount of its own (the mount package is no part of it), so it
# runs with the host's loader and libraries, under the old root's new place.
umount=$(command -v umount)
loader=$(ldd "$umount" | awk '$1 ~ /^\// && $1 ~ /ld-linux|ld\.so/ {print $1; exit}')
libraries=$(ldd "$umount" | awk '$2 == "=>" && $3 ~ /^\// {sub(/\/[^\/]*$/, "", $3); print "/.host" $3}' | sort -u | paste -sd:)
[ -n "$loader" ] || { echo "clean-root: cannot find the loader of $umount" >&2; exit 1; }
cd "$root"
mkdir -p .host
pivot_root . .host
cd /
"/.host$loader" --library-path "$libraries" "/.host$umount" -l /.host
rmdir /.host
exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  TERM="${TERM:-dumb}" CI=true ${VELMORA_JOBS:+VELMORA_JOBS=$VELMORA_JOBS} /velmora-inside.sh "$@"
ENTER
chmod +x "$work/enter.sh"

say "running scripts/$command.sh inside the root as root (output also in $log)"
status=0
unshare --mount --pid --fork --kill-child --propagation private -- \
  "$work/enter.sh" "$root" "$command" "$timesyncd" >"$log" 2>&1 &
inside_pid=$!
tail -n +1 -f --pid="$inside_pid" "$log" >&2 &
wait "$inside_pid" || status=$?
inside_pid=""
wait
phase_done command

if [ ! -e "$root/velmora-result" ]; then
  say "the command did not finish inside the root (status $status)"
  exit 1
fi
read -r _ seconds < <(grep '^seconds' "$root/velmora-result")
read -r _ before after < <(grep '^packages' "$root/velmora-result")
mapfile -t summaries < <(grep -E '^[0-9]+% tests passed' "$log" || true)
setup_line=$(grep -E '^setup.sh: installed [0-9]+ packages' "$log" | tail -n1 || true)
report+=("scripts/$command.sh: $((seconds / 60)) min $((seconds % 60)) s; packages $base_packages after mmdebstrap, $after after the command (+$((after - before)))")
[ -z "$setup_line" ] || report+=("${setup_line#setup.sh: }")
for summary in "${summaries[@]}"; do report+=("tests: $summary"); done
if ! cmp -s "$root/velmora-services.before" "$root/velmora-services.after"; then
  say "the time service packages changed:"
  diff "$root/velmora-services.before" "$root/velmora-services.after" | sed 's/^/clean-root:   /' >&2 || true
  report+=("FAIL: the command changed the time service packages")
  status=1
else
  report+=("time service packages unchanged: $(tr '\n' ';' <"$root/velmora-services.after" | sed 's/;$//;s/;/; /g')")
  [ -s "$root/velmora-services.after" ] || report[-1]="time service packages unchanged: none installed"
fi
[ "$status" = 0 ] && report+=("PASS") || report+=("FAIL: status $status")
exit "$status"
