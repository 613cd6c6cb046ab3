#!/usr/bin/env bash
# The real program's keys and system menu under a private X server: Enter clicks the
# default button 1000 (no effect yet, the window stays), a right click pops up the
# system menu whose last item opens the About box "Velmora" centred over the main
# window, Escape closes the About box only, and Escape then ends the program with 0.
#
# Usage: about_e2e.sh VELMORA [SANDBOX]   (SANDBOX as in window_e2e.sh)
set -euo pipefail
velmora=$1
sandbox=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"

run_app() {
  if [ -n "$sandbox" ]; then
    "$sandbox" "$@"
  else
    "$@"
  fi
}

tmp=$(e2e_tmpdir)
e2e_start_xvfb 1920x1080x24
e2e_spawn "$tmp/app.err" run_app "$velmora"
main=$(e2e_wait_window ORBIQUE 20) || { cat "$tmp/app.err" >&2; e2e_fail "no window named ORBIQUE"; }

e2e_key "$main" Return
sleep 0.5
kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "Enter ended the program"
e2e_wait_window ORBIQUE 1 >/dev/null || e2e_fail "Enter closed the window"

# The system menu at the pointer; its last item is the About item.
xdotool mousemove --window "$main" 200 100 click 3
sleep 0.5
xdotool key Up Return
about=$(e2e_wait_window Velmora 5) || e2e_fail "the About item opened no window named Velmora"

read -r mx my < <(e2e_window_origin "$main")
read -r mw mh < <(e2e_window_size "$main")
read -r ax ay < <(e2e_window_origin "$about")
read -r aw ah < <(e2e_window_size "$about")
dx=$(((ax + aw / 2) - (mx + mw / 2)))
dy=$(((ay + ah / 2) - (my + mh / 2)))
echo "main ${mw}x${mh}+${mx}+${my}, About ${aw}x${ah}+${ax}+${ay}"
[ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] || e2e_fail "the About box is not centred over the main window"

e2e_key "$about" Escape
deadline=$((SECONDS + 5))
while xdotool search --onlyvisible --name '^Velmora$' >/dev/null 2>&1; do
  [ $SECONDS -lt $deadline ] || e2e_fail "Escape did not close the About box"
  sleep 0.1
done
kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "closing the About box ended the program"

e2e_key "$main" Escape
e2e_wait_exit "$E2E_PID" 10 || e2e_fail "Escape did not end the program"
[ "$E2E_STATUS" -eq 0 ] || { cat "$tmp/app.err" >&2; e2e_fail "exit status $E2E_STATUS, want 0"; }
echo "PASS"
