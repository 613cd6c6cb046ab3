#!/usr/bin/env bash
# scripts/setup.sh checks each need by what it provides:
#   - on this machine, where everything is present (the test command's set-up has
#     run), every purpose goes on at once and never calls apt-get (a stand-in that
#     fails first on PATH), so no check names a thing that is not there;
#   - on a system without apt-get (a PATH without apt-get and dpkg-query), a missing
#     command is listed by name and the script fails; the run purpose does not ask
#     for test tools;
#   - scripts/run.sh started through sudo from its own folder (as root only) runs
#     itself again as the calling user, by a path that exists.
#
# Usage: setup_test.sh SOURCE_DIR
set -euo pipefail
source=$1
setup="$source/scripts/setup.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-setup.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

mkdir "$tmp/apt"
printf '#!/bin/sh\necho "apt-get $*" >>"%s/apt-calls"\nexit 1\n' "$tmp" >"$tmp/apt/apt-get"
chmod +x "$tmp/apt/apt-get"
for purpose in --run --package --test; do
  status=0
  PATH="$tmp/apt:$PATH" bash "$setup" "$purpose" >"$tmp/out" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "setup.sh $purpose: status $status with everything present: $(cat "$tmp/out")"
  [ ! -e "$tmp/apt-calls" ] || fail "setup.sh $purpose called $(cat "$tmp/apt-calls") with everything present"
done
echo "ok: with everything present, every purpose goes on without apt-get"

# A system without apt-get, and without lintian and appstreamcli.
mkdir "$tmp/path"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  for tool in "$dir"/*; do
    name=${tool##*/}
    case $name in apt-get | dpkg-query | lintian | appstreamcli) continue ;; esac
    [ -x "$tool" ] && [ ! -e "$tmp/path/$name" ] && ln -s "$tool" "$tmp/path/$name"
  done
done
status=0
PATH="$tmp/path" bash "$setup" --test >"$tmp/out" 2>&1 || status=$?
[ "$status" != 0 ] || fail "setup.sh --test went on without lintian and appstreamcli"
grep -qx "  - lintian" "$tmp/out" && grep -qx "  - appstreamcli" "$tmp/out" ||
  fail "the missing tools are not listed by name: $(cat "$tmp/out")"
[ "$(grep -c '^  - ' "$tmp/out")" = 2 ] || fail "more than the two missing tools listed: $(cat "$tmp/out")"
echo "ok: without apt-get, the missing tools are listed by name:"
sed 's/^/    /' "$tmp/out"
PATH="$tmp/path" bash "$setup" --run >"$tmp/out" 2>&1 || fail "setup.sh --run asked for test tools: $(cat "$tmp/out")"
echo "ok: the run purpose goes on without the test tools"

# The run command started through sudo, from its own folder: it runs itself again,
# by a path that exists, as the user who called sudo (a stand-in sudo records how).
if [ "$(id -u)" = 0 ]; then
  mkdir "$tmp/sudo"
  printf '#!/bin/sh\necho "$*" >"%s/sudo-call"\n' "$tmp" >"$tmp/sudo/sudo"
  chmod +x "$tmp/sudo/sudo"
  # Should it not run itself again, it stops at the build, never starting the program here.
  printf '#!/bin/sh\necho "run.sh went on as root" >&2\nexit 1\n' >"$tmp/sudo/cmake"
  chmod +x "$tmp/sudo/cmake"
  (cd "$source/scripts" && SUDO_USER=nobody PATH="$tmp/sudo:$PATH" ./run.sh) >"$tmp/out" 2>&1 ||
    fail "run.sh through sudo: $(cat "$tmp/out")"
  read -r -a call <"$tmp/sudo-call"
  [ "${call[*]:0:4}" = "-u nobody -H --" ] || fail "run.sh ran: sudo ${call[*]}"
  again=${call[${#call[@]}-1]}
  [ "$again" -ef "$source/scripts/run.sh" ] || fail "run.sh runs '$again' again, which is not itself"
  echo "ok: started through sudo, run.sh runs itself again as the user: sudo ${call[*]}"
fi
echo PASS
