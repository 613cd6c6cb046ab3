#!/usr/bin/env bash
# The dialogs at 96, 144 and 192 dpi under Wine (LogPixels in the prefix), inside
# the clock guard, on a private X server: at each the main window "ORBIQUE" and
# the About box (Alt+Space, the last item) show, and each is larger by the
# ratio of the dpi, within a tenth, than at 96 dpi: the templates laid out at
# that dpi. Wine 8 lays out every program so, DPI-aware or not (the exe without
# its manifest gives the same sizes), so this shows the dialogs at those dpi,
# not the manifest at work (windows_exe checks what the manifest declares).
# Screenshots of both at each dpi go to SHOT_DIR (main-<dpi>.png, about-<dpi>.png).
#
# Usage: dpi_wine.sh SANDBOX VCLOCK_LIB VELMORA_EXE SHOT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  velmora=$2 shots=$3
  . "$here/../e2e/xvfb.sh"
  . "$here/wine.sh"
  tmp=$(e2e_tmpdir)
  e2e_start_xvfb 2560x1600x24
  wine_prefix "$tmp/prefix"

  declare -A main_size about_size
  for dpi in 96 144 192; do
    # The system dpi, where Windows and Wine keep it; a new server reads it.
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
      '[HKEY_CURRENT_USER\Control Panel\Desktop]' "\"LogPixels\"=dword:$(printf %08x "$dpi")" '' \
      '[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts]' \
      "\"LogPixels\"=dword:$(printf %08x "$dpi")" >"$tmp/dpi.reg"
    wine_run 60 "$tmp/regedit.log" regedit /S "$(winepath -w "$tmp/dpi.reg")" || e2e_fail "LogPixels was not set"
    wine_stop

    wine_spawn "$tmp/velmora-$dpi.log" "$velmora"
    wid=$(e2e_wait_window ORBIQUE 30) || { cat "$tmp/velmora-$dpi.log" >&2; e2e_fail "no window ORBIQUE at $dpi dpi"; }
    sleep 1.2
    e2e_shot "$wid" "$shots/main-$dpi.png"
    e2e_nonblank "$shots/main-$dpi.png" || e2e_fail "the main window is blank at $dpi dpi"
    main_size[$dpi]=$(e2e_window_size "$wid")

    e2e_menu "$wid" alt+space Up Return
    about=$(e2e_wait_window Velmora 10) || e2e_fail "no About box at $dpi dpi"
    sleep 0.5
    e2e_shot "$about" "$shots/about-$dpi.png"
    e2e_nonblank "$shots/about-$dpi.png" || e2e_fail "the About box is blank at $dpi dpi"
    about_size[$dpi]=$(e2e_window_size "$about")
    e2e_key "$about" Escape
    e2e_wait_gone Velmora 10 || e2e_fail "Escape did not close the About box at $dpi dpi"
    e2e_key "$wid" Escape
    e2e_wait_exit "$WINE_PID" 15 || e2e_fail "Escape did not end the program at $dpi dpi"
    WINE_PID=""
    echo "$dpi dpi: main window ${main_size[$dpi]/ /x}, About box ${about_size[$dpi]/ /x}" >&2
  done

  # Each size against the one at 96 dpi: the ratio of the dpi, within 10 %.
  for dpi in 144 192; do
    for what in main about; do
      declare -n sizes=${what}_size
      read -r w0 h0 <<<"${sizes[96]}"
      read -r w h <<<"${sizes[$dpi]}"
      for pair in "$w0 $w" "$h0 $h"; do
        read -r at96 here_ <<<"$pair"
        want=$((at96 * dpi / 96))
        [ $((here_ * 10)) -ge $((want * 9)) ] && [ $((here_ * 10)) -le $((want * 11)) ] ||
          e2e_fail "$what at $dpi dpi is ${sizes[$dpi]/ /x}, not about $((w0 * dpi / 96))x$((h0 * dpi / 96)) (${sizes[96]/ /x} at 96 dpi)"
      done
      unset -n sizes
    done
  done
  exit 0
fi

sandbox=$1 vclock=$2 velmora=$3 shots=$4
. "$here/wine.sh"
mkdir -p "$shots"
wine_in_guard "$sandbox" "$vclock" "$here/dpi_wine.sh" --inside "$(realpath "$velmora")" "$(realpath "$shots")"
