#!/usr/bin/env bash
# Starts an installed velmora the way a launcher would, but inside the clock guard
# (a user namespace where the kernel refuses clock changes, the virtual clock
# preloaded), under a private X server, and checks that
#   - the window "ORBIQUE" opens, with the window class the desktop entry names;
#   - the process is the installed file and carries the virtual clock;
#   - the clock is drawn in FACE, when one is given: a font file of that family
#     is in the process's memory (the text library maps the files it draws with);
#   - Escape ends it with status 0.
#
# Usage: start_installed.sh VELMORA SANDBOX VCLOCK_LIB WM_CLASS [FACE]
set -euo pipefail
velmora=$1 sandbox=$2 vclock=$3 want_class=$4 want_face=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/xvfb.sh"

tmp=$(e2e_tmpdir)
e2e_start_xvfb 1280x800x24
e2e_start_app "$tmp/app.err" "$sandbox" --preload "$vclock" -- "$velmora"
wid=$E2E_WID

class=$(xprop -id "$wid" WM_CLASS)
[ "$class" = "WM_CLASS(STRING) = \"velmora\", \"$want_class\"" ] ||
  e2e_fail "window class: $class; the desktop entry says StartupWMClass=$want_class"
echo "window $wid: $class"

pid=$(xdotool getwindowpid "$wid")
exe=$(readlink "/proc/$pid/exe")
[ "$exe" = "$(realpath "$velmora")" ] || e2e_fail "the window belongs to $exe, not $velmora"
grep -qF "$(realpath "$vclock")" "/proc/$pid/maps" || e2e_fail "the virtual clock is not loaded into $velmora"
echo "pid $pid runs $exe with the virtual clock"

if [ -n "$want_face" ]; then
  sleep 1  # the clock has been drawn
  faces=$(grep -oE '/[^ ]+\.(ttf|otf|ttc|pfb|pfa)$' "/proc/$pid/maps" | sort -u |
    while read -r file; do fc-scan --format '%{family[0]}\n' "$file"; done | sort -u)
  grep -qxF "$want_face" <<<"$faces" ||
    e2e_fail "the window draws with $(tr '\n' ',' <<<"$faces" | sed 's/,$//'), not $want_face"
  echo "the window draws with $(tr '\n' ',' <<<"$faces" | sed 's/,$//')"
fi

e2e_key "$wid" Escape
e2e_expect_exit Escape "$tmp/app.err" 15
echo "Escape ended it with status 0"
