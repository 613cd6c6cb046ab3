#!/usr/bin/env bash
# The resource icon Velmora.ico is what make_icon.py draws, byte for byte, so the
# window's icon and the launcher icons (drawn by the same script at build time)
# show one design. After a change of the design, run resources/make_icon.py.
#
# Usage: icon_design_test.sh SOURCE_DIR PYTHON
set -euo pipefail
source=$1 python=$2
out=$(mktemp "${TMPDIR:-/tmp}/velmora-icon.XXXXXX")
trap 'rm -f "$out"' EXIT
"$python" "$source/resources/make_icon.py" --ico "$out"
cmp "$out" "$source/resources/Velmora.ico" ||
  { echo "FAIL: resources/Velmora.ico is not what make_icon.py draws; run resources/make_icon.py" >&2; exit 1; }
echo PASS
