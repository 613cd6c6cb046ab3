# Shared helpers for the end-to-end tests: a private X server, the program's window,
# keys, menus, screenshots; with the helpers of lib.sh (failing, the temporary
# directory, helper processes, the virtual clock). Source it from bash (set -euo
# pipefail is assumed); every wait is bounded in time, and everything started here
# is ended by its pid.
#
#   e2e_start_xvfb [WxHxD]      starts Xvfb on a free display number drawn at random,
#                               exports DISPLAY; e2e_stop_xvfb (also run on exit) ends it
#   e2e_spawn LOG CMD...        starts CMD in the background, stderr to LOG; sets E2E_PID
#   e2e_start_app LOG CMD...    e2e_spawn, then waits up to 20 s for the main window
#                               "ORBIQUE"; sets E2E_WID, or shows LOG and fails, at once
#                               and with its exit status when CMD ends without a window
#   e2e_wait_window NAME [S] [PID]
#                               waits up to S seconds (default 20) for a mapped window whose
#                               name is exactly NAME; prints its id. Returns 1 when the time
#                               is up, 2 as soon as PID (when given) has ended
#   e2e_wait_gone NAME [S]      waits up to S seconds (default 5) until no mapped window
#                               is named NAME; returns 1 if one still is
#   e2e_window_size WID         prints "WIDTH HEIGHT"
#   e2e_window_origin WID       prints "X Y" (absolute)
#   e2e_key WID KEY...          gives WID the focus and presses the keys through XTEST
#   e2e_menu WID OPEN NAV...    pops up the window's menu with the key OPEN (right-click:
#                               button 3 inside the window), then presses NAV...
#   e2e_wait_exit PID [S]       waits up to S seconds for PID (a child of this shell) to end
#                               and sets E2E_STATUS to its exit status; kills it and
#                               returns 1 when it does not end (call it outside $(...))
#   e2e_expect_exit WHAT LOG [S]  the program of E2E_PID ends within S seconds (10)
#                               with status 0 after WHAT; otherwise fails (showing LOG)
#   e2e_shot WID FILE [GEOM]    screenshot of the window (or of its GEOM=WxH+X+Y part)
#   e2e_nonblank FILE           true when the picture holds more than one colour
#   e2e_muldiv A B C            prints A * B / C rounded (dialog units to pixels)

. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

E2E_XVFB_PID=""
E2E_PID=""
E2E_WID=""
E2E_STATUS=""

e2e_start_xvfb() {
  local screen=${1:-1920x1080x24} dir fifo n attempt ready
  dir=$(e2e_tmpdir)
  fifo="$dir/displayfd"
  # A display number drawn at random from a wide range, not the lowest free one:
  # servers of tests running side by side must never reuse a number another has
  # just given up, because a server that ends removes the socket file of its
  # number, and a program in a private network namespace reaches the server only
  # through that file.
  for attempt in 1 2 3 4 5 6 7 8; do
    n=$((100 + RANDOM % 30000))
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    rm -f "$fifo"
    mkfifo "$fifo"
    # -displayfd: the server says its number on fd 3 once it accepts connections.
    Xvfb ":$n" -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fifo" 2>"$dir/xvfb.log" &
    E2E_XVFB_PID=$!
    ready=""
    read -r -t 15 ready <"$fifo" || true
    if [ "$ready" = "$n" ]; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$E2E_XVFB_PID" 2>/dev/null || true
    wait "$E2E_XVFB_PID" 2>/dev/null || true
    E2E_XVFB_PID=""
  done
  cat "$dir/xvfb.log" >&2 || true
  e2e_fail "Xvfb did not start"
}

e2e_stop_xvfb() {
  if [ -n "$E2E_XVFB_PID" ]; then
    kill "$E2E_XVFB_PID" 2>/dev/null || true
    wait "$E2E_XVFB_PID" 2>/dev/null || true
    E2E_XVFB_PID=""
  fi
}

e2e_spawn() {
  local log=$1
  shift
  "$@" 2>"$log" &
  E2E_PID=$!
}

e2e_start_app() {
  local log=$1 found=0
  e2e_spawn "$@"
  E2E_WID=$(e2e_wait_window ORBIQUE 20 "$E2E_PID") || found=$?
  case $found in
    0) ;;
    2)  # Ended before any window: whatever ended it (the launch, the program) is in LOG.
      E2E_STATUS=0
      wait "$E2E_PID" || E2E_STATUS=$?
      E2E_PID=""
      cat "$log" >&2
      e2e_fail "the program ended with status $E2E_STATUS before its window ORBIQUE appeared ($(basename "$log"))"
      ;;
    *) cat "$log" >&2; e2e_fail "no window named ORBIQUE ($(basename "$log"))" ;;
  esac
}

e2e_wait_window() {
  local name=$1 limit=${2:-20} pid=${3:-} deadline wid
  deadline=$((SECONDS + limit))
  while [ $SECONDS -lt $deadline ]; do
    wid=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
    if [ -n "$wid" ]; then
      echo "$wid"
      return 0
    fi
    # A program that has ended shows no window later: no use waiting out the time.
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then return 2; fi
    sleep 0.1
  done
  return 1
}

e2e_wait_gone() {
  local deadline=$((SECONDS + ${2:-5}))
  while xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

e2e_window_size() {
  xwininfo -id "$1" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}'
}

e2e_window_origin() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}'
}

e2e_key() {
  local wid=$1
  shift
  xdotool windowfocus --sync "$wid"
  xdotool key --clearmodifiers "$@"
}

e2e_menu() {
  local wid=$1 open=$2
  shift 2
  if [ "$open" = right-click ]; then
    xdotool mousemove --window "$wid" 200 100 click 3
  else
    e2e_key "$wid" "$open"
  fi
  sleep 0.5
  xdotool key --clearmodifiers "$@"
}

e2e_wait_exit() {
  local pid=$1 limit=${2:-10} deadline
  deadline=$((SECONDS + limit))
  while kill -0 "$pid" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      return 1
    fi
    sleep 0.05
  done
  E2E_STATUS=0
  wait "$pid" || E2E_STATUS=$?
  [ "$pid" = "$E2E_PID" ] && E2E_PID=""
  e2e_forget "$pid"
  return 0
}

e2e_expect_exit() {
  local what=$1 log=$2
  e2e_wait_exit "$E2E_PID" "${3:-10}" || e2e_fail "$what did not end the program"
  [ "$E2E_STATUS" -eq 0 ] || { cat "$log" >&2; e2e_fail "exit status $E2E_STATUS after $what, want 0"; }
}

e2e_shot() {
  local wid=$1 file=$2 geom=${3:-}
  if [ -n "$geom" ]; then
    import -window "$wid" -crop "$geom" +repage "$file"
  else
    import -window "$wid" "$file"
  fi
}

e2e_nonblank() {
  local colours
  colours=$(convert "$1" -format '%k' info:)
  [ "$colours" -gt 1 ]
}

e2e_muldiv() { echo $((($1 * $2 + $3 / 2) / $3)); }
