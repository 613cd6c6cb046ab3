#!/usr/bin/env bash
# The real program's keys, system menu and close under a private X server:
#   - Enter clicks the default button 1000 (a synchronisation with the blank address,
#     which fails inside the private network); the window stays;
#   - a right click pops up the system menu, whose last item opens the About box
#     "Velmora" centred over the main window, which is disabled meanwhile (its
#     close does nothing); Escape closes the About box only;
#   - Alt+Space pops up the same menu; its Close item ends the program with 0;
#   - the window manager's close (WM_DELETE_WINDOW) ends it with 0 as well.
#
# Usage: menu_e2e.sh VELMORA CLOSE_WINDOW SANDBOX
#   CLOSE_WINDOW sends WM_DELETE_WINDOW to a window id. SANDBOX as in window_e2e.sh;
#   here with --net, since Enter sends a datagram: it stays on a private loopback.
set -euo pipefail
velmora=$1
close_window=$2
sandbox=${3:?the clock guard (tests/support/sandbox.sh) is required}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"

tmp=$(e2e_tmpdir)
e2e_start_xvfb 1920x1080x24
e2e_start_app "$tmp/app.err" "$sandbox" --net "$velmora"
main=$E2E_WID

# --- Enter.
e2e_key "$main" Return
sleep 1
kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "Enter ended the program"
e2e_wait_window ORBIQUE 1 >/dev/null || e2e_fail "Enter closed the window"

# --- The system menu at the pointer; its last item is the About item.
e2e_menu "$main" right-click Up Return
about=$(e2e_wait_window Velmora 5) || e2e_fail "the About item opened no window named Velmora"

read -r mx my < <(e2e_window_origin "$main")
read -r mw mh < <(e2e_window_size "$main")
read -r ax ay < <(e2e_window_origin "$about")
read -r aw ah < <(e2e_window_size "$about")
dx=$(((ax + aw / 2) - (mx + mw / 2)))
dy=$(((ay + ah / 2) - (my + mh / 2)))
echo "main ${mw}x${mh}+${mx}+${my}, About ${aw}x${ah}+${ax}+${ay}"
[ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] || e2e_fail "the About box is not centred over the main window"

# The main window is disabled while the About box runs: its close does nothing.
"$close_window" "$main"
sleep 0.5
e2e_wait_window Velmora 1 >/dev/null || e2e_fail "closing the disabled main window closed the About box"
e2e_wait_window ORBIQUE 1 >/dev/null || e2e_fail "the disabled main window closed under the About box"

e2e_key "$about" Escape
e2e_wait_gone Velmora || e2e_fail "Escape did not close the About box"
kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "closing the About box ended the program"

# --- Alt+Space, then Close: the item above the last separator.
e2e_menu "$main" alt+space Up Up Return
e2e_expect_exit "the system menu's Close" "$tmp/app.err"

# --- The window manager's close.
e2e_start_app "$tmp/app2.err" "$sandbox" --net "$velmora"
"$close_window" "$E2E_WID"
e2e_expect_exit WM_DELETE_WINDOW "$tmp/app2.err"
echo "PASS"
