#!/usr/bin/env bash
# The real program as a screen reader finds it over at-spi, under a private X
# server, with a session bus and an accessibility bus (dbus-daemon, with
# at-spi2-registryd on it) of the test's own:
#   - the main window: every control with its role, name and text, in template
#     order (the clock a label whose text is the time, moving with it; the
#     address field named by its label, holding --server's address); only the
#     clock shows;
#   - the system menu: its items in the desktop's language (C, then zh_CN, GTK's
#     own words), Restore greyed out on a window that is not minimised;
#   - the About box: a dialog, its icon, both texts and its button named.
# Then Return closes the About box and Escape ends the program with status 0.
# Both windows are dialogs, described by the texts they show (the clock's time;
# the version and the copyright line), and each name change the program sends
# is a new name. Then what a real screen reader says: Orca, with its speech
# written to its debug file (no speech server), hears both windows appear.
#
# Usage: accessibility_e2e.sh VELMORA SANDBOX PYTHON REGISTRYD ORCA
#   PYTHON a Python 3 with pyatspi (python3-pyatspi), REGISTRYD at-spi2-registryd
#   (at-spi2-core), ORCA the screen reader (orca), or none:WHY when it is missing
#   (the Orca part is then skipped, which fails in CI). SANDBOX as in
#   window_e2e.sh; Orca runs inside it too.
set -euo pipefail
velmora=$1
sandbox=${2:?the clock guard (tests/support/sandbox.sh) is required}
python=$3
registryd=$4
orca=${5:-none:no screen reader given}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"

tmp=$(e2e_tmpdir)
check() {
  timeout 60 "$python" "$here/accessibility_check.py" "$@" || e2e_fail "at-spi: the $1 check failed"
}
bus_up() {  # bus_up LOG WHAT: waits for a dbus-daemon's address line
  local deadline=$((SECONDS + 10))
  until grep -q '^unix:' "$1"; do
    [ $SECONDS -lt $deadline ] || { cat "$1" >&2; e2e_fail "$2 did not start"; }
    sleep 0.05
  done
}

e2e_start_xvfb 1920x1080x24
cat >"$tmp/accessibility.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>accessibility</type>
  <listen>unix:path=@A11Y@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
sed -i "s|@A11Y@|$tmp/a11y|" "$tmp/accessibility.conf"
e2e_background "$tmp/session.out" dbus-daemon --session --nofork --address="unix:path=$tmp/session" --print-address=1
bus_up "$tmp/session.out" "the session bus"
e2e_background "$tmp/a11y.out" dbus-daemon --config-file="$tmp/accessibility.conf" --nofork --print-address=1
bus_up "$tmp/a11y.out" "the accessibility bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/session AT_SPI_BUS_ADDRESS=unix:path=$tmp/a11y
e2e_background "$tmp/registry.out" "$registryd"
gdbus wait --address "$AT_SPI_BUS_ADDRESS" --timeout 10 org.a11y.atspi.Registry ||
  { cat "$tmp/registry.out" >&2; e2e_fail "at-spi2-registryd did not start"; }

# LOCALE SERVER MENU...: the program under LC_ALL=C.UTF-8 and LANGUAGE=LOCALE,
# started with --server SERVER (none for "-"), and the menu it should show.
run() {
  local locale=$1 server=$2 address=0.0.0.0 main about
  shift 2
  local args=()
  if [ "$server" != - ]; then args=(--server "$server"); address=$(sed 's/^127\.1$/127.1.0.0/' <<<"$server"); fi
  echo "--- LANGUAGE=$locale ${args[*]}"
  LANGUAGE=$locale LC_ALL=C.UTF-8 e2e_start_app "$tmp/app.err" "$sandbox" "$velmora" "${args[@]}"
  main=$E2E_WID
  sleep 0.7  # the first tick has written the clock
  check main "$address"
  [ "$locale" != C ] || check names 5
  xdotool mousemove --window "$main" 200 100 click 3
  sleep 0.5
  check menu "$@"
  xdotool key Escape
  sleep 0.3
  e2e_menu "$main" shift+F10 Up Return
  about=$(e2e_wait_window Velmora 5) || e2e_fail "the About item opened no window named Velmora"
  check about
  e2e_key "$about" Return
  e2e_wait_gone Velmora || e2e_fail "Return did not close the About box"
  e2e_key "$main" Escape
  e2e_expect_exit Escape "$tmp/app.err"
}
run C 127.1 Restore:off Minimize:on Close:on Velmora:on
run zh_CN - 还原:off 最小化:on 关闭:on Velmora:on

# --- What Orca says. It writes each utterance to its debug file as
# "SPEECH OUTPUT: '...'"; speech itself is off (-d speech), so no speech server
# starts. Its settings and caches go to a home of the test's own.
heard() {  # heard PATTERN WHAT: waits up to 10 s for an utterance matching PATTERN
  local deadline=$((SECONDS + 10))
  until grep -qE "SPEECH OUTPUT: '$1\.?'" "$tmp/orca.debug" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] ||
      { grep "SPEECH OUTPUT" "$tmp/orca.debug" >&2 || true; e2e_fail "Orca did not say $2"; }
    sleep 0.1
  done
  grep -E "SPEECH OUTPUT: '$1\.?'" "$tmp/orca.debug" | tail -n1 | sed 's/^.*SPEECH OUTPUT: /  Orca: /'
}
case $orca in
  none:*)
    echo "--- Orca: skipped (${orca#none:})"
    e2e_skip "${orca#none:}"
    ;;
esac
echo "--- Orca"
mkdir -p "$tmp/orca-home"
HOME=$tmp/orca-home XDG_CONFIG_HOME=$tmp/orca-home/config XDG_DATA_HOME=$tmp/orca-home/data \
  XDG_CACHE_HOME=$tmp/orca-home/cache e2e_background "$tmp/orca.out" \
  "$sandbox" "$orca" --replace -d speech -d braille -u "$tmp/orca-home/prefs" --debug-file "$tmp/orca.debug"
deadline=$((SECONDS + 20))
until "$python" -c 'import pyatspi,sys; sys.exit(0 if any(a and a.name == "orca" for a in pyatspi.Registry.getDesktop(0)) else 1)' 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || { cat "$tmp/orca.out" >&2; e2e_fail "Orca did not start"; }
  sleep 0.2
done
# No window manager runs, so the focus follows the pointer: away from where the
# window opens, the window takes the focus only when it is given it, once the
# clock shows.
xdotool mousemove 0 0
LANGUAGE=zh_CN LC_ALL=C.UTF-8 e2e_start_app "$tmp/app.err" "$sandbox" "$velmora"
main=$E2E_WID
sleep 0.7
xdotool windowfocus --sync "$main"
heard "ORBIQUE dialog [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}" "the caption and the time on focus"
e2e_menu "$main" shift+F10 Up Return
about=$(e2e_wait_window Velmora 5) || e2e_fail "the About item opened no window named Velmora"
xdotool windowfocus --sync "$about"
heard "Velmora dialog Velmora 1.0 版权所有 \(C\) 2026 Tarvesk" "the About box's caption, version and copyright"
e2e_key "$about" Return
e2e_wait_gone Velmora || e2e_fail "Return did not close the About box"
e2e_key "$main" Escape
e2e_expect_exit Escape "$tmp/app.err"
echo PASS
