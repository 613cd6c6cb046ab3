#!/usr/bin/env bash
# The Debian package on this machine, from build to purge:
#   1. scripts/package.sh builds velmora_<version>-<revision>_<arch>.deb from a release build;
#      lintian finds no errors (its warnings are printed); the dependencies name
#      adduser, Liberation Serif, a Chinese font and the shared libraries, and it
#      recommends polkitd;
#   2. it installs (apt-get, local file only); the installed binary carries no
#      right (getcap shows nothing); the system group velmora, the polkit rule and
#      README.Debian are there; the desktop entry and the manual page are found;
#   3. the installed program starts, inside the clock guard, draws its clock in
#      Liberation Serif (the face its "Times New Roman" resolves to), and Escape
#      ends it; run by a member of velmora with the installed rule on the test's
#      system bus (tests/e2e/authorization_e2e.sh) it synchronises, and another
#      user's try changes nothing;
#   4. purging it leaves none of its files or folders behind but the system group
#      velmora, which Debian's practice keeps (the test then removes the group it
#      caused), and the package system knows it no more;
#   5. an upgrade from 1.0.0.1 (a stand-in package of that version whose postinst
#      gives its binary cap_sys_time+p, as that version did) leaves no right on
#      the binary, and the group and the rule are there; then it is purged too.
# The machine is left as it was: the package is purged on every way out, and the
# test does not run when velmora was installed before (it never replaces an
# installation) or without root (apt-get needs it). Exit 77: skipped, which in CI
# (CI=true) is a failure instead (tests/e2e/lib.sh's e2e_skip).
#
# Usage: package_test.sh SOURCE_DIR WORK_DIR APP_ID SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER
#                        SNTP_PROBE SYSTEMD_STANDIN FAKE_TIMEDATED HOSTILE_MODULE
set -euo pipefail
source=$1 work=$2 id=$3 sandbox=$4 vclock=$5 fake_server=$6 probe=$7 standin=$8 fake_timedated=$9 module=${10}
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../e2e/lib.sh"
fail() { e2e_fail "$@"; }
skip() { e2e_skip "$@"; }
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
for tool in apt-get dpkg-query dpkg-deb lintian getcap flock; do
  command -v "$tool" >/dev/null || skip "$tool is missing (not a Debian system, or scripts/setup.sh --test has not run)"
done
# One run at a time on this machine, whichever build tree it comes from: two runs
# would install and purge the one package under each other.
exec 9>/tmp/velmora-package-test.lock
flock -w 280 9 || fail "another package test holds /tmp/velmora-package-test.lock"
status=$(dpkg-query -W -f='${db:Status-Abbrev}' velmora 2>/dev/null || true)
case $status in
  "" | un*) ;;
  *) skip "velmora is on this machine already ($status); the test does not replace it" ;;
esac

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"
}

# --- 1. Build and check the package.
deb=$(VELMORA_JOBS=${VELMORA_JOBS:-4} "$source/scripts/package.sh" "$work" 2>"$work.log" | tail -n1) ||
  { cat "$work.log" >&2; fail "scripts/package.sh failed"; }
deb=$(realpath "$deb")
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
# The file is named without the epoch, as Debian names its files.
[ "$(basename "$deb")" = "velmora_${version#*:}_${arch}.deb" ] || fail "package file named $(basename "$deb")"
# The program's own version with the package's revision, and above both
# versions earlier packages called themselves, so that apt replaces either.
[[ "$version" =~ ^[0-9]+:[0-9.]+-[0-9]+$ ]] || fail "the package's version is $version, not EPOCH:VERSION-REVISION"
for earlier in 1.0.0.1 1.0.0.2; do
  dpkg --compare-versions "$version" gt "$earlier" || fail "the package's version $version is not above $earlier"
done
echo "built $deb (version $version)"

lintian_out=$(lintian --fail-on error "$deb" 2>&1) || { echo "$lintian_out" >&2; fail "lintian reports errors"; }
warnings=$(grep -c '^W:' <<<"$lintian_out" || true)
echo "lintian: no errors, $warnings warnings"
grep '^W:' <<<"$lintian_out" | sed 's/^/    /' || true

