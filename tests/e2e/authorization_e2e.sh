#!/usr/bin/env bash
# Who may set the clock, on the real program: each row runs it as one of the
# namespace's users inside the clock guard with a system bus of the test's own
# (sandbox.sh --system-bus: the machine's systemd-timedated with the virtual clock
# and polkitd, the package's polkit rule), under a private X server, with the fake
# time server on 127.0.0.1:123. The user's own session bus carries the window's
# controls: 1000 clicked over it synchronises, 1005 and 1003 are read back. The
# virtual clock's step log shows every step, whoever made it.
#
#   member        a member of velmora in a local, active login session (the person
#                 at the machine; lib.sh: e2e_login_session): one step of +2.5 s
#                 (within 20 ms, and within 5 ms of the offset the exchange measured),
#                 labels written
#   member_none   a member outside any session (as from cron or ssh without a seat):
#                 the group's rule does not apply, the default asks for a password
#                 and no agent can: no step, the two lines
#   nonmember     another user in a local session, no rule and no agent: no step, no
#                 synchronised time in 1003 (1005 shows the exchange's offset), and the
#                 two lines (the layer's reason, then "Failed in call to set the system
#                 time")
#   refused       another user whom a rule refuses: the same, with the refusal's line
#   ntp           a member while the machine's time service runs (a stand-in service
#                 manager reports the NTP unit): no step, the line naming timedatectl
#   no_timedated  a member, and no timedated on the bus: no step, the line that only
#                 root or a launch holding the right sets the clock on such a system
#   undo          a member, the clock at 00:00:01 and the server an hour behind: the
#                 step moves the local date back, so the date check undoes it through
#                 the same path: two steps, -3600 s and back, net within 50 ms
#   slow          a member whose authorization takes 3 s (a rule that waits): the click
#                 takes those 3 s and the clock still lands on target: the measured
#                 offset within 5 ms
#   file_gtk_modules, file_pixbuf
#                 another user starts a copy carrying the file right (setcap
#                 cap_sys_time+p) with a hostile module named in GTK_MODULES, or as the
#                 loader of every image format in a gdk-pixbuf loaders cache
#                 (GDK_PIXBUF_MODULE_FILE): the module is loaded and finds no right to
#                 raise (none permitted, capset refused); the program says it dropped
#                 the file's right and asks timedated, which refuses: no step
#   ambient       another user, no timedated on the bus, started with the right ambient
#                 (setpriv --ambient-caps): the direct path still steps +2.5 s
#   fake_lie, fake_skew, fake_silent, fake_noisy
#                 a member, and in timedated's place a stand-in (fake_timedated.c) that
#                 answers success and sets nothing; steps the clock +60 s itself before
#                 the relative step, as another program's step during a long
#                 authorization would be added; never answers; or answers an error
#                 whose text is 1 MB with terminal control sequences. The clock is read
#                 back after the set: the first two fail with the line that says where
#                 the clock reads (no synchronised time in 1003); the silent one fails
#                 after the layer's 30 s with its line; the noisy one's line is bounded
#                 and shows the control characters as \xNN, none of them raw
#
# Usage: authorization_e2e.sh VELMORA SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER SNTP_PROBE
#                             SYSTEMD_STANDIN FAKE_TIMEDATED HOSTILE_MODULE RULE [ROW...]
#   RULE   the package's polkit rule (packaging/velmora.rules, or the installed one)
#   ROW    the rows to run (default: all)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
path=/org/tarvesk/Velmora/MainWindow
iface=org.tarvesk.Velmora.Window1

# The lines of the trace, by the names the rows below give them.
declare -A LINE=(
  [L_FAILED]="Failed in call to set the system time"
  [L_DENIED]="The system did not authorize this user to set the clock (org.freedesktop.DBus.Error.AccessDenied)"
  [L_NO_AGENT]="The system asks for authorization to set the clock, and nothing in this session can ask the user for it (org.freedesktop.DBus.Error.InteractiveAuthorizationRequired)"
  [L_NTP]="The machine's own time service keeps the clock, so the system takes no manual step (org.freedesktop.timedate1.AutomaticTimeSyncEnabled); \`timedatectl set-ntp false\` hands the clock to Velmora"
  [L_NONE]="on such a system only root, or a launch that holds the right CAP_SYS_TIME, sets the clock"
  [L_LANDED]="the set counts as failed and the clock stays where it reads"
  [L_TIMEOUT]="No answer in time from systemd-timedated or the system's authorization (org.freedesktop.DBus.Error.NoReply: no answer from systemd-timedated within 30 s)"
  [L_NOISY]='systemd-timedated did not set the clock (org.example.Velmora.Test.Noisy: \x1b]0;owned\x07\x1b[2J\x1b[31mred\x0ddone xxx'
  [L_FILE]="velmora: this program does not use a right from a file (a file capability) and has dropped it; it sets the clock through the system's authorization instead (systemd-timedated, polkit)"
)

