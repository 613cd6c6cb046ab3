#!/usr/bin/env bash
# The window's controls driven from another program over the session bus, on the
# real program: inside the clock guard and a private network, with a session bus
# (dbus-daemon) of the test's own in that namespace, under a private X server, and
# a time server on 127.0.0.2:123 that only an address set over the bus reaches
# (the blank field's 0.0.0.0 goes to 127.0.0.1).
#
# Usage: bus_e2e.sh VELMORA SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER BUS_CLIENT
#   ahead   a server 2.5 s ahead: the name's owner is the window's process (the
#           check the README gives a driving program); 1009 set and 1000 clicked
#           over the bus move the virtual clock by +2.5 s (within 20 ms); 1005 and
#           1003 read back the offset and the synchronised local time (cleared
#           before the click, as the README shows); a failed synchronisation after
#           it leaves them as they were, and cleared first they read empty; unknown
#           ids, clicks on labels and a text over 4096 bytes fail and change
#           nothing; a caller of another user is refused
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
#   stopped the bus daemon stopped (SIGSTOP) while the window is idle: the clock goes
#           on ticking, a call times out on the caller's side, the window answers
#           again once the daemon goes on; stopped again, Escape ends the program
#           within 1 s; and within 1 s too with megabytes of replies the stopped
#           daemon does not take
#   startstopped
#           the bus daemon stopped (SIGSTOP) before the program starts, with GTK's
#           accessibility bridge on and off: the window is up within 2 s and its
#           clock ticks; once the daemon goes on the window is reachable; Escape
#           ends the program within 1 s
#   flood   a silent server: six clicks of 1000 sent at once by a caller that stays
#           run one synchronisation and all six get its reply; six sent by a caller
#           that then leaves run at most one, and Escape right after ends the program
#           within that one's 5 s; five 100 MB texts are refused (TextTooLong) and
#           the window's memory does not grow
#   squat   a process of the same user takes the window's name first: the window
#           says so, naming that process's connection, runs on, and is reachable at
#           its own unique name; the owner check tells the two apart
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
path=/org/tarvesk/Velmora/MainWindow
iface=org.tarvesk.Velmora.Window1