depends=$(dpkg-deb -f "$deb" Depends)
for need in "adduser" "fonts-liberation | fonts-liberation2" "fonts-noto-cjk | fonts-wqy-microhei" "libgtk-3-0 (" "libc6 ("; do
  grep -qF "$need" <<<"$depends" || fail "Depends lacks \"$need\": $depends"
done
! grep -qE "libcap2-bin|polkitd" <<<"$depends" || fail "Depends names setcap or polkitd: $depends"
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -qF polkitd <<<"$recommends" || fail "Recommends lacks polkitd: $recommends"
echo "depends: $depends"
echo "recommends: $recommends"

# What the package ships, and which of its folders exist before it comes.
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
folders_before=$(while read -r f; do
  case $f in */) if [ -d "$f" ]; then echo "$f"; fi ;; esac
done <<<"$files")

# polkitd's own folder of rules keeps its owner and mode when the package adds to it.
rules_dir=/usr/share/polkit-1/rules.d
rules_dir_state=$(stat -c '%a %U:%G' "$rules_dir" 2>/dev/null || echo missing)

# --- 2. Install; from here on, purge on every way out.
group_before=$(getent group velmora || echo missing)
installed=0
purge() {
  if [ "$installed" = 1 ]; then
    apt_get purge velmora >"$work.purge.log" 2>&1 || cat "$work.purge.log" >&2
    installed=0
  fi
}
E2E_ON_EXIT+=(purge)
trap 'exit 1' INT TERM
# Nothing but the package itself may come: its dependencies are already here
# (scripts/setup.sh installs them), so apt-get fetches nothing.
plan=$(apt_get install -s "$deb" 2>&1) || { echo "$plan" >&2; fail "apt-get cannot install $deb"; }
coming=$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' <<<"$plan" | tr '\n' ' ')
[ "$coming" = "velmora " ] || fail "installing the package would also install: $coming(run scripts/setup.sh --test)"
installed=1
apt_get install "$deb" >"$work.install.log" 2>&1 ||
  { cat "$work.install.log" >&2; fail "apt-get install $deb failed"; }
grep -F "velmora:" "$work.install.log" | sed 's/^/    postinst: /' || true

rule=/usr/share/polkit-1/rules.d/50-velmora.rules
# installed_as_wanted WHAT: no right on the binary, the group and the rule there.
installed_as_wanted() {
  local right group gid
  right=$(getcap /usr/bin/velmora)
  [ -z "$right" ] || fail "$1: getcap shows '$right', want no right"
  group=$(getent group velmora) || fail "$1: no group velmora"
  gid=$(cut -d: -f3 <<<"$group")
  [ "$gid" -lt 1000 ] || fail "$1: velmora is no system group (gid $gid)"
  [ -f "$rule" ] || fail "$1: no polkit rule $rule"
  grep -qF 'org.freedesktop.timedate1.set-time' "$rule" && grep -qF 'isInGroup("velmora")' "$rule" ||
    fail "$1: the rule does not let the group velmora set the time"
  [ "$rules_dir_state" = missing ] || [ "$(stat -c '%a %U:%G' "$rules_dir")" = "$rules_dir_state" ] ||
    fail "$1: $rules_dir changed from $rules_dir_state to $(stat -c '%a %U:%G' "$rules_dir")"
  echo "$1: getcap shows no right; group $group; rule $rule"
}
installed_as_wanted installed
[ -f /usr/share/doc/velmora/README.Debian ] || fail "no README.Debian"
grep -qF "sudo adduser USER velmora" /usr/share/doc/velmora/README.Debian || fail "README.Debian does not say how to hand the right over"
desktop-file-validate "/usr/share/applications/$id.desktop" || fail "the installed desktop entry does not validate"
[ "$(man -w velmora)" = /usr/share/man/man1/velmora.1.gz ] || fail "man finds no velmora(1)"
[ "$(man -w velmora-sync)" = /usr/share/man/man1/velmora-sync.1.gz ] || fail "man finds no velmora-sync(1)"
[ -x /usr/bin/velmora-sync ] && [ -z "$(getcap /usr/bin/velmora-sync)" ] ||
  fail "/usr/bin/velmora-sync is missing, or carries a file right"
