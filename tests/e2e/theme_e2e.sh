#!/usr/bin/env bash
# The real program's texts in the theme's colours, under a private X server: with
# GTK_THEME=Adwaita and with Adwaita:dark, the clock's pixels and the About box's
# texts stand at least 4.5:1 against their background (WCAG 2's contrast for
# text), and under the dark theme the background is dark and the text light.
#
# Usage: theme_e2e.sh VELMORA FONT_UNITS SANDBOX   (SANDBOX as in window_e2e.sh)
#   With VELMORA_E2E_SHOTS=DIR the screenshots are kept in DIR (main-window-THEME.png,
#   about-box-THEME.png).
set -euo pipefail
velmora=$1
font_units=$2
sandbox=${3:?the clock guard (tests/support/sandbox.sh) is required}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"

tmp=$(e2e_tmpdir)
shots=${VELMORA_E2E_SHOTS:-$tmp}
mkdir -p "$shots"
e2e_start_xvfb 1920x1080x24
read -r base_x base_y < <("$font_units" "Times New Roman" 72)
# Inside the clock label (7,7 67x8 DU), three pixels in from its sunken edge.
clock="$(($(e2e_muldiv 67 "$base_x" 4) - 6))x$(($(e2e_muldiv 8 "$base_y" 8) - 6))"
clock+="+$(($(e2e_muldiv 7 "$base_x" 4) + 3))+$(($(e2e_muldiv 7 "$base_y" 8) + 3))"

# measure WHAT FILE GEOMETRY: prints "BACKGROUND TEXT RATIO" of that part of FILE
measure() {
  convert "$2" -crop "$3" +repage -depth 8 txt:- >"$tmp/pixels.txt"
  python3 "$here/contrast.py" "$tmp/pixels.txt" || e2e_fail "$1: no contrast measured"
}
# enough WHAT RATIO: at least 4.5:1
enough() {
  awk -v r="$2" 'BEGIN {exit !(r >= 4.5)}' || e2e_fail "$1: contrast $2:1, want at least 4.5:1"
}

for theme in Adwaita Adwaita:dark; do
  name=${theme/:/-}
  echo "--- GTK_THEME=$theme"
  GTK_THEME=$theme e2e_start_app "$tmp/app.err" "$sandbox" "$velmora"
  main=$E2E_WID
  sleep 1.2  # the clock has ticked
  e2e_shot "$main" "$shots/main-window-$name.png"
  read -r background text ratio < <(measure "$theme clock" "$shots/main-window-$name.png" "$clock")
  echo "$theme: clock $text on $background, $ratio:1"
  enough "$theme: the clock" "$ratio"

  e2e_menu "$main" shift+F10 Up Return
  about=$(e2e_wait_window Velmora 5) || e2e_fail "$theme: the About box did not open"
  sleep 0.3
  e2e_shot "$about" "$shots/about-box-$name.png"
  # Its two texts, from x = 40 to 159 of its 235 DU, whole height (no icon, no button).
  read -r w h < <(e2e_window_size "$about")
  texts="$(((159 - 40) * w / 235))x$h+$((40 * w / 235))+0"
  read -r about_bg about_text about_ratio < <(measure "$theme About box" "$shots/about-box-$name.png" "$texts")
  echo "$theme: About box texts $about_text on $about_bg, $about_ratio:1"
  enough "$theme: the About box's texts" "$about_ratio"
  if [ "$theme" = Adwaita:dark ]; then
    for pair in "$background $text" "$about_bg $about_text"; do
      read -r bg fg <<<"$pair"
      dark=$(python3 -c "import sys; c=sys.argv[1]; print(sum(int(c[i:i+2],16) for i in (1,3,5)) < 3*128)" "$bg")
      light=$(python3 -c "import sys; c=sys.argv[1]; print(sum(int(c[i:i+2],16) for i in (1,3,5)) >= 3*128)" "$fg")
      [ "$dark $light" = "True True" ] || e2e_fail "$theme: $fg on $bg is not light text on a dark background"
    done
  fi
  e2e_key "$about" Return
  e2e_wait_gone Velmora || e2e_fail "$theme: Return did not close the About box"
  e2e_key "$main" Escape
  e2e_expect_exit "Escape ($theme)" "$tmp/app.err"
done
echo PASS
