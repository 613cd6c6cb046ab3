#!/usr/bin/env bash
# The package's maintainer scripts on their own, with stand-ins for getent,
# addgroup, delgroup and groupdel as the only commands on PATH (this machine's
# groups are never touched), one row per case:
#   postinst configure creates the system group velmora when it is missing, and
#   leaves an existing one alone; its other actions do nothing;
#   postrm purge removes the group (with delgroup, or groupdel when adduser is
#   gone already); a failure says so and still lets the purge finish; remove and
#   upgrade keep it.
#
# Usage: postinst_test.sh POSTINST POSTRM
set -euo pipefail
postinst=$1 postrm=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-postinst.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# stand_ins GROUP_EXISTS TOOLS FAILING: getent knows velmora or not; each of TOOLS
# (addgroup delgroup groupdel) records its arguments and exits 1 if named in FAILING.
stand_ins() {
  rm -rf "$tmp/bin" "$tmp/calls"
  mkdir "$tmp/bin"
  local status=2
  [ "$1" = yes ] && status=0
  printf '#!/bin/sh\n[ "$1 $2" = "group velmora" ] && [ %s = 0 ] && echo velmora:x:999:\nexit %s\n' \
    "$status" "$status" >"$tmp/bin/getent"
  local tool
  for tool in $2; do
    status=0
    case " $3 " in *" $tool "*) status=1 ;; esac
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit %s\n' "$tool" "$tmp" "$status" >"$tmp/bin/$tool"
  done
  chmod +x "$tmp/bin"/*
}

# script | action | group there | tools present | failing | calls wanted | status | stderr wanted
cases=(
  "postinst|configure|no|addgroup delgroup|-|addgroup --system --quiet velmora|0|"
  "postinst|configure|yes|addgroup delgroup|-||0|"
  "postinst|abort-upgrade|no|addgroup delgroup|-||0|"
  "postinst|triggered|no|addgroup delgroup|-||0|"
  "postrm|purge|yes|addgroup delgroup groupdel|-|delgroup --system --quiet velmora|0|"
  "postrm|purge|yes|groupdel|-|groupdel velmora|0|"
  "postrm|purge|yes|delgroup|delgroup|delgroup --system --quiet velmora|0|could not remove the group velmora; remove it with: groupdel velmora"
  "postrm|purge|no|delgroup|-||0|"
  "postrm|remove|yes|delgroup|-||0|"
  "postrm|upgrade|yes|delgroup|-||0|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r script action group tools failing want_calls want_status want_err <<<"$row"
  stand_ins "$group" "$tools" "$failing"
  file=$postinst
  [ "$script" = postrm ] && file=$postrm
  status=0
  PATH="$tmp/bin" /bin/sh "$file" "$action" >"$tmp/out" 2>"$tmp/err" || status=$?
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
