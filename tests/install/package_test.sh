#!/usr/bin/env bash
# The Debian package on this machine, from build to purge:
#   1. scripts/package.sh builds velmora_<version>_<arch>.deb from a release build;
#      lintian finds no errors (its warnings are printed); the dependencies name
#      setcap, a Chinese font and the shared libraries;
#   2. it installs (apt-get, local file only); the installed binary carries the
#      clock right (getcap); the desktop entry and the manual page are found;
#   3. the installed program starts, inside the clock guard, and Escape ends it;
#   4. purging it leaves none of its files or folders behind, and the package
#      system knows it no more.
# The machine is left as it was: the package is purged on every way out, and the
# test does not run when velmora was installed before (it never replaces an
# installation) or without root (apt-get needs it). Exit 77: skipped, which in CI
# (CI=true) is a failure instead (tests/e2e/lib.sh's e2e_skip).
#
# Usage: package_test.sh SOURCE_DIR WORK_DIR APP_ID SANDBOX VCLOCK_LIB
set -euo pipefail
source=$1 work=$2 id=$3 sandbox=$4 vclock=$5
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
[ "$(basename "$deb")" = "velmora_${version}_${arch}.deb" ] || fail "package file named $(basename "$deb")"
echo "built $deb"

lintian_out=$(lintian --fail-on error "$deb" 2>&1) || { echo "$lintian_out" >&2; fail "lintian reports errors"; }
warnings=$(grep -c '^W:' <<<"$lintian_out" || true)
echo "lintian: no errors, $warnings warnings"
grep '^W:' <<<"$lintian_out" | sed 's/^/    /' || true

depends=$(dpkg-deb -f "$deb" Depends)
for need in "libcap2-bin" "fonts-noto-cjk | fonts-wqy-microhei" "libgtk-3-0 (" "libc6 ("; do
  grep -qF "$need" <<<"$depends" || fail "Depends lacks \"$need\": $depends"
done
echo "depends: $depends"

# What the package ships, and which of its folders exist before it comes.
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
folders_before=$(while read -r f; do
  case $f in */) if [ -d "$f" ]; then echo "$f"; fi ;; esac
done <<<"$files")

# --- 2. Install; from here on, purge on every way out.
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
grep -qF "could not give" "$work.install.log" && fail "the postinst could not give the right on this file system"

right=$(getcap /usr/bin/velmora)
[ "$right" = "/usr/bin/velmora cap_sys_time=p" ] || fail "getcap: '$right', want cap_sys_time=p"
echo "installed; getcap: $right"
desktop-file-validate "/usr/share/applications/$id.desktop" || fail "the installed desktop entry does not validate"
[ "$(man -w velmora)" = /usr/share/man/man1/velmora.1.gz ] || fail "man finds no velmora(1)"

# --- 3. Start it, as a launcher would, but inside the clock guard.
wm_class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$id.desktop")
bash "$here/start_installed.sh" /usr/bin/velmora "$sandbox" "$vclock" "$wm_class"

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
echo "purged: no file or folder of the package is left, dpkg knows it no more"
echo PASS
