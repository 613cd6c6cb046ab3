#!/usr/bin/env bash
# The real program's About box under a private X server: its template's face,
# "宋体" (SimSun, the Simplified Chinese dialog face), is not installed here, and
# the box must still be laid out in units of a face that has Chinese, the one
# fontconfig gives for a serif face in Simplified Chinese, not of the Latin face
# fontconfig falls back to for an unknown name. A screenshot shows it.
#
# Usage: about_box_e2e.sh VELMORA FONT_UNITS SANDBOX
#   SANDBOX as in window_e2e.sh. With VELMORA_E2E_SHOTS=DIR the screenshot is kept
#   in DIR (about-box.png).
set -euo pipefail
velmora=$1
font_units=$2
sandbox=${3:?the clock guard (tests/support/sandbox.sh) is required}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"

tmp=$(e2e_tmpdir)
e2e_start_xvfb 1920x1080x24

face=$(fc-match -f '%{family[0]}' 'serif:lang=zh-cn')
[ -n "$(fc-list ":family=$face:lang=zh-cn" family)" ] ||
  e2e_fail "no face with Chinese is installed (fonts-noto-cjk or fonts-wqy-microhei)"
read -r base_x base_y < <("$font_units" "$face" 9)
read -r plain_x plain_y < <("$font_units" "宋体" 9)  # the unknown name, without the program's rule
echo "9-point $face: $base_x x $base_y; the unknown face alone: $plain_x x $plain_y"
# (With some faces, WenQuanYi Micro Hei among them, both measure alike and only
# the screenshot tells them apart.)

want_w=$(e2e_muldiv 235 "$base_x" 4)
want_h=$(e2e_muldiv 55 "$base_y" 8)

e2e_start_app "$tmp/app.err" "$sandbox" "$velmora"
main=$E2E_WID
e2e_menu "$main" right-click Up Return
about=$(e2e_wait_window Velmora 5) || e2e_fail "the About item opened no window named Velmora"
read -r w h < <(e2e_window_size "$about")
echo "About box: ${w}x${h}, template 235x55 DU = ${want_w}x${want_h}"
[ "$w" -eq "$want_w" ] && [ "$h" -eq "$want_h" ] || e2e_fail "the About box is ${w}x${h}, want ${want_w}x${want_h}"

sleep 0.5
shots=${VELMORA_E2E_SHOTS:-$tmp}
mkdir -p "$shots"
e2e_shot "$about" "$shots/about-box.png"
# The OK button, 178,7 50x14 DU: its label is drawn.
bx=$(e2e_muldiv 178 "$base_x" 4); by=$(e2e_muldiv 7 "$base_y" 8)
bw=$(e2e_muldiv 50 "$base_x" 4); bh=$(e2e_muldiv 14 "$base_y" 8)
e2e_shot "$about" "$tmp/button.png" "$((bw / 2))x$((bh / 2))+$((bx + bw / 4))+$((by + bh / 4))"
e2e_nonblank "$tmp/button.png" || e2e_fail "the OK button shows no label"

e2e_key "$about" Escape
e2e_wait_gone Velmora || e2e_fail "Escape did not close the About box"
e2e_key "$main" Escape
e2e_expect_exit Escape "$tmp/app.err"
echo PASS
