#!/usr/bin/env bash
# The window's controls driven from another program over the session bus, on the
# real program: inside the clock guard and a private network, with a session bus
# (dbus-daemon) of the test's own in that namespace, under a private X server, and
# a time server on 127.0.0.2:123 that only an address set over the bus reaches
# (the blank field's 0.0.0.0 goes to 127.0.0.1).
#
# Usage: bus_e2e.sh VELMORA SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER
#   ahead   a server 2.5 s ahead: 1009 set and 1000 clicked over the bus move the
#           virtual clock by +2.5 s (within 20 ms); 1005 and 1003 read back the
#           offset and the synchronised local time (cleared before the click,
#           as the README shows); a failed synchronisation after it leaves them
#           as they were, and cleared first they read empty; unknown ids and clicks on
#           labels fail and change nothing; a caller of another user is refused
#           (run as root only: the caller is started outside the namespace as
#           nobody); a second window on the same bus is reachable on its own;
#           1006 over the bus ends each program with status 0
#   silent  a silent server: the clock stays, the labels stay empty, and a read
#           sent while the click's synchronisation runs waits until it is over
#   open    a bus that lets every user connect: the caller of another user (as
#           root only) reaches the window, whose handler refuses it (AccessDenied)
#           and changes nothing
#   nobus   no DBUS_SESSION_BUS_ADDRESS, one naming no local socket ("autolaunch:",
#           tcp), or a local socket that is gone with "autolaunch:" behind it: the
#           window starts, says so in one line, runs, and nothing in the process
#           launches a bus, GTK's accessibility bridge included (a stand-in
#           dbus-launch on PATH stays unused)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
path=/org/tarvesk/Velmora/MainWindow
iface=org.tarvesk.Velmora.Window1

