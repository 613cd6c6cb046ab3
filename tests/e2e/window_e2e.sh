#!/usr/bin/env bash
# The real program's window under a private X server: it opens as "ORBIQUE", centred,
# sized by its template in dialog units of the measured font, shows the clock, and
# Escape ends it with status 0. Without a display it says so in one line and fails;
# its command line (--help, --version, a bad option or address) needs none.
#
# Usage: window_e2e.sh VELMORA FONT_UNITS SANDBOX
#   SANDBOX is the guard that runs a real binary inside a user namespace with the
#   virtual clock (VELMORA_VCLOCK_LIB names the library): the program can set the
#   clock, so it never runs bare.
#   With VELMORA_E2E_SHOTS=DIR the screenshots are kept in DIR.
set -euo pipefail
velmora=$1
font_units=$2
sandbox=${3:?the clock guard (tests/support/sandbox.sh) is required}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"

tmp=$(e2e_tmpdir)

# --- No display: one line on standard error, non-zero status.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$sandbox" "$velmora" >"$tmp/nodisplay.out" 2>"$tmp/nodisplay.err" </dev/null || status=$?
[ "$status" -ne 0 ] || e2e_fail "without a display the program exited 0"
lines=$(wc -l <"$tmp/nodisplay.err")
[ "$lines" -eq 1 ] || { cat "$tmp/nodisplay.err" >&2; e2e_fail "without a display: $lines lines on stderr, want 1"; }
echo "no display: status $status, stderr: $(cat "$tmp/nodisplay.err")"

# --- The command line is answered before any window opens: without a display.
# ARGS|STATUS|STDOUT (a pattern of its first line)|STDERR: its first line|AFTER it:
# nothing, or the usage
while IFS='|' read -r args want_status out_first err_first after; do
  status=0
  # shellcheck disable=SC2086  # ARGS are words
  env -u DISPLAY -u WAYLAND_DISPLAY "$sandbox" "$velmora" $args >"$tmp/cli.out" 2>"$tmp/cli.err" </dev/null || status=$?
  got_out=$(head -n1 "$tmp/cli.out") got_err=$(head -n1 "$tmp/cli.err") rest=$(sed -n '2,$p' "$tmp/cli.err")
  echo "velmora $args: status $status, stdout '$got_out', stderr '$got_err'"
  [ "$status" = "$want_status" ] || { cat "$tmp/cli.err" >&2; e2e_fail "velmora $args: status $status, want $want_status"; }
  [[ $got_out =~ ^${out_first}$ ]] || e2e_fail "velmora $args: standard output starts '$got_out', want '$out_first'"
  [ "$got_err" = "$err_first" ] || e2e_fail "velmora $args: standard error starts '$got_err', want '$err_first'"
  case $after in
    usage) [[ $rest == "Usage: velmora "* ]] || e2e_fail "velmora $args: the usage does not follow the line" ;;
    *) [ -z "$rest" ] || e2e_fail "velmora $args: more than one line on standard error: $rest" ;;
  esac
done <<'CASES'
--help|0|Usage: velmora \[--server ADDRESS\]||
-h|0|Usage: velmora \[--server ADDRESS\]||
--version|0|Velmora [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+||
-v|0|Velmora [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+||
--bogus|2||velmora: unknown option '--bogus'|usage
--server|2||velmora: option '--server' needs an address|usage
--server host.example|2||velmora: --server 'host.example' is not an address: one to four dotted numbers from 0 to 255, as 192.0.2.10|
--server 256.1.1.1|2||velmora: --server '256.1.1.1' is not an address: one to four dotted numbers from 0 to 255, as 192.0.2.10|
--server=99999999999|2||velmora: --server '99999999999' is not an address: one to four dotted numbers from 0 to 255, as 192.0.2.10|
--|1||velmora: cannot open the display; set DISPLAY to an X server|
--server 127.0.0.2 --|1||velmora: cannot open the display; set DISPLAY to an X server|
-- --help|2||velmora: unexpected argument '--help'|usage
--display|2||velmora: option '--display' needs a value|
--server 1 --gtk-module|2||velmora: option '--gtk-module' needs a value|
--display --help|1||velmora: cannot open the display; set DISPLAY to an X server|
CASES

# --- An answer that cannot be written is an error: status 1 and one line.
for args in --help --version; do
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$sandbox" "$velmora" $args >/dev/full 2>"$tmp/full.err" </dev/null || status=$?
  echo "velmora $args >/dev/full: status $status, stderr '$(cat "$tmp/full.err")'"
  [ "$status" = 1 ] || e2e_fail "velmora $args >/dev/full: status $status, want 1"
  [ "$(cat "$tmp/full.err")" = "velmora: cannot write to standard output: No space left on device" ] ||
    e2e_fail "velmora $args >/dev/full: standard error is not the one line"
done

# --- The window.
e2e_start_xvfb 1920x1080x24
read -r base_x base_y < <("$font_units" "Times New Roman" 72)
echo "dialog base units for 72-point Times New Roman: $base_x x $base_y"

want_w=$(e2e_muldiv 90 "$base_x" 4)
want_h=$(e2e_muldiv 22 "$base_y" 8)

e2e_start_app "$tmp/app.err" "$sandbox" "$velmora"
wid=$E2E_WID

read -r w h < <(e2e_window_size "$wid")
echo "window $wid: ${w}x${h}, template 90x22 DU = ${want_w}x${want_h}"
[ "$w" -eq "$want_w" ] && [ "$h" -eq "$want_h" ] || e2e_fail "window is ${w}x${h}, want ${want_w}x${want_h}"

# Centred on the 1920x1080 screen (no window manager runs, so no frame is added).
read -r x y < <(e2e_window_origin "$wid")
want_x=$(((1920 - w) / 2))
want_y=$(((1080 - h) / 2))
dx=$((x - want_x)); dy=$((y - want_y))
[ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] || e2e_fail "window at $x,$y, want about $want_x,$want_y"

# The clock label, 7,7 67x8 DU, after the first ticks (500 ms each).
cx=$(e2e_muldiv 7 "$base_x" 4); cy=$(e2e_muldiv 7 "$base_y" 8)
cw=$(e2e_muldiv 67 "$base_x" 4); ch=$(e2e_muldiv 8 "$base_y" 8)
sleep 1.2
shots=${VELMORA_E2E_SHOTS:-$tmp}
mkdir -p "$shots"
e2e_shot "$wid" "$shots/window.png"
e2e_shot "$wid" "$shots/clock.png" "${cw}x${ch}+${cx}+${cy}"
e2e_nonblank "$shots/clock.png" || e2e_fail "the clock region ${cw}x${ch}+${cx}+${cy} is blank"
# The text must end inside the label, not at its edge: the rightmost column of the
# label (inside its border) holds only background.
e2e_shot "$wid" "$tmp/edge.png" "4x$((ch - 4))+$((cx + cw - 6))+$((cy + 2))"
e2e_nonblank "$tmp/edge.png" && e2e_fail "the clock text reaches the right edge of its label (clipped)"

# --- Escape is Cancel: the dialog ends and the process exits 0.
e2e_key "$wid" Escape
e2e_expect_exit Escape "$tmp/app.err"
echo "PASS"
