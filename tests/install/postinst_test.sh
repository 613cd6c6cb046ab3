#!/usr/bin/env bash
# The package's postinst on its own, with a stand-in setcap first on PATH (the
# real file is never touched): on configure it gives the installed binary
# cap_sys_time+p and says nothing; when setcap fails (a file system without file
# capabilities) it says so, with setcap's reason and the command to run, and still
# exits 0, so the installation goes on; on any other action it does nothing.
#
# Usage: postinst_test.sh POSTINST BINARY
set -euo pipefail
postinst=$1 binary=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-postinst.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"

stand_in() {  # stand_in STATUS [MESSAGE]: a setcap that records its arguments
  cat >"$tmp/bin/setcap" <<STANDIN
#!/bin/sh
echo "\$*" >>"$tmp/calls"
[ -z "${2:-}" ] || echo "${2:-}" >&2
exit $1
STANDIN
  chmod +x "$tmp/bin/setcap"
  rm -f "$tmp/calls"
}
run() {  # run ACTION: the postinst's status, its stderr in $tmp/err
  local status=0
  PATH="$tmp/bin:$PATH" sh "$postinst" "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
  echo "$status"
}

stand_in 0
[ "$(run configure)" = 0 ] || fail "configure: non-zero status"
[ "$(cat "$tmp/calls")" = "cap_sys_time+p $binary" ] || fail "configure ran: setcap $(cat "$tmp/calls")"
[ ! -s "$tmp/err" ] && [ ! -s "$tmp/out" ] || fail "configure printed: $(cat "$tmp/out" "$tmp/err")"
echo "ok: configure gives $binary cap_sys_time+p quietly"

reason="Failed to set capabilities on file '$binary': Operation not supported"
stand_in 1 "$reason"
[ "$(run configure)" = 0 ] || fail "a failing setcap failed the installation"
grep -qF "could not give $binary the right to set the clock" "$tmp/err" || fail "no clear message: $(cat "$tmp/err")"
grep -qF "$reason" "$tmp/err" || fail "setcap's reason is not shown: $(cat "$tmp/err")"
grep -qF "setcap cap_sys_time+p $binary" "$tmp/err" || fail "the command to run is not shown"
echo "ok: a file system without file capabilities is reported, and the installation goes on:"
sed 's/^/    /' "$tmp/err"

stand_in 0
for action in abort-upgrade abort-remove abort-deconfigure triggered; do
  [ "$(run "$action")" = 0 ] || fail "$action: non-zero status"
  [ ! -e "$tmp/calls" ] || fail "$action ran setcap"
done
echo "ok: other actions leave the file alone"
echo PASS
