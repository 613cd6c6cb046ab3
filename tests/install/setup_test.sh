#!/usr/bin/env bash
# scripts/setup.sh checks each need by what it provides:
#   - on this machine, where everything is present (the test command's set-up has
#     run), every purpose goes on at once and never calls apt-get (a stand-in that
#     fails first on PATH), so no check names a thing that is not there;
#   - on a system without apt-get (a PATH without apt-get and dpkg-query), a missing
#     command is listed by name and the script fails, and so is the tests' time
#     server, which only apt can fetch; the run purpose does not ask for test tools;
#   - on Debian without package lists (as root only), set-up runs apt-get update so
#     that the tests can download chrony, and installs nothing: the time server
#     is never installed, with or without chronyd on this machine;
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

# A system without apt-get, and without lintian, appstreamcli and ImageMagick's
# import, though a convert is there (as on a machine where an unrelated convert
# is on PATH): a need counts only when what the tests run of it is there.
mkdir "$tmp/path"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  for tool in "$dir"/*; do
    name=${tool##*/}
    case $name in apt-get | dpkg-query | lintian | appstreamcli | import) continue ;; esac
    [ -x "$tool" ] && [ ! -e "$tmp/path/$name" ] && ln -s "$tool" "$tmp/path/$name"
  done
done
status=0
PATH="$tmp/path" bash "$setup" --test >"$tmp/out" 2>&1 || status=$?
[ "$status" != 0 ] || fail "setup.sh --test went on without lintian, appstreamcli and import"
grep -qx "  - lintian" "$tmp/out" && grep -qx "  - appstreamcli" "$tmp/out" ||
  fail "the missing tools are not listed by name: $(cat "$tmp/out")"
grep -q "^  - ImageMagick (import" "$tmp/out" || fail "ImageMagick is not listed, though import is missing: $(cat "$tmp/out")"
grep -q "^  - chrony's Debian package" "$tmp/out" || fail "the time server's package is not listed: $(cat "$tmp/out")"
[ "$(grep -c '^  - ' "$tmp/out")" = 4 ] || fail "more than the four missing needs listed: $(cat "$tmp/out")"
echo "ok: without apt-get, the missing tools are listed by name:"
sed 's/^/    /' "$tmp/out"
PATH="$tmp/path" bash "$setup" --run >"$tmp/out" 2>&1 || fail "setup.sh --run asked for test tools: $(cat "$tmp/out")"
echo "ok: the run purpose goes on without the test tools"

# Debian without package lists: a stand-in apt-cache knows no chrony until a
# stand-in apt-get has been asked to update; every call is recorded.
if [ "$(id -u)" = 0 ]; then
  mkdir "$tmp/lists"
  cat >"$tmp/lists/apt-get" <<STANDIN
#!/bin/sh
echo "apt-get \$*" >>"$tmp/lists-calls"
[ "\$1" = update ] && touch "$tmp/updated"
exit 0
STANDIN
  cat >"$tmp/lists/apt-cache" <<STANDIN
#!/bin/sh
echo "apt-cache \$*" >>"$tmp/lists-calls"
[ "\$1 \$2" = "policy chrony" ] || exec $(command -v apt-cache) "\$@"
if [ -e "$tmp/updated" ]; then candidate=4.3-2; else candidate="(none)"; fi
printf 'chrony:\n  Installed: (none)\n  Candidate: %s\n' "\$candidate"
STANDIN
  chmod +x "$tmp/lists/apt-get" "$tmp/lists/apt-cache"
  PATH="$tmp/lists:$PATH" bash "$setup" --test >"$tmp/out" 2>&1 ||
    fail "setup.sh --test without package lists: $(cat "$tmp/out")"
  [ "$(grep '^apt-get' "$tmp/lists-calls")" = "apt-get update -qq" ] ||
    fail "without package lists, set-up ran: $(grep '^apt-get' "$tmp/lists-calls" | tr '\n' ';') (want apt-get update only)"
  echo "ok: without package lists, set-up runs apt-get update for the time server's package and installs nothing"
fi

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
