#!/usr/bin/env bash
# The same windows in every language: under each locale of the table the main
# window has the size its template gives it in units of its face (the size under
# C), the clock reads as under C (the date, then the time: the same pixels, a
# right-to-left locale included), and the About box is the same picture as under
# C, its labels where they stand there. The locales are generated for the test
# (localedef into its own directory, LOCPATH), so the machine's are not needed.
#
# Usage: locales_e2e.sh VELMORA FONT_UNITS SANDBOX
#   SANDBOX as in window_e2e.sh. With VELMORA_E2E_SHOTS=DIR the screenshots are
#   kept in DIR (main-window-LOCALE.png, about-box-LOCALE.png).
set -euo pipefail
velmora=$1
font_units=$2
sandbox=${3:?the clock guard (tests/support/sandbox.sh) is required}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"

tmp=$(e2e_tmpdir)
shots=${VELMORA_E2E_SHOTS:-$tmp}
mkdir -p "$shots" "$tmp/locales"
locales=(C de_DE.UTF-8 ar_EG.UTF-8 zh_CN.UTF-8)
for locale in "${locales[@]:1}"; do
  localedef -i "${locale%.UTF-8}" -f UTF-8 "$tmp/locales/$locale" 2>"$tmp/localedef.err" ||
    { cat "$tmp/localedef.err" >&2; e2e_fail "localedef cannot build $locale (the locales package)"; }
done
export LOCPATH=$tmp/locales

e2e_start_xvfb 1920x1080x24
read -r base_x base_y < <(LANG=C "$font_units" "Times New Roman" 72)
want_w=$(e2e_muldiv 90 "$base_x" 4)
want_h=$(e2e_muldiv 22 "$base_y" 8)
# The clock label, 7,7 67x8 DU; its left part holds the date and the hour and
# minute ("2027-01-04 08:59"), which stay while the test runs: the seconds may
# differ from one run to the next.
cx=$(e2e_muldiv 7 "$base_x" 4); cy=$(e2e_muldiv 7 "$base_y" 8)
cw=$(e2e_muldiv 67 "$base_x" 4); ch=$(e2e_muldiv 8 "$base_y" 8)
date_part="$((cw * 2 / 3))x${ch}+${cx}+${cy}"
echo "template 90x22 DU = ${want_w}x${want_h}; the clock's date and minute: $date_part"

for locale in "${locales[@]}"; do
  LANG=$locale TZ=UTC e2e_start_app "$tmp/app.err" "$sandbox" --start "2027-01-04 08:59:50" "$velmora"
  main=$E2E_WID
  sleep 1.2
  read -r w h < <(e2e_window_size "$main")
  echo "LANG=$locale: the main window ${w}x${h}"
  [ "$w" -eq "$want_w" ] && [ "$h" -eq "$want_h" ] ||
    e2e_fail "under LANG=$locale the main window is ${w}x${h}, want ${want_w}x${want_h} (as under C)"
  e2e_shot "$main" "$shots/main-window-$locale.png"
  e2e_shot "$main" "$tmp/clock-$locale.png" "$date_part"
  e2e_nonblank "$tmp/clock-$locale.png" || e2e_fail "under LANG=$locale the clock is blank"
  e2e_menu "$main" shift+F10 Up Return
  about=$(e2e_wait_window Velmora 5) || e2e_fail "the About item opened no window named Velmora"
  sleep 0.3
  e2e_shot "$about" "$shots/about-box-$locale.png"
  e2e_key "$about" Return
  e2e_wait_gone Velmora || e2e_fail "Return did not close the About box"
  e2e_key "$main" Escape
  e2e_expect_exit Escape "$tmp/app.err"
  [ "$locale" = C ] && continue
  differ=$(compare -metric AE "$tmp/clock-C.png" "$tmp/clock-$locale.png" null: 2>&1 || true)
  [ "$differ" = 0 ] || e2e_fail "under LANG=$locale the clock does not read as under C ($differ pixels differ)"
  differ=$(compare -metric AE "$shots/about-box-C.png" "$shots/about-box-$locale.png" null: 2>&1 || true)
  [ "$differ" = 0 ] || e2e_fail "under LANG=$locale the About box differs from C's ($differ pixels)"
  echo "LANG=$locale: the clock and the About box as under C"
done
echo PASS