# The console companion loads no toolkit, no X library and no GIO at start.
! ldd /usr/bin/velmora-sync | grep -Eq 'libgtk|libX11|libgio|libglib' ||
  fail "velmora-sync links $(ldd /usr/bin/velmora-sync | grep -Eo 'lib(gtk|X11|gio|glib)[^ ]*' | tr '\n' ' ')"

# --- 3. Start it, as a launcher would, but inside the clock guard.
wm_class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$id.desktop")
# The clock's "Times New Roman" is Liberation Serif, from the package's dependency.
bash "$here/start_installed.sh" /usr/bin/velmora "$sandbox" "$vclock" "$wm_class" "Liberation Serif"
bash "$here/../e2e/authorization_e2e.sh" /usr/bin/velmora "$sandbox" "$vclock" "$fake_server" "$probe" \
  "$standin" "$fake_timedated" "$module" "$rule" member member_none nonmember || fail "the installed program and rule: a row failed"

# --- 4. Purge, and look for what is left.
purge
status=$(dpkg-query -W -f='${db:Status-Abbrev}' velmora 2>/dev/null || true)
case $status in
  "" | un*) ;;
  *) fail "after purging, dpkg still knows velmora: $status" ;;
esac
left=$(while read -r f; do
  case $f in
    */) if [ -d "$f" ] && ! grep -qxF "$f" <<<"$folders_before"; then echo "$f"; fi ;;
    *) if [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi ;;
  esac
done <<<"$files")
[ -z "$left" ] || fail "purging left behind: $left"
# purged_group WHAT: the system group stays, as Debian leaves them; the postrm
# said how to remove it, and the test removes the one its install made.
purged_group() {
  getent group velmora >/dev/null || fail "$1: the system group velmora is gone, want it kept"
  grep -qF "remove it with: delgroup velmora" "$work.purge.log" || fail "$1: the purge did not say how to remove the group"
  if [ "$group_before" = missing ]; then
    delgroup --system --quiet velmora || groupdel velmora || fail "could not remove the test's group velmora"
  fi
}
purged_group purged
echo "purged: no file or folder of the package is left, the system group stays; dpkg knows it no more"

# --- 5. An upgrade from 1.0.0.1, whose postinst gave the binary the file right.
old=$work.old
rm -rf "$old"
mkdir -p "$old/DEBIAN" "$old/usr/bin"
cp /bin/true "$old/usr/bin/velmora"
cat >"$old/DEBIAN/control" <<CONTROL
Package: velmora
Version: 1.0.0.1
Architecture: $arch
Maintainer: Velmora tests <tests@velmora.invalid>
Depends: libcap2-bin
Description: stand-in of velmora 1.0.0.1, as far as its clock right goes
 Its postinst gives /usr/bin/velmora cap_sys_time+p, as 1.0.0.1 did.
CONTROL
printf '#!/bin/sh\nset -e\n[ "$1" != configure ] || setcap cap_sys_time+p /usr/bin/velmora\nexit 0\n' >"$old/DEBIAN/postinst"
chmod 0755 "$old/DEBIAN/postinst"
dpkg-deb --root-owner-group -b "$old" "$old.deb" >/dev/null || fail "could not build the 1.0.0.1 stand-in"
installed=1
apt_get install "$old.deb" >"$work.install-old.log" 2>&1 ||
  { cat "$work.install-old.log" >&2; fail "apt-get install of the 1.0.0.1 stand-in failed"; }
right=$(getcap /usr/bin/velmora)
[ "$right" = "/usr/bin/velmora cap_sys_time=p" ] || fail "the 1.0.0.1 stand-in: getcap '$right', want cap_sys_time=p"
echo "1.0.0.1 stand-in installed; getcap: $right"
apt_get install "$deb" >"$work.upgrade.log" 2>&1 || { cat "$work.upgrade.log" >&2; fail "the upgrade failed"; }
[ "$(dpkg-query -W -f='${Version}' velmora)" = "$version" ] || fail "the upgrade did not install $version"
installed_as_wanted "upgraded from 1.0.0.1"
purge
purged_group "purged after the upgrade"
echo PASS
