#!/usr/bin/env bash
# tests/support/peer_package.sh, the way the tests get their time servers without
# installing them, against stand-ins of apt-cache, apt-get and ldd (no network, no
# package installed): a package built here with dpkg-deb plays the time server.
#   - a known version is downloaded once, unpacked into CACHE/PACKAGE_VERSION_ARCH
#     and its program's path printed; asked again, the folder is used as it is;
#   - a new version gets a folder (and a download) of its own;
#   - a package apt does not know, a program the package lacks, a library ldd does
#     not find, a failed download: exit 1 and one line that says which.
#
# Usage: peer_package_test.sh SOURCE_DIR
set -euo pipefail
script=$1/tests/support/peer_package.sh

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-peer-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
arch=$(dpkg --print-architecture)

# The stand-ins read what to do from files: the candidate version, whether the
# download fails, which library ldd misses. Every download is recorded.
mkdir "$tmp/bin" "$tmp/control"
cat >"$tmp/bin/apt-cache" <<EOF
#!/bin/sh
[ "\$1" = policy ] || exit 0
version=\$(cat "$tmp/control/version" 2>/dev/null || echo "(none)")
printf '%s:\n  Installed: (none)\n  Candidate: %s\n' "\$2" "\$version"
EOF
cat >"$tmp/bin/apt-get" <<EOF
#!/bin/sh
[ "\$1" = download ] || exit 1
request=\$3
echo "\$request" >>"$tmp/downloads"
if [ -e "$tmp/control/download-fails" ]; then echo "E: Failed to fetch \$request"; exit 100; fi
package=\${request%%=*} version=\${request#*=}
root="$tmp/package-\$version"
mkdir -p "\$root/DEBIAN" "\$root/usr/sbin"
printf 'Package: %s\nVersion: %s\nArchitecture: $arch\nMaintainer: tests <tests@localhost>\nDescription: a peer\n' \
  "\$package" "\$version" >"\$root/DEBIAN/control"
printf '#!/bin/sh\necho "peer %s"\n' "\$version" >"\$root/usr/sbin/peerd"
chmod 0755 "\$root/usr/sbin/peerd"
dpkg-deb -b "\$root" "\${package}_\${version}_$arch.deb" >/dev/null
EOF
cat >"$tmp/bin/ldd" <<EOF
#!/bin/sh
if [ -e "$tmp/control/missing-library" ]; then
  echo "	\$(cat "$tmp/control/missing-library") => not found"
else
  echo "	libc.so.6 => /lib/libc.so.6 (0x0)"
fi
EOF
chmod +x "$tmp/bin/"*

run() {  # run PROGRAM: peer_package.sh for the package velmora-peer; sets OUT, STATUS
  STATUS=0
  OUT=$(PATH="$tmp/bin:$PATH" "$script" "$tmp/cache" velmora-peer "$1" 2>&1) || STATUS=$?
}
downloads() { [ -e "$tmp/downloads" ] && wc -l <"$tmp/downloads" || echo 0; }

echo 1.0 >"$tmp/control/version"
run usr/sbin/peerd
[ "$STATUS" = 0 ] || fail "version 1.0: status $STATUS: $OUT"
[ "$OUT" = "$tmp/cache/velmora-peer_1.0_$arch/usr/sbin/peerd" ] || fail "version 1.0: printed $OUT"
[ "$("$OUT")" = "peer 1.0" ] || fail "the unpacked program does not run as packaged"
run usr/sbin/peerd
[ "$STATUS" = 0 ] && [ "$(downloads)" = 1 ] || fail "asked again: status $STATUS, $(downloads) downloads, want 1"
echo "ok: 1.0 downloaded once and unpacked into its own folder: $OUT"

echo 2.0 >"$tmp/control/version"
run usr/sbin/peerd
[ "$STATUS" = 0 ] && [ "$OUT" = "$tmp/cache/velmora-peer_2.0_$arch/usr/sbin/peerd" ] && [ "$(downloads)" = 2 ] ||
  fail "version 2.0: status $STATUS, $(downloads) downloads, printed $OUT"
echo "ok: 2.0 gets a folder of its own"

# case | set-up | program | the line must say
cases=(
  "unknown|echo '(none)' >$tmp/control/version|usr/sbin/peerd|apt knows no package velmora-peer"
  "no program|echo 2.0 >$tmp/control/version|usr/sbin/otherd|velmora-peer 2.0 has no program usr/sbin/otherd"
  "library|echo libgone.so.1 >$tmp/control/missing-library|usr/sbin/peerd|lacks the shared libraries libgone.so.1"
  "download|rm -f $tmp/control/missing-library; echo 3.0 >$tmp/control/version; touch $tmp/control/download-fails|usr/sbin/peerd|apt-get download velmora-peer=3.0 failed: E: Failed to fetch velmora-peer=3.0"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name setup program want <<<"$row"
  eval "$setup"
  run "$program"
  [ "$STATUS" = 1 ] || fail "$name: status $STATUS, want 1: $OUT"
  [ "$(wc -l <<<"$OUT")" = 1 ] || fail "$name: more than one line: $OUT"
  grep -qF "$want" <<<"$OUT" || fail "$name: want '$want', got: $OUT"
  echo "ok: $name: $OUT"
done
[ ! -e "$tmp/cache/velmora-peer_3.0_$arch" ] || fail "a failed download left a folder"
echo PASS