if [ "${1:-}" = --inside ]; then
  # Inside the guard: $2 case, $3 velmora, $4 fake server, $5 shared directory.
  case_name=$2 velmora=$3 fake_server=$4 share=$5
  . "$here/xvfb.sh"
  tmp=$(e2e_tmpdir)

  # call PID METHOD ARGS...: the method on that program's window; prints gdbus's
  # reply, or its error on standard output with status 1.
  call() {
    local pid=$1 method=$2
    shift 2
    gdbus call --session --timeout 30 --dest "org.tarvesk.Velmora.instance$pid" --object-path "$path" \
      --method "$iface.$method" -- "$@" 2>&1
  }
  # text PID ID: the control's text, unquoted ("\n" stays as those two characters).
  text() {
    local reply
    reply=$(call "$1" GetControlText "$2") || e2e_fail "GetControlText $2: $reply"
    sed -E "s/^\('(.*)',\)$/\1/" <<<"$reply"
  }
  expect_error() {  # expect_error ERROR_NAME PID METHOD ARGS...
    local want=$1 reply
    shift
    if reply=$(call "$@"); then e2e_fail "$2 $3 succeeded: $reply"; fi
    grep -q "$want" <<<"$reply" || e2e_fail "$2 $3: want $want, got: $reply"
  }
  start_app() {  # start_app LOG: starts velmora, waits for its window; sets APP_PID
    e2e_start_app "$1" "$velmora"
    APP_PID=$E2E_PID
    E2E_BACKGROUND+=("$APP_PID")  # ended on exit with the helpers, if still running
    E2E_PID=""
  }
  wait_name() {
    gdbus wait --session --timeout 20 "org.tarvesk.Velmora.instance$1" ||
      e2e_fail "the name of process $1 did not appear on the bus"
  }
  foreign_call() {  # foreign_call PID: the caller of another user (outside, below) tries 1009
    printf '%s\norg.tarvesk.Velmora.instance%s\n' "$DBUS_SESSION_BUS_ADDRESS" "$1" >"$share/address.tmp"
    mv "$share/address.tmp" "$share/address"
    local deadline=$((SECONDS + 20))
    until [ -e "$share/foreign.done" ]; do
      [ $SECONDS -lt $deadline ] || e2e_fail "the other user's call did not come"
      sleep 0.05
    done
    [ "$(text "$1" 1009)" = 127.0.0.2 ] || e2e_fail "another user's call changed 1009 to $(text "$1" 1009)"
  }
  end_app() {  # end_app PID LOG: 1006 over the bus; the program must end with 0
    local reply
    reply=$(call "$1" ClickButton 1006) || e2e_fail "ClickButton 1006: $reply"
    e2e_wait_exit "$1" 15 || e2e_fail "1006 over the bus did not end the program"
    [ "$E2E_STATUS" -eq 0 ] || { cat "$2" >&2; e2e_fail "exit status $E2E_STATUS after 1006, want 0"; }
  }

  e2e_start_xvfb 1920x1080x24

  if [ "$case_name" = nobus ]; then
    mkdir -p "$tmp/bin"
    printf '#!/bin/sh\necho "$0 $*" >>"%s/launched"\nexit 1\n' "$tmp" >"$tmp/bin/dbus-launch"
    chmod +x "$tmp/bin/dbus-launch"
    # Each row: the session bus address (- for none), the accessibility bus
    # address (- for none). No variable; one that asks for a bus to be launched
    # (GLib and libdbus would run dbus-launch for it); one that names only a
    # network address; a local socket that is gone, with "autolaunch:" behind it
    # (libdbus would go on to launch one); none, but the accessibility bus named
    # directly, so GTK's accessibility bridge (which asks libdbus for the session
    # bus otherwise) stays on and must not launch one either.
    rows=(
      "-|-"
      "autolaunch:|-"
      "tcp:host=127.0.0.1,port=9|-"
      "unix:path=$tmp/gone;autolaunch:|-"
      "-|unix:path=$tmp/gone-a11y"
    )
    for row in "${rows[@]}"; do
      IFS='|' read -r address accessibility <<<"$row"
      if [ "$address" = - ]; then unset DBUS_SESSION_BUS_ADDRESS; else export DBUS_SESSION_BUS_ADDRESS=$address; fi
      if [ "$accessibility" = - ]; then unset AT_SPI_BUS_ADDRESS; else export AT_SPI_BUS_ADDRESS=$accessibility; fi
      echo "DBUS_SESSION_BUS_ADDRESS $address, AT_SPI_BUS_ADDRESS $accessibility"
      PATH="$tmp/bin:$PATH" e2e_start_app "$tmp/app.err" "$velmora"
      sleep 1.5  # a few clock ticks: it runs
      kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "$row: the program ended"
      e2e_key "$E2E_WID" Escape
      e2e_expect_exit "Escape ($row)" "$tmp/app.err" 15
      lines=$(grep -c "not reachable" "$tmp/app.err" || true)
      [ "$lines" = 1 ] || { cat "$tmp/app.err" >&2; e2e_fail "$row: $lines lines about the bus, want 1"; }
      echo "$row: $(grep "not reachable" "$tmp/app.err")"
      [ ! -e "$tmp/launched" ] || e2e_fail "$row: a bus was launched: $(cat "$tmp/launched")"
    done
    exit 0
  fi

  case $case_name in
    ahead | open) e2e_background "$tmp/server.out" "$fake_server" --bind 127.0.0.2 --port 123 --offset 2.5 --max-seconds 90 ;;
    silent) e2e_background "$tmp/server.out" "$fake_server" --bind 127.0.0.2 --port 123 --silent --max-seconds 90 ;;
  esac
  # The session bus of this namespace, on a socket file that the caller of another
  # user (started outside) can open, so that the bus's own check is what refuses it;
  # or, for "open", a bus that lets any user connect, so that the window's is.
  bus_config=(--session)
  if [ "$case_name" = open ]; then
    cat >"$tmp/open-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$share/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    bus_config=(--config-file="$tmp/open-bus.conf")
  fi
  e2e_background "$tmp/bus.out" dbus-daemon "${bus_config[@]}" --nofork --address="unix:path=$share/bus" --print-address=1
  e2e_wait_ready "$tmp/server.out" "the fake server"
  deadline=$((SECONDS + 10))
  until grep -q '^unix:' "$tmp/bus.out"; do
    [ $SECONDS -lt $deadline ] || { cat "$tmp/bus.out" >&2; e2e_fail "the session bus did not start"; }
    sleep 0.05
  done
  chmod 0777 "$share/bus"
  DBUS_SESSION_BUS_ADDRESS=$(grep -m1 '^unix:' "$tmp/bus.out")
  export DBUS_SESSION_BUS_ADDRESS

  start_app "$tmp/app.err"
  app=$APP_PID
  wait_name "$app"

  reply=$(call "$app" SetControlText 1009 "'127.0.0.2'") || e2e_fail "SetControlText 1009: $reply"
  [ "$(text "$app" 1009)" = 127.0.0.2 ] || e2e_fail "1009 reads $(text "$app" 1009)"

  if [ "$case_name" = open ]; then
    foreign_call "$app"
    end_app "$app" "$tmp/app.err"
    exit 0
  fi

  if [ "$case_name" = silent ]; then
    started=$SECONDS
    call "$app" ClickButton 1000 >"$tmp/click.out" && echo "click ended $EPOCHREALTIME" >>"$tmp/click.out" &
    click=$!
    sleep 0.5
    # The window is inside the synchronisation: this read waits for its end.
    clock=$(text "$app" 1002)
    read_at=$EPOCHREALTIME
    wait "$click" || e2e_fail "ClickButton 1000: $(cat "$tmp/click.out")"
    clicked_at=$(sed -n 's/^click ended //p' "$tmp/click.out")
    waited=$((SECONDS - started))
    [ "$waited" -ge 4 ] || e2e_fail "the click came back after ${waited} s; a silent server takes 5"
    awk -v r="$read_at" -v c="$clicked_at" 'BEGIN {exit !(r + 0.2 >= c)}' ||
      e2e_fail "the read ($read_at) was served before the click's synchronisation ended ($clicked_at)"
    [ -n "$clock" ] || e2e_fail "the clock label is empty"
    for id in 1005 1003; do
      [ -z "$(text "$app" $id)" ] || e2e_fail "label $id reads '$(text "$app" $id)' after a silent server"
    done
    end_app "$app" "$tmp/app.err"
    exit 0
  fi

  # ahead, as the README has a driving program do it: clear the two labels,
  # click, read them (a failure would leave them as they were).
  synchronise() {  # synchronise [--keep]: prints "1005|1003" after a click
    if [ "${1:-}" != --keep ]; then
      for id in 1005 1003; do
        reply=$(call "$app" SetControlText $id "''") || e2e_fail "SetControlText $id: $reply"
      done
    fi
    reply=$(call "$app" ClickButton 1000) || e2e_fail "ClickButton 1000: $reply"
    echo "$(text "$app" 1005)|$(text "$app" 1003)"
  }
  result=$(synchronise)
  offset=${result%%|*} synced=${result#*|}
  echo "1005: $offset"
  echo "1003: $synced"
  [[ $offset =~ ^(-?[0-9]+\.[0-9]{3})\ ms\\n$ ]] || e2e_fail "1005 reads '$offset'"
  awk -v o="${BASH_REMATCH[1]}" 'BEGIN {exit !(o >= 2480 && o <= 2520)}' || e2e_fail "offset $offset, want 2500 ms"
  [[ $synced =~ ^([0-9]{4}-[0-9]{2}-[0-9]{2}),\ ([0-9]{2}:[0-9]{2}:[0-9]{2})\.[0-9]{3}\\n$ ]] ||
    e2e_fail "1003 reads '$synced'"
  synced_s=$(env -u LD_PRELOAD date -d "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" +%s)
  real_s=$(env -u LD_PRELOAD date +%s)
  virtual_s=$(date +%s)  # through the preloaded virtual clock
  ahead_s=$((synced_s - real_s)) behind_s=$((virtual_s - synced_s))
  [ "$ahead_s" -ge 1 ] && [ "$ahead_s" -le 4 ] || e2e_fail "1003 is $ahead_s s from the real clock, want about 2.5"
  [ "$behind_s" -ge 0 ] && [ "$behind_s" -le 3 ] || e2e_fail "1003 is $behind_s s behind the virtual clock"

  # Errors change nothing.
  before="$(text "$app" 1009)|$(text "$app" 1005)|$(text "$app" 1003)|$(text "$app" 1000)"
  expect_error org.tarvesk.Velmora.Error.UnknownControl "$app" GetControlText 4242
  expect_error org.tarvesk.Velmora.Error.UnknownControl "$app" SetControlText 4242 "'x'"
  expect_error org.tarvesk.Velmora.Error.UnknownControl "$app" ClickButton 4242
  for label in 1005 1003 1002 1009; do
    expect_error org.tarvesk.Velmora.Error.NotAButton "$app" ClickButton $label
  done
  after="$(text "$app" 1009)|$(text "$app" 1005)|$(text "$app" 1003)|$(text "$app" 1000)"
  [ "$before" = "$after" ] || e2e_fail "a failed call changed the window: $before -> $after"

  foreign_call "$app"

  # A failed synchronisation (no server on 127.0.0.5: refused at once) leaves the
  # labels as they were, the last success's texts; cleared before the click, they
  # read empty after it, which is how the driving program tells.
  reply=$(call "$app" SetControlText 1009 "'127.0.0.5'") || e2e_fail "SetControlText 1009: $reply"
  stale=$(synchronise --keep)
  [ "$stale" = "$offset|$synced" ] || e2e_fail "a failure without clearing changed the labels to '$stale'"
  cleared=$(synchronise)
  [ "$cleared" = "|" ] || e2e_fail "after a failure the cleared labels read '$cleared', want both empty"
  grep -q "GetLastError returns 10054" "$tmp/app.err" || e2e_fail "the failure's reason is not on standard error"
  echo "a failed synchronisation: the labels keep '$offset|$synced'; cleared first, they read empty"
  reply=$(call "$app" SetControlText 1009 "'127.0.0.2'") || e2e_fail "SetControlText 1009: $reply"

  # A second window on the same bus: its own name, its own controls.
  start_app "$tmp/second.err"
  second=$APP_PID
  wait_name "$second"
  [ "$(text "$second" 1009)" = 0.0.0.0 ] || e2e_fail "the second window's 1009 reads $(text "$second" 1009)"
  reply=$(call "$second" SetControlText 1009 "'127.0.0.3'") || e2e_fail "second SetControlText: $reply"
  [ "$(text "$app" 1009)" = 127.0.0.2 ] || e2e_fail "setting the second window changed the first"
  end_app "$second" "$tmp/second.err"
  end_app "$app" "$tmp/app.err"
  exit 0
fi

velmora=$1 sandbox=$2 vclock=$3 fake_server=$4
. "$here/lib.sh"
tmp=$(e2e_tmpdir)
failed=0
# foreign CASE SHARE: as nobody, outside the namespace, one call on the window whose
# bus address and name the inside wrote; the bus must refuse the connection itself
# (ahead), or the window the call (open).
foreign() {
  local case_name=$1 share=$2 deadline address name out
  deadline=$((SECONDS + 60))
  until [ -e "$share/address" ]; do
    [ $SECONDS -lt $deadline ] && kill -0 "$run" 2>/dev/null || return 0
    sleep 0.05
  done
  { read -r address; read -r name; } <"$share/address"
  if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    # The same path as this user (root, the namespace's own user) is let through,
    # so what refuses nobody below is its user, not the socket or the address.
    if ! out=$(DBUS_SESSION_BUS_ADDRESS="$address" gdbus call --session --timeout 10 --dest "$name" \
        --object-path "$path" --method "$iface.GetControlText" 1009 2>&1); then
      echo "FAIL: ahead: the window's own user cannot call from outside: $out" >&2
      foreign_failed=1
    fi
    if [ "$case_name" = ahead ]; then
      # dbus-daemon lets only its own user connect: it closes the connection.
      refusal="authentication|connection is closed"
    else
      refusal="org\.freedesktop\.DBus\.Error\.AccessDenied: only user 0 may use this window's controls, not user 65534"
    fi
    if out=$(setpriv --reuid=65534 --regid=65534 --clear-groups -- env HOME=/nonexistent \
        DBUS_SESSION_BUS_ADDRESS="$address" gdbus call --session --timeout 10 --dest "$name" \
        --object-path "$path" --method "$iface.SetControlText" 1009 "'127.0.0.9'" 2>&1); then
      echo "FAIL: $case_name: a caller of another user got through: $out" >&2
      foreign_failed=1
    elif grep -qiE "$refusal" <<<"$out"; then
      echo "ok: $case_name: a caller of another user is refused: $out"
    else
      echo "FAIL: $case_name: a caller of another user failed otherwise: $out" >&2
      foreign_failed=1
    fi
  elif e2e_in_ci; then
    echo "FAIL: $case_name: a caller of another user needs root and setpriv to start it (CI=true: nothing is skipped)" >&2
    foreign_failed=1
  else
    echo "skip: $case_name: a caller of another user needs root and setpriv to start it"
  fi
  touch "$share/foreign.done"
}

for case_name in ahead silent open nobus; do
  clock_file=$tmp/$case_name.clock
  # Not below the run's own directory: the caller of another user opens the bus there.
  share=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bus.XXXXXX")
  chmod 0755 "$share"
  echo 0 >"$clock_file"
  foreign_failed=0
  "$sandbox" --net --preload "$vclock" --clock-file "$clock_file" -- \
    bash "$here/bus_e2e.sh" --inside "$case_name" "$velmora" "$fake_server" "$share" &
  run=$!
  case $case_name in ahead | open) foreign "$case_name" "$share" ;; esac
  status=0
  wait "$run" || status=$?
  moved_ns=$(e2e_clock_ns "$clock_file")
  rm -rf "$share"
  if [ "$status" -ne 0 ] || [ "$foreign_failed" -ne 0 ]; then
    echo "FAIL: $case_name: the run inside the guard failed" >&2
    failed=1
    continue
  fi
  if [ "$case_name" = ahead ]; then
    e2e_moved ahead "$moved_ns" 2500 20 || failed=1
  else
    e2e_moved "$case_name" "$moved_ns" 0 0 || failed=1
  fi
done
[ "$failed" = 0 ] && echo PASS
exit "$failed"