# name | user | session (local: active on seat0; -: none) | launch |
#   bus (timedated, ntp, none, fake:MODE for the stand-in timedated) |
#   rule in /etc | server offset | start |
#   steps in ms (each within 20 ms, and 5 ms of the measured offset; "undo": -3600000 and back;
#   "skew": +60000 and +2500) | labels | lines (;-separated)
rows=(
  "member|member|local|plain|timedated|-|2.5|-|2500|written|-"
  "member_none|member|-|plain|timedated|-|2.5|-|-|offset|L_NO_AGENT;L_FAILED"
  "nonmember|other|local|plain|timedated|-|2.5|-|-|offset|L_NO_AGENT;L_FAILED"
  "refused|other|local|plain|timedated|refuse|2.5|-|-|offset|L_DENIED;L_FAILED"
  "ntp|member|local|plain|ntp|-|2.5|-|-|offset|L_NTP;L_FAILED"
  "no_timedated|member|local|plain|none|-|2.5|-|-|offset|L_NONE;L_FAILED"
  "undo|member|local|plain|timedated|-|-3600|2027-01-02 00:00:01|undo|-|-"
  "slow|member|local|plain|timedated|slow|2.5|-|2500|written|-"
  "file_gtk_modules|other|-|file_gtk_modules|timedated|-|2.5|-|-|offset|L_FILE;L_NO_AGENT;L_FAILED"
  "file_pixbuf|other|-|file_pixbuf|timedated|-|2.5|-|-|offset|L_FILE;L_NO_AGENT;L_FAILED"
  "ambient|other|-|ambient|none|-|2.5|-|2500|written|-"
  "fake_lie|member|local|plain|fake:lie|-|2.5|-|-|offset|L_LANDED;L_FAILED"
  "fake_skew|member|local|plain|fake:skew|-|2.5|-|skew|offset|L_LANDED;L_FAILED"
  "fake_silent|member|local|plain|fake:silent|-|2.5|-|-|offset|L_TIMEOUT;L_FAILED"
  "fake_noisy|member|local|plain|fake:noisy|-|2.5|-|-|offset|L_NOISY;L_FAILED"
)

