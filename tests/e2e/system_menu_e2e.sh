#!/usr/bin/env bash
# The real program's system menu from the keyboard, its Move, and what the main
# window offers a window manager, under a private X server:
#   - Shift+F10 and the Menu key (GTK's keys for a context menu) open the system
#     menu, whose last item opens the About box;
#   - the main window is not resizable (its minimum and maximum size are its size)
#     and offers move, minimise and close but no maximise and no resizing
#     (_MOTIF_WM_HINTS); the About box offers only move and close;
#   - with no window manager that moves windows on request, the menu has no Move:
#     its items from the end are About, Close, Minimize and Restore, greyed out on
#     a window that is not minimised, which the keys pass over, so four steps up
#     from the end come round to the About item again;
#   - with one (WM_REQUESTS --moveresize says it supports _NET_WM_MOVERESIZE),
#     Move, four steps up, asks it for the keyboard move of the main window
#     (direction 10).
#
# Usage: system_menu_e2e.sh VELMORA WM_REQUESTS SANDBOX   (SANDBOX as in window_e2e.sh)
set -euo pipefail
velmora=$1
wm_requests=$2
sandbox=${3:?the clock guard (tests/support/sandbox.sh) is required}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"

start_listener() {  # start_listener LOG [--moveresize]: sets listener
  local log=$1
  shift
  e2e_background "$log" "$wm_requests" "$@" --max-seconds 60
  listener=$E2E_BG
  e2e_wait_ready "$log" wm_requests 5
}

# menu_opens_about WID KEY NAV...: KEY pops up the system menu, NAV then chooses an
# item; true when that opened the About box (which is then closed again).
menu_opens_about() {
  local wid=$1 about
  e2e_menu "$@"
  about=$(e2e_wait_window Velmora 3) || return 1
  e2e_key "$about" Escape
  e2e_wait_gone Velmora || e2e_fail "Escape did not close the About box"
}

# motif_hints WID: prints "FUNCTIONS DECORATIONS" of _MOTIF_WM_HINTS in decimal,
# "none none" when the window has none.
motif_hints() {
  xprop -id "$1" _MOTIF_WM_HINTS |
    awk -F' = ' '/=/ {split($2, v, ", "); printf "%d %d\n", v[2], v[3]; found = 1} END {if (!found) print "none none"}'
}

tmp=$(e2e_tmpdir)
e2e_start_xvfb 1920x1080x24

# --- No window manager that moves windows.
start_listener "$tmp/plain.log"
e2e_start_app "$tmp/app.err" "$sandbox" "$velmora"
main=$E2E_WID

read -r w h < <(e2e_window_size "$main")
hints=$(xprop -id "$main" WM_NORMAL_HINTS)
echo "$hints" | grep -q "minimum size: $w by $h" && echo "$hints" | grep -q "maximum size: $w by $h" ||
  { echo "$hints" >&2; e2e_fail "the main window (${w}x${h}) is resizable"; }
# Functions: move 4, minimise 8, close 32 (not resize 2, maximise 16). Decorations:
# border 2, title 8, menu 16, minimise 32 (not resize handles 4, maximise 64).
read -r functions decorations < <(motif_hints "$main")
echo "main window: ${w}x${h}, fixed; functions $functions, decorations $decorations"
[ "$functions $decorations" = "44 58" ] ||
  e2e_fail "the main window offers functions $functions and decorations $decorations, want 44 and 58"

for key in shift+F10 Menu; do
  menu_opens_about "$main" "$key" Up Return || e2e_fail "$key did not open the system menu"
  echo "$key: the system menu's last item opened the About box"
done

e2e_menu "$main" shift+F10 Up Return
about=$(e2e_wait_window Velmora 3) || e2e_fail "the About box did not open"
read -r functions decorations < <(motif_hints "$about")
echo "About box: functions $functions, decorations $decorations"
[ "$functions $decorations" = "36 26" ] ||
  e2e_fail "the About box offers functions $functions and decorations $decorations, want 36 (move, close) and 26"
e2e_key "$about" Escape
e2e_wait_gone Velmora || e2e_fail "Escape did not close the About box"

menu_opens_about "$main" shift+F10 Up Up Up Up Return ||
  e2e_fail "without a window manager that moves windows, the system menu does not have exactly three items to choose (Restore greyed out)"
echo "no window manager that moves windows: no Move in the system menu"
grep -q moveresize "$tmp/plain.log" && e2e_fail "a move was asked of a window manager that cannot do it"

e2e_key "$main" Escape
e2e_expect_exit Escape "$tmp/app.err"
e2e_end "$listener"

# --- A window manager that moves windows on request.
start_listener "$tmp/moves.log" --moveresize
e2e_start_app "$tmp/app2.err" "$sandbox" "$velmora"
main=$E2E_WID
e2e_menu "$main" shift+F10 Up Up Up Up Return
deadline=$((SECONDS + 3))
until grep -q "^moveresize $main " "$tmp/moves.log" || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
request=$(grep "^moveresize $main " "$tmp/moves.log" || true)
[ "$request" = "moveresize $main 10" ] || { cat "$tmp/moves.log" >&2; e2e_fail "Move did not ask for the keyboard move of $main"; }
echo "Move: asked the window manager for the keyboard move ($request)"
e2e_key "$main" Escape
e2e_expect_exit Escape "$tmp/app2.err"
echo PASS
