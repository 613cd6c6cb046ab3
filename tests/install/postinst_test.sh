#!/usr/bin/env bash
# The package's maintainer scripts on their own, with stand-ins for getent,
# addgroup, delgroup and groupdel as the only commands on PATH (this machine's
# groups are never touched), one row per case:
#   preinst refuses to install or upgrade beside a group velmora that is not a
#   system group (gid 1000 and up), whose members the polkit rule would let set
#   the clock, and says why; postinst configure creates the system group velmora
#   when it is missing, uses an existing system group (gid below 1000) as it is,
#   and fails, leaving it, on one that is not a system group; a first installation
#   that finds a system group says that its members now hold the right, an
#   upgrade does not; its other actions do nothing;
#   postrm purge leaves the group, as Debian leaves system groups, and says how to
#   remove it; remove and upgrade keep it silently.
#
# Usage: postinst_test.sh POSTINST POSTRM PREINST
set -euo pipefail
postinst=$1 postrm=$2 preinst=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-postinst.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# stand_ins GROUP TOOLS FAILING: getent knows velmora at gid GROUP, or not at all
# ("no"); each of TOOLS (addgroup delgroup groupdel) records its arguments and
# exits 1 if named in FAILING.
stand_ins() {
  rm -rf "$tmp/bin" "$tmp/calls"
  mkdir "$tmp/bin"
  local status=2
  [ "$1" = no ] || status=0
  printf '#!/bin/sh\n[ "$1 $2" = "group velmora" ] && [ %s = 0 ] && echo velmora:x:%s:alice\nexit %s\n' \
    "$status" "$1" "$status" >"$tmp/bin/getent"
  local tool
  for tool in $2; do
    status=0
    case " $3 " in *" $tool "*) status=1 ;; esac
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit %s\n' "$tool" "$tmp" "$status" >"$tmp/bin/$tool"
  done
  chmod +x "$tmp/bin"/*
}

# script | action | group's gid (no: none) | tools present | failing | calls wanted | status | stderr wanted
cases=(
  "postinst|configure|no|addgroup delgroup|-|addgroup --system --quiet velmora|0|"
  "postinst|configure|103|addgroup delgroup|-||0|using the system group velmora that is already here (gid 103); its members may set the clock from a local, active session"
  "postinst|configure 1.0.0.1|999|addgroup delgroup|-||0|"
  "postinst|configure 1.0.0.1|1000|addgroup delgroup|-||1|the group velmora (gid 1000) is not a system group"
  "postinst|configure|61234|addgroup delgroup|-||1|the group velmora (gid 61234) is not a system group, so this package does not take it over and leaves it as it is"
  "preinst|install|no|addgroup delgroup|-||0|"
  "preinst|install|999|addgroup delgroup|-||0|"
  "preinst|install|1000|addgroup delgroup|-||1|a group velmora (gid 1000) is already here and is not a system group: the package's polkit rule would let its members set the clock, so velmora is not installed"
  "preinst|upgrade 1:1.0.0.1-2|61234|addgroup delgroup|-||1|(gid 61234) is already here and is not a system group"
  "postinst|abort-upgrade|no|addgroup delgroup|-||0|"
  "postinst|triggered|no|addgroup delgroup|-||0|"
  "postrm|purge|999|addgroup delgroup groupdel|-||0|the system group velmora stays (it grants nothing without the package's polkit rule); remove it with: delgroup velmora"
  "postrm|purge|no|delgroup|-||0|"
  "postrm|remove|999|delgroup|-||0|"
  "postrm|upgrade|999|delgroup|-||0|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r script action group tools failing want_calls want_status want_err <<<"$row"
  stand_ins "$group" "$tools" "$failing"
  file=$postinst
  [ "$script" = postrm ] && file=$postrm
  [ "$script" = preinst ] && file=$preinst
  status=0
  # shellcheck disable=SC2086 # the action and its arguments
  PATH="$tmp/bin" /bin/sh "$file" $action >"$tmp/out" 2>"$tmp/err" || status=$?
  calls=$(cat "$tmp/calls" 2>/dev/null || true)
  what="$script $action (group there: $group; tools: $tools; failing: $failing)"
  [ "$status" = "$want_status" ] || fail "$what: status $status, want $want_status: $(cat "$tmp/err")"
  [ "$calls" = "$want_calls" ] || fail "$what: ran '$calls', want '$want_calls'"
  if [ -n "$want_err" ]; then
    grep -qF "$want_err" "$tmp/err" || fail "$what: stderr '$(cat "$tmp/err")', want '$want_err'"
  else
    [ ! -s "$tmp/err" ] && [ ! -s "$tmp/out" ] || fail "$what printed: $(cat "$tmp/out" "$tmp/err")"
  fi
  echo "ok: $what: ${calls:-nothing run}"
done
echo PASS