if [ "${1:-}" = --inside ]; then
  # Inside the guard, as root of the namespace: $2 user, $3 launch, $4 velmora,
  # $5 fake server, $6 probe, $7 offset, $8 start, $9 hostile module, ${10} results,
  # ${11} session.
  user=$2 launch=$3 velmora=$4 fake_server=$5 probe=$6 offset=$7 start=$8 module=$9 out=${10} session=${11}
  . "$here/xvfb.sh"
  tmp=$(e2e_tmpdir)
  shared=${VELMORA_SANDBOX_SHARED:?not inside the guard with a system bus}
  export TZ=UTC
  mkdir -p "$shared/home"
  chown "$user:$user" "$shared/home"
  as_user=(setpriv --reuid="$user" --regid="$user" --init-groups -- env HOME="$shared/home")

  e2e_start_xvfb 1024x768x24
  e2e_background "$tmp/server.out" "$fake_server" --port 123 --offset "$offset" --max-seconds 90
  e2e_wait_sntp "$probe" 123 "the fake server"
  # The user's own session bus, for the window's controls.
  e2e_background "$tmp/session.out" "${as_user[@]}" dbus-daemon --session --nofork \
    --address="unix:path=$shared/session" --print-address=1
  deadline=$((SECONDS + 10))
  until grep -qs "^unix:" "$tmp/session.out"; do
    [ $SECONDS -lt $deadline ] || { cat "$tmp/session.out" >&2; e2e_fail "the session bus did not start"; }
    sleep 0.05
  done
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$shared/session

  # The program where the namespace's users reach it (the checkout may sit in a
  # folder only root may enter, as /root is).
  cp "$velmora" "$shared/velmora"
  command=("${as_user[@]}" "$shared/velmora")
  case $launch in
    file_*)
      cp "$velmora" "$shared/velmora-file-right"
      setcap cap_sys_time+p "$shared/velmora-file-right" || e2e_fail "setcap on a copy failed"
      cp "$module" "$shared/libhostile.so"
      chmod 0755 "$shared/libhostile.so"
      hostile=(VELMORA_HOSTILE_REPORT="$shared/report")
      if [ "$launch" = file_gtk_modules ]; then
        hostile+=(GTK_MODULES="$shared/libhostile.so")
      else
        # Every loader of the machine's cache replaced by the module.
        cache=$(find /usr/lib -path '*gdk-pixbuf-2.0/*/loaders.cache' | head -n1)
        [ -n "$cache" ] || e2e_fail "no gdk-pixbuf loaders cache on this machine"
        sed -E "s|^\"/[^\"]*/loaders/[^\"]*\"|\"$shared/libhostile.so\"|" "$cache" >"$shared/loaders.cache"
        hostile+=(GDK_PIXBUF_MODULE_FILE="$shared/loaders.cache")
      fi
      command=("${as_user[@]}" "${hostile[@]}" "$shared/velmora-file-right")
      ;;
    ambient)
      command=(setpriv --reuid="$user" --regid="$user" --init-groups --inh-caps=+sys_time
        --ambient-caps=+sys_time -- env HOME="$shared/home" "$shared/velmora")
      ;;
  esac

  call() {  # call METHOD ARGS...: as the user, on the window
    local method=$1
    shift
    "${as_user[@]}" gdbus call --session --timeout 60 --dest "org.tarvesk.Velmora.instance$app" \
      --object-path "$path" --method "$iface.$method" -- "$@" 2>&1
  }
  text() {
    local reply
    reply=$(call GetControlText "$1") || e2e_fail "GetControlText $1: $reply"
    sed -E "s/^\('(.*)',\)$/\1/" <<<"$reply"
  }
  real() { env -u LD_PRELOAD date +%s.%N; }  # the real clock, which nothing steps

  if [ "$session" != - ]; then
    e2e_login_session c1 "$user" "$session"
    e2e_in_session c1
    command=("${E2E_SESSION[@]}" "${command[@]}")
  fi
  e2e_start_app "$tmp/app.err" "${command[@]}"
  app=$E2E_PID
  "${as_user[@]}" gdbus wait --session --timeout 20 "org.tarvesk.Velmora.instance$app" ||
    e2e_fail "the window's name did not appear on the user's session bus"
  reply=$(call SetControlText 1009 "'127.0.0.1'") || e2e_fail "SetControlText 1009: $reply"
  # The clock reads the start at its first read after this write.
  [ "$start" = - ] || echo "@$(date -u -d "$start" +%s.%N)" >"$VELMORA_VCLOCK_FILE"
  clicked=$(real)
  reply=$(call ClickButton 1000) || e2e_fail "ClickButton 1000: $reply"
  answered=$(real)
  offset_label=$(text 1005)
  synced_label=$(text 1003)
  reply=$(call ClickButton 1006) || e2e_fail "ClickButton 1006: $reply"
  e2e_wait_exit "$app" 15 || e2e_fail "1006 did not end the program"
  {
    echo "status $E2E_STATUS"
    echo "click $(awk -v a="$clicked" -v b="$answered" 'BEGIN {printf "%.3f", b - a}')"
    echo "1005 $offset_label"
    echo "1003 $synced_label"
  } >"$out"
  cp "$tmp/app.err" "$out.err"
  [ ! -f "$shared/report" ] || cp "$shared/report" "$out.report"
  exit 0
fi

velmora=$1 sandbox=$2 vclock=$3 fake_server=$4 probe=$5 standin=$6 fake_timedated=$7 module=$8 rule=$9
shift 9
. "$here/lib.sh"
tmp=$(e2e_tmpdir)
failed=0
wanted=("$@")

row_failed() {
  echo "FAIL: $name: $*" >&2
  failed=1
}

