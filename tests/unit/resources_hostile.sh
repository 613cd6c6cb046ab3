#!/usr/bin/env bash
# Writes the hostile resource scripts (full size) into DIR, and with an rc binary
# also runs it on each, under /usr/bin/time -v, and prints status, time, peak memory
# and the first line of stderr. The unit tests (resources_test.cpp) run smaller
# versions of the same scripts; this is for measuring.
#
#   tests/unit/resources_hostile.sh DIR [path/to/velmora-rc]
set -euo pipefail
dir=${1:?usage: $0 DIR [velmora-rc]}
rc=${2:-}
mkdir -p "$dir"
header='#include "afxres.h"'

repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }
doubling() {  # A0 is $1; A1..A$2 are each the one before twice
  printf '#define A0%s\n' "$1"
  for ((i = 1; i <= $2; i++)); do printf '#define A%d A%d A%d\n' $i $((i - 1)) $((i - 1)); done
}

{ echo "$header"; printf '#if %s1%s\n#endif\n' "$(repeat '(' 10000)" "$(repeat ')' 10000)"; } >"$dir/parens_if.rc"
{ echo "$header"; printf '1 DIALOG %s0%s, 0, 10, 10\nBEGIN\nEND\n' "$(repeat '(' 10000)" "$(repeat ')' 10000)"; } >"$dir/parens_field.rc"
{ echo "$header"; printf '1 DIALOG %s0, 0, 10, 10\nBEGIN\nEND\n' "$(repeat '-' 3000000)"; } >"$dir/minus.rc"
for levels in 20 22 24; do
  { echo "$header"; doubling ' 1' $levels; printf '#if A%d\n#endif\n' $levels; } >"$dir/macro$levels.rc"
done
{ echo "$header"; doubling '' 40; echo A40; } >"$dir/macro_empty40.rc"
for ((i = 0; i < 30; i++)); do
  if ((i < 29)); then printf '#include "fan%d.h"\n#include "fan%d.h"\n' $((i + 1)) $((i + 1)); else echo '// leaf'; fi >"$dir/fan$i.h"
done
{ echo "$header"; echo '#include "fan0.h"'; } >"$dir/include_fanout.rc"
{ echo "$header"; printf '// strings\nSTRINGTABLE\nBEGIN\n  1 "one"\n  2 "two"\nEND\n'; } | tr '\n' '\r' >"$dir/cr_only.rc"
{ echo "$header"; printf '#if 1 1\n#endif\n'; } >"$dir/if_1_1.rc"
for entries in 16384 32768 65536; do
  { echo "$header"; echo STRINGTABLE; echo BEGIN; seq 0 $((entries - 1)) | sed 's/.*/  & "s&"/'; echo END; } >"$dir/strings$entries.rc"
done

[ -n "$rc" ] || exit 0
for script in parens_if parens_field minus macro20 macro22 macro24 macro_empty40 include_fanout cr_only if_1_1 \
  strings16384 strings32768 strings65536; do
  rm -f "$dir/out.cpp"
  status=0
  /usr/bin/time -v -o "$dir/time.txt" timeout 60 "$rc" -o "$dir/out.cpp" "$dir/$script.rc" 2>"$dir/errors.txt" || status=$?
  rows=$( [ -f "$dir/out.cpp" ] && grep -c '^    {' "$dir/out.cpp" || true)
  printf '%-15s exit %-3s %8s s %9s KB  tables: %-14s %s\n' "$script" "$status" \
    "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$dir/time.txt")" \
    "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")" \
    "$( [ -f "$dir/out.cpp" ] && echo "$rows rows" || echo none)" \
    "$(head -c 120 "$dir/errors.txt" | head -1 | sed "s|$dir/||")"
done