if [ "${1:-}" = --inside ]; then
  # Inside the guard: $2 case, $3 velmora, $4 fake server, $5 shared directory,
  # $6 the bus client (tests/e2e/bus_client.c).
  case_name=$2 velmora=$3 fake_server=$4 share=$5 client=$6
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
  # ends_within PID SECONDS WHAT: the program ends, with status 0, within SECONDS
  # (a fraction) of now; prints how long it took.
  ends_within() {
    local pid=$1 limit=$2 what=$3 start=$EPOCHREALTIME took status=0
    while kill -0 "$pid" 2>/dev/null; do
      took=$(awk -v a="$EPOCHREALTIME" -v b="$start" 'BEGIN {printf "%.2f", a - b}')
      awk -v t="$took" -v l="$limit" 'BEGIN {exit !(t > l)}' && e2e_fail "$what: the program still runs after $took s"
      sleep 0.02
    done
    took=$(awk -v a="$EPOCHREALTIME" -v b="$start" 'BEGIN {printf "%.2f", a - b}')
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || e2e_fail "$what: exit status $status, want 0"
    echo "$what: the program ended after $took s"
  }
  # owner_pid NAME: the process of the name's owner, as the bus daemon knows it
  owner_pid() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$1" | sed -E 's/^\(uint32 ([0-9]+),\)$/\1/'
  }
  # rss PID: resident memory in kB
  rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
  # clock_ticks WID: the clock is redrawn with a new second three times running
  clock_ticks() {
    local i
    for i in 0 1 2; do
      e2e_shot "$1" "$tmp/tick$i.png"
      [ "$i" = 2 ] || sleep 1.1
    done
    ! cmp -s "$tmp/tick0.png" "$tmp/tick1.png" && ! cmp -s "$tmp/tick1.png" "$tmp/tick2.png" ||
      e2e_fail "the clock stood still while the bus daemon was stopped"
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
    flood) e2e_background "$tmp/server.out" "$fake_server" --bind 127.0.0.2 --port 123 --silent --max-seconds 90 ;;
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
  bus=$E2E_BG
  case $case_name in stopped | squat | startstopped) ;; *) e2e_wait_ready "$tmp/server.out" "the fake server" ;; esac
  deadline=$((SECONDS + 10))
  until grep -q '^unix:' "$tmp/bus.out"; do
    [ $SECONDS -lt $deadline ] || { cat "$tmp/bus.out" >&2; e2e_fail "the session bus did not start"; }
    sleep 0.05
  done
  chmod 0777 "$share/bus"
  DBUS_SESSION_BUS_ADDRESS=$(grep -m1 '^unix:' "$tmp/bus.out")
  export DBUS_SESSION_BUS_ADDRESS

  if [ "$case_name" = startstopped ]; then
    for bridge in on off; do
      kill -STOP "$bus"
      if [ "$bridge" = off ]; then export NO_AT_BRIDGE=1; else unset NO_AT_BRIDGE; fi
      start=$EPOCHREALTIME
      e2e_spawn "$tmp/app-$bridge.err" "$velmora"
      app=$E2E_PID
      E2E_BACKGROUND+=("$app")
      wid=$(e2e_wait_window ORBIQUE 90 "$app") || { cat "$tmp/app-$bridge.err" >&2; e2e_fail "bridge $bridge: no window"; }
      took=$(awk -v a="$EPOCHREALTIME" -v b="$start" 'BEGIN {printf "%.2f", a - b}')
      echo "the daemon stopped, accessibility bridge $bridge: the window was up after $took s"
      awk -v t="$took" 'BEGIN {exit !(t <= 2.0)}' || e2e_fail "bridge $bridge: the window took $took s, want at most 2"
      clock_ticks "$wid"
      kill -CONT "$bus"
      wait_name "$app"
      [ -n "$(text "$app" 1002)" ] || e2e_fail "bridge $bridge: the window does not answer once the daemon goes on"
      echo "bridge $bridge: reachable once the daemon went on; standard error: $(tr '\n' ' ' <"$tmp/app-$bridge.err")"
      e2e_key "$wid" Escape
      ends_within "$app" 1 "Escape (bridge $bridge)"
      E2E_PID=""
    done
    unset NO_AT_BRIDGE
    exit 0
  fi

  if [ "$case_name" = squat ]; then
    # The program's process id is known before it runs: the shell that becomes it
    # (exec) first has a process of the same user take the name it will ask for.
    mkfifo "$tmp/squat.in"
    sleep 300 >"$tmp/squat.in" &
    E2E_BACKGROUND+=("$!")
    sh -c '"$1" own "org.tarvesk.Velmora.instance$$" <"$2/squat.in" >"$2/squat.out" 2>&1 &
      tries=0
      until grep -q "^ready$" "$2/squat.out"; do
        tries=$((tries + 1))
        [ "$tries" -lt 200 ] || exit 1
        sleep 0.05
      done
      exec "$3" 2>"$2/app.err"' squat "$client" "$tmp" "$velmora" &
    app=$!
    E2E_BACKGROUND+=("$app")
    wid=$(e2e_wait_window ORBIQUE 20) || { cat "$tmp/squat.out" "$tmp/app.err" >&2; e2e_fail "no window"; }
    squatter=$(sed -n 's/^owner //p' "$tmp/squat.out")
    deadline=$((SECONDS + 10))
    until grep -q "is taken" "$tmp/app.err"; do
      [ $SECONDS -lt $deadline ] || { cat "$tmp/app.err" >&2; e2e_fail "the window did not say its name is taken"; }
      sleep 0.05
    done
    line=$(grep "is taken" "$tmp/app.err")
    echo "$line"
    owner=$(owner_pid "org.tarvesk.Velmora.instance$app")
    [[ $line == "velmora: the bus name org.tarvesk.Velmora.instance$app is taken by $squatter (process $owner),"* ]] ||
      e2e_fail "the line does not name the owner $squatter (process $owner)"
    [ "$owner" != "$app" ] || e2e_fail "the owner check does not tell the other process ($owner) from the window"
    unique=$(sed -nE 's/.*the window.s controls are at (:[0-9.]+)$/\1/p' <<<"$line")
    [ -n "$unique" ] || e2e_fail "the line names no unique name of the window"
    [ "$(owner_pid "$unique")" = "$app" ] || e2e_fail "$unique is not the window's connection"
    reply=$(gdbus call --session --dest "$unique" --object-path "$path" --method "$iface.GetControlText" 1002) ||
      e2e_fail "the window is not reachable at $unique: $reply"
    echo "at $unique: 1002 reads $reply"
    kill -0 "$app" || e2e_fail "the program ended"
    e2e_key "$wid" Escape
    ends_within "$app" 5 "Escape"
    exit 0
  fi

  # A sanitized build keeps freed memory aside for a while; the memory check of
  # "flood" needs it given back as the program's own allocator does.
  [ "$case_name" != flood ] || export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0"
  start_app "$tmp/app.err"
  app=$APP_PID
  wait_name "$app"
  # What a driving program checks before it trusts the name: its owner is the
  # window's process.
  [ "$(owner_pid "org.tarvesk.Velmora.instance$app")" = "$app" ] ||
    e2e_fail "the name's owner is process $(owner_pid "org.tarvesk.Velmora.instance$app"), not the window's $app"

  if [ "$case_name" = stopped ]; then
    # A caller connected before the daemon stops; its call comes after.
    "$client" get "org.tarvesk.Velmora.instance$app" 1002 2000 500 >"$tmp/get.out" 2>&1 &
    getter=$!
    sleep 0.2
    kill -STOP "$bus"
    clock_ticks "$E2E_WID"
    wait "$getter" && e2e_fail "a call through the stopped daemon succeeded: $(cat "$tmp/get.out")"
    grep -q "Timeout was reached" "$tmp/get.out" || e2e_fail "the call failed otherwise: $(cat "$tmp/get.out")"
    echo "with the daemon stopped: $(tr '\n' ' ' <"$tmp/get.out")"
    kill -0 "$app" || e2e_fail "the program ended"
    kill -CONT "$bus"
    [ -n "$(text "$app" 1002)" ] || e2e_fail "the window does not answer once the daemon goes on"
    kill -STOP "$bus"
    e2e_key "$E2E_WID" Escape
    ends_within "$app" 1 "Escape, the daemon stopped"
    kill -CONT "$bus"

    # Replies the daemon does not take: the reads of a 4096-byte text, thousands
    # of them sent at once; the daemon stops once the first have come back.
    start_app "$tmp/second.err"
    app=$APP_PID
    wait_name "$app"
    "$client" set "org.tarvesk.Velmora.instance$app" 1005 4096 >/dev/null || e2e_fail "a 4096-byte text was refused"
    e2e_background "$tmp/gets.out" "$client" gets "org.tarvesk.Velmora.instance$app" 1005 20000
    deadline=$((SECONDS + 10))
    until grep -q '^replies 1000$' "$tmp/gets.out"; do
      [ $SECONDS -lt $deadline ] || { cat "$tmp/gets.out" >&2; e2e_fail "no replies to the reads"; }
      sleep 0.01
    done
    kill -STOP "$bus"
    sleep 0.3
    echo "the daemon stopped after $(tail -n1 "$tmp/gets.out") of 20000"
    e2e_key "$E2E_WID" Escape
    ends_within "$app" 1 "Escape, replies pending"
    kill -CONT "$bus"
    exit 0
  fi

  reply=$(call "$app" SetControlText 1009 "'127.0.0.2'") || e2e_fail "SetControlText 1009: $reply"
  [ "$(text "$app" 1009)" = 127.0.0.2 ] || e2e_fail "1009 reads $(text "$app" 1009)"

  if [ "$case_name" = open ]; then
    foreign_call "$app"
    end_app "$app" "$tmp/app.err"
    exit 0
  fi

  if [ "$case_name" = flood ]; then
    dest=org.tarvesk.Velmora.instance$app
    timeouts() { grep -c "Unable to wait for NTP reply" "$tmp/app.err" || true; }
    # Texts of any size are refused at once and kept nowhere: after the first, the
    # window's memory holds what GLib's reader keeps of the largest message it has
    # read (one buffer), and further texts add nothing.
    start_kb=$(rss "$app")
    refused=0
    for count in 1 4; do
      out=$("$client" set "$dest" 1005 $((100 * 1024 * 1024)) $count) && e2e_fail "a 100 MB text was taken: $out"
      refused=$((refused + $(grep -c "^org.tarvesk.Velmora.Error.TextTooLong: a text of 104857600 bytes is longer than the 4096 a control takes$" <<<"$out")))
      [ "$count" = 4 ] || first_kb=$(rss "$app")
    done
    after_kb=$(rss "$app")
    [ "$refused" = 5 ] || e2e_fail "100 MB texts: $refused of 5 refused: $out"
    echo "five 100 MB texts refused: resident memory $start_kb kB, after the first $first_kb kB, after all five $after_kb kB"
    [ $((first_kb - start_kb)) -lt $((100 * 1024 + 20000)) ] || e2e_fail "the first text grew the window by $((first_kb - start_kb)) kB"
    [ $((after_kb - first_kb)) -lt 20000 ] || e2e_fail "four more texts grew the window by $((after_kb - first_kb)) kB"
    [ -z "$(text "$app" 1005)" ] || e2e_fail "1005 changed"
    # Six clicks at once from a caller that waits: one synchronisation, six replies.
    started=$SECONDS
    out=$("$client" clicks "$dest" 1000 6) || e2e_fail "clicks: $out"
    [ "$(grep -c ': ok$' <<<"$out")" = 6 ] || e2e_fail "six clicks: $out"
    [ "$(timeouts)" = 1 ] || e2e_fail "six clicks at once ran $(timeouts) synchronisations, want 1"
    echo "six clicks at once: $(timeouts) synchronisation in $((SECONDS - started)) s, six replies"
    # Six from a caller that leaves at once: at most the first runs, and Escape
    # comes through after that one.
    "$client" clicks "$dest" 1000 6 leave >/dev/null
    sleep 0.3
    e2e_key "$E2E_WID" Escape
    ends_within "$app" 6 "Escape after six clicks of a caller that left"
    ran=$(($(timeouts) - 1))
    [ "$ran" -le 1 ] || e2e_fail "a caller that left had $ran synchronisations run"
    echo "six clicks of a caller that left: $ran run"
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
  expect_error org.tarvesk.Velmora.Error.TextTooLong "$app" SetControlText 1009 "'$(printf '%04097d' 0)'"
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

velmora=$1 sandbox=$2 vclock=$3 fake_server=$4 client=$5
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

for case_name in ${VELMORA_BUS_CASES:-ahead silent open nobus stopped startstopped flood squat}; do
  clock_file=$tmp/$case_name.clock
  # Not below the run's own directory: the caller of another user opens the bus there.
  share=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bus.XXXXXX")
  chmod 0755 "$share"
  echo 0 >"$clock_file"
  foreign_failed=0
  "$sandbox" --net --preload "$vclock" --clock-file "$clock_file" -- \
    bash "$here/bus_e2e.sh" --inside "$case_name" "$velmora" "$fake_server" "$share" "$client" &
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