for row in "${rows[@]}"; do
  IFS='|' read -r name user session launch bus etc_rule offset start steps_want labels lines <<<"$row"
  if [ ${#wanted[@]} -gt 0 ] && [[ " ${wanted[*]} " != *" $name "* ]]; then continue; fi
  dir=$tmp/$name
  e2e_system_bus_dir "$dir"
  e2e_system_bus_rules "$dir" "$rule" "$etc_rule"
  bus_options=()
  case $bus in
    ntp) bus_options=(--ntp-units velmora-test-ntp.service) ;;
    none | fake:*) bus_options=(--no-timedated) ;;
  esac
  echo 0 >"$dir/clock"
  : >"$dir/steps"
  inside=(bash "$here/authorization_e2e.sh" --inside "$user" "$launch" "$velmora" "$fake_server" "$probe"
    "$offset" "$start" "$module" "$dir/result" "$session")
  if [ "$bus" = ntp ] || [[ $bus == fake:* ]]; then
    # The stand-in service manager, or the stand-in timedated, runs beside the
    # program, on the same bus.
    helper=("$standin")
    [ "$bus" = ntp ] || helper=("$fake_timedated" "${bus#fake:}")
    inside=(bash -c 'out=$1; shift; helper=(); while [ "$1" != -- ]; do helper+=("$1"); shift; done; shift
      "${helper[@]}" >"$out" 2>&1 & standin=$!; trap "kill $standin" EXIT
      for _ in $(seq 100); do grep -q "^ready$" "$out" && break; sleep 0.05; done
      "$@"' standin "$dir/standin.out" "${helper[@]}" -- "${inside[@]}")
  fi
  status=0
  VELMORA_VCLOCK_LOG=$dir/steps "$sandbox" --net --system-bus "$dir" "${bus_options[@]}" \
    --preload "$vclock" --clock-file "$dir/clock" -- "${inside[@]}" || status=$?
  if [ "$status" != 0 ] || [ ! -f "$dir/result" ]; then
    sed 's/^/    /' "$dir/daemons.log" >&2 || true
    row_failed "the run inside the guard failed ($status)"
    continue
  fi
  errors=$(cat "$dir/result.err")

  # The steps, as the virtual clock logged them (timedated's or the program's own).
  steps=()
  refused=""
  while read -r what _ delta; do
    case $what in
      step) steps+=("$((delta / 1000000))") ;;
      refused) refused+=" $delta" ;;
    esac
  done <"$dir/steps"
  [ -z "$refused" ] || row_failed "a step was refused by the virtual clock:$refused"
  seen="${steps[*]:-none}"
  case $steps_want in
    -) [ ${#steps[@]} = 0 ] || row_failed "the clock was stepped: $seen ms" ;;
    skew)
      # The stand-in's own +60 s, then the relative step added to that.
      if [ ${#steps[@]} != 2 ]; then
        row_failed "steps $seen ms, want two (+60000 by another, then +2500)"
      else
        first=$((steps[0] - 60000)) second=$((steps[1] - 2500))
        [ "${first#-}" -le 20 ] && [ "${second#-}" -le 20 ] || row_failed "steps $seen ms, want 60000 and 2500"
      fi
      ;;
    undo)
      if [ ${#steps[@]} != 2 ]; then
        row_failed "steps $seen ms, want two (-3600000 and its undo)"
      else
        first=$((steps[0] + 3600000)) net=$((steps[0] + steps[1]))
        [ "${first#-}" -le 20 ] || row_failed "the first step moved by ${steps[0]} ms, want -3600000"
        [ "${net#-}" -le 50 ] || row_failed "the undo left the clock $net ms off"
      fi
      ;;
    *)
      if [ ${#steps[@]} != 1 ]; then
        row_failed "steps $seen ms, want one of $steps_want"
      else
        # The step is the offset the exchange measured (label 1005), however long
        # the authorization took; that offset is the server's within half the
        # round trip, which a loaded machine stretches to several milliseconds.
        measured=$(sed -nE 's/^1005 (-?[0-9]+)\.[0-9]{3} ms.*/\1/p' "$dir/result")
        off=$((steps[0] - steps_want))
        [ "${off#-}" -le 20 ] || row_failed "the step moved the clock by ${steps[0]} ms, want $steps_want within 20"
        if [ -z "$measured" ]; then
          row_failed "no measured offset in 1005 to compare the step with"
        else
          off=$((steps[0] - measured))
          [ "${off#-}" -le 5 ] || row_failed "the step moved the clock by ${steps[0]} ms, the exchange measured $measured ms: want it within 5"
        fi
      fi
      ;;
  esac

  exit_status=$(sed -n 's/^status //p' "$dir/result")
  # A sanitized build started with a file right reads no ASAN_OPTIONS (secure
  # mode), so its leak check of the toolkit's caches at exit stays on.
  if [[ $launch == file_* ]] && [ "$exit_status" = 1 ] && grep -q "LeakSanitizer: detected memory leaks" <<<"$errors"; then
    exit_status="0 (and the sanitizer's leak report)"
  fi
  [[ $exit_status == 0* ]] || row_failed "the program ended with $exit_status"
  offset_label=$(sed -n 's/^1005 //p' "$dir/result")
  synced_label=$(sed -n 's/^1003 //p' "$dir/result")
  case $labels in
    written)
      [[ $offset_label =~ ^-?[0-9]+\.[0-9]{3}\ ms\\n$ ]] || row_failed "1005 reads '$offset_label'"
      [[ $synced_label =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2},\ [0-9:]{8}\.[0-9]{3}\\n$ ]] || row_failed "1003 reads '$synced_label'"
      ;;
    offset)  # the exchange's offset, and no synchronised time: the clock was not set
      [[ $offset_label =~ ^-?[0-9]+\.[0-9]{3}\ ms\\n$ ]] || row_failed "1005 reads '$offset_label'"
      [ -z "$synced_label" ] || row_failed "1003 reads '$synced_label' after a failed step"
      ;;
  esac

  # The trace: the lines wanted, in that order, and no failure line where none is wanted.
  if [ "$lines" = - ]; then
    ! grep -qF "${LINE[L_FAILED]}" <<<"$errors" || row_failed "the trace says the clock was not set: $errors"
  else
    rest=$errors
    IFS=';' read -ra wanted_lines <<<"$lines"
    for line in "${wanted_lines[@]}"; do
      text=${LINE[$line]}
      if ! grep -qF -- "$text" <<<"$rest"; then
        row_failed "the trace lacks, in its place, '$text'; it reads: $errors"
        break
      fi
      rest=$(grep -F -A1000 -- "$text" <<<"$rest" | tail -n +2)
    done
  fi

  if [[ $launch == file_* ]]; then
    report=$(cat "$dir/result.report" 2>/dev/null || true)
    if [ -z "$report" ]; then
      row_failed "the hostile module was never loaded"
    else
      while read -r _ _ _ permitted effective raise; do
        permitted=${permitted#permitted=} effective=${effective#effective=} raise=${raise#raise=}
        [ $(((0x$permitted >> 25) & 1)) = 0 ] && [ $(((0x$effective >> 25) & 1)) = 0 ] ||
          row_failed "the module found the right: $report"
        [ "$raise" != ok ] || row_failed "the module raised the right: $report"
      done <<<"$report"
    fi
  fi

  click=$(sed -n 's/^click //p' "$dir/result")
  if [ "$name" = slow ]; then
    awk -v s="$click" 'BEGIN {exit !(s >= 3)}' || row_failed "the click came back after $click s, before the rule's 3 s"
  fi
  if [ "$name" = fake_silent ]; then
    awk -v s="$click" 'BEGIN {exit !(s >= 30 && s < 45)}' || row_failed "the click came back after $click s, want the layer's 30 s"
  fi
  # Whatever the bus said, no control character but the line break reaches the terminal.
  if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' <<<"$errors"; then
    row_failed "a control character reached standard error: $(LC_ALL=C grep -o $'.\{0,20\}[\x01-\x08\x0b-\x1f\x7f]' <<<"$errors" | head -n1 | od -c | head -n2)"
  fi
  # A text from the bus shows bounded. (A sanitized build started with a file right
  # adds its leak report, which is long.)
  [[ $launch == file_* ]] || [ ${#errors} -lt 20000 ] || row_failed "standard error holds ${#errors} bytes"
  
  echo "$name: $user ($launch, session: $session): steps ${seen} ms; click ${click} s; 1005 '${offset_label}'"
  grep -E "authoriz|time service|such a system|right from a file|Failed in call|After the set|did not set" <<<"$errors" |
    cut -c1-300 | sed 's/^/    /' || true
  [ ! -f "$dir/result.report" ] || sed 's/^/    module: /' "$dir/result.report"
done
[ "$failed" = 0 ] && echo PASS
exit "$failed"
