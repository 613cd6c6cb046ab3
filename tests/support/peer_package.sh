#!/usr/bin/env bash
# A time server for the tests, taken out of its Debian package and never installed.
#
#   peer_package.sh CACHE PACKAGE PROGRAM
#
# Fetches PACKAGE in the version apt would install (`apt-get download`, which checks
# the file against the signed package lists), unpacks it with `dpkg-deb -x` into
# CACHE/PACKAGE_VERSION_ARCH, checks with ldd that PROGRAM (its path inside the
# package, such as usr/sbin/chronyd) finds every shared library it needs on this
# machine, and prints PROGRAM's full path. A folder already unpacked for that
# version is used as it is; a new version gets a folder of its own. A PROGRAM
# that ends in "/" names a folder of the package instead (a library's modules,
# for a peer written in Python): it must be there, and its path is printed.
#
# dpkg never sees the package: no maintainer script runs, nothing is installed,
# enabled, started or removed, and the machine's own time service stays as it was.
# The tests run the program from the folder, inside their namespaces only.
#
# On failure it says why in one line on standard error and exits 1.
set -euo pipefail

fail() {
  echo "$*" >&2
  exit 1
}
[ $# = 3 ] || fail "usage: $0 CACHE PACKAGE PROGRAM"
cache=$1 package=$2 program=$3

for tool in apt-get apt-cache dpkg dpkg-deb ldd; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing: the tests take $package's ${program##*/} out of its Debian package"
done
version=$(apt-cache policy "$package" 2>/dev/null | sed -n 's/^ *Candidate: //p')
if [ -z "$version" ] || [ "$version" = "(none)" ]; then
  fail "apt knows no package $package (its lists are missing: scripts/setup.sh --test runs apt-get update)"
fi
arch=$(dpkg --print-architecture)
folder=$cache/${package}_${version//:/%3a}_$arch

if [ ! -e "$folder/.unpacked" ]; then
  mkdir -p "$cache"
  work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-peer.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # As root, apt fetches as its own unprivileged user (_apt) into a folder that
  # user may write, as it does for its own downloads.
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
    mkdir "$work/download"
    chown _apt "$work/download"
  else
    mkdir "$work/download"
  fi
  if ! (cd "$work/download" && apt-get download -q=2 "$package=$version") >"$work/apt.log" 2>&1; then
    fail "apt-get download $package=$version failed: $(tr '\n' ' ' <"$work/apt.log")"
  fi
  debs=("$work"/download/*.deb)
  [ -f "${debs[0]}" ] || fail "apt-get download $package=$version left no package file"
  dpkg-deb -x "${debs[0]}" "$work/root" || fail "dpkg-deb -x could not unpack ${debs[0]##*/}"
  touch "$work/root/.unpacked"
  # Another configure of the same build may have finished first: its folder is
  # the same version's, and stays.
  mv -T "$work/root" "$folder" 2>/dev/null || [ -e "$folder/.unpacked" ] ||
    fail "cannot move the unpacked $package into $folder"
fi

case $program in
  */)
    [ -d "$folder/$program" ] || fail "$package $version has no folder $program"
    echo "$folder/${program%/}"
    exit 0
    ;;
esac
[ -f "$folder/$program" ] && [ -x "$folder/$program" ] || fail "$package $version has no program $program"
missing=$(ldd "$folder/$program" 2>&1 | awk '/not found/ {print $1}' | sort -u | tr '\n' ' ') || true
if [ -n "$missing" ]; then
  depends=$(apt-cache show --no-all-versions "$package=$version" 2>/dev/null | sed -n 's/^Depends: //p') || true
  fail "$folder/$program lacks the shared libraries ${missing% }${depends:+ ($package depends on: $depends)}"
fi
echo "$folder/$program"
