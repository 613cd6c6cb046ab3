# Shared helpers for the end-to-end tests: a private X server, the program's window,
# keys, screenshots. Source it from bash (set -euo pipefail is assumed); every wait is
# bounded in time, and everything started here is ended by its pid.
#
#   e2e_start_xvfb [WxHxD]      starts Xvfb on a free display number drawn at random,
#                               exports DISPLAY; e2e_stop_xvfb (also run on exit) ends it
#   e2e_spawn LOG CMD...        starts CMD in the background, stderr to LOG; sets E2E_PID
#   e2e_wait_window NAME [S]    waits up to S seconds (default 20) for a mapped window whose
#                               name is exactly NAME; prints its id
#   e2e_window_size WID         prints "WIDTH HEIGHT"
#   e2e_window_origin WID       prints "X Y" (absolute)
#   e2e_key WID KEY...          gives WID the focus and presses the keys through XTEST
#   e2e_wait_exit PID [S]       waits up to S seconds for PID (a child of this shell) to end
#                               and sets E2E_STATUS to its exit status; kills it and
#                               returns 1 when it does not end (call it outside $(...))
#   e2e_shot WID FILE [GEOM]    screenshot of the window (or of its GEOM=WxH+X+Y part)
#   e2e_nonblank FILE           true when the picture holds more than one colour

E2E_XVFB_PID=""
E2E_PID=""
E2E_TMP=""
E2E_STATUS=""

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

e2e_cleanup() {
  if [ -n "$E2E_PID" ] && kill -0 "$E2E_PID" 2>/dev/null; then
    kill "$E2E_PID" 2>/dev/null || true
    wait "$E2E_PID" 2>/dev/null || true
  fi
  e2e_stop_xvfb
  if [ -n "$E2E_TMP" ] && [ -d "$E2E_TMP" ] && [ -z "${E2E_KEEP:-}" ]; then
    rm -rf "$E2E_TMP"
  fi
}
trap e2e_cleanup EXIT

e2e_tmpdir() {
  [ -n "$E2E_TMP" ] || E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/velmora-e2e.XXXXXX")
  echo "$E2E_TMP"
}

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

e2e_wait_window() {
  local name=$1 limit=${2:-20} deadline wid
  deadline=$((SECONDS + limit))
  while [ $SECONDS -lt $deadline ]; do
    wid=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
    if [ -n "$wid" ]; then
      echo "$wid"
      return 0
    fi
    sleep 0.1
  done
  return 1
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
  return 0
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
