#!/usr/bin/env bash
# The real program loses its display or its window: once the X server ends under
# the idle window, once the server kills the window's client (xkill,
# XKillClient), and once another client destroys the main window or the open
# About box (xdotool windowclose, XDestroyWindow). Each time it exits with
# status 1 and says so in one line on standard error, which names the display or
# the window; it does not go on without a window.
#
# Usage: display_lost_e2e.sh VELMORA SANDBOX   (SANDBOX as in window_e2e.sh)
set -euo pipefail
velmora=$1
sandbox=${2:?the clock guard (tests/support/sandbox.sh) is required}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"

tmp=$(e2e_tmpdir)
for how in server-ended client-killed main-destroyed about-destroyed; do
  e2e_start_xvfb 1024x768x24
  e2e_start_app "$tmp/$how.err" "$sandbox" "$velmora"
  wid=$E2E_WID
  sleep 0.5
  want="velmora: lost the display $DISPLAY; the X server ended or closed the connection"
  case $how in
    server-ended) e2e_stop_xvfb ;;
    client-killed) xkill -id "$wid" >/dev/null ;;
    main-destroyed)
      xdotool windowclose "$wid"
      want="velmora: another program destroyed the window ORBIQUE; ending" ;;
    about-destroyed)
      e2e_menu "$wid" shift+F10 Up Return
      about=$(e2e_wait_window Velmora 5) || e2e_fail "$how: the About box did not open"
      xdotool windowclose "$about"
      want="velmora: another program destroyed the window Velmora; ending" ;;
  esac
  e2e_wait_exit "$E2E_PID" 10 || e2e_fail "$how: the program did not end"
  echo "$how: status $E2E_STATUS, stderr: $(cat "$tmp/$how.err")"
  [ "$E2E_STATUS" -eq 1 ] || e2e_fail "$how: exit status $E2E_STATUS, want 1"
  # The start's one line about the missing session bus is not about the display.
  said=$(grep -v "the window's controls are not reachable from other programs" "$tmp/$how.err" || true)
  [ "$said" = "$want" ] || e2e_fail "$how: standard error is not the one line: $want"
  e2e_stop_xvfb
done
echo PASS
