#!/usr/bin/env bash
# No right from a file, on the real program: a copy carrying the file right
# cap_sys_time+p (as the package of version 1.0.0.1 installed it), started by a
# user who is not root, with the user's own code loaded into it the way GTK
# loads it from the environment. Inside the clock guard with a system bus of its
# own (the real systemd-timedated and polkitd, the package's rule), one case a row:
#   gtk_module   user "other", GTK_MODULES naming a hostile module
#   pixbuf       user "other", GDK_PIXBUF_MODULE_FILE naming a loaders cache whose
#                ICO loader (the one the window's icon needs) is the hostile module
#     the module's constructor finds no right to raise (permitted and effective
#     empty, capset refused); the program says it dropped the file's right
#   member       user "member" (group velmora), no module: Enter synchronises
#                against the server 2.5 s ahead, through timedated (the file's
#                right dropped), and the virtual clock moves by 2.5 s
#   ambient      user "other", started with the right ambient (a plain copy): Enter
#                steps the clock directly, as a kiosk account's service would,
#                by 2.5 s, though polkit would refuse "other"
#
# Usage: file_right_e2e.sh VELMORA SANDBOX VCLOCK_LIB FAKE_SNTP_SERVER SNTP_PROBE HOSTILE_MODULE RULE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
readonly kDropped="velmora: this program does not use a right from a file (a file capability) and has dropped it; it sets the clock through the system's authorization instead (systemd-timedated, polkit)"

if [ "${1:-}" = --inside ]; then
  velmora=$2 fake_server=$3 probe=$4 module=$5
  . "$here/xvfb.sh"
  shared=${VELMORA_SANDBOX_SHARED:-/run/velmora/shared}
  failed=0
  fail_case() {
    echo "FAIL: $name: $*" >&2
    failed=1
  }

  e2e_background "$(e2e_tmpdir)/server.out" "$fake_server" --port 123 --offset 2.5 --max-seconds 100
  e2e_wait_sntp "$probe" 123 "the fake server"
  e2e_start_xvfb 1280x800x24

  # Everything the other users run or write, in the folder open to all.
  cp "$velmora" "$shared/velmora-file-right"
  setcap cap_sys_time+p "$shared/velmora-file-right" || e2e_fail "setcap on a copy failed"
  cp "$velmora" "$shared/velmora"
  cp "$module" "$shared/libhostile.so"
  chmod 0755 "$shared/velmora-file-right" "$shared/velmora" "$shared/libhostile.so"
  cat >"$shared/loaders.cache" <<EOF
"$shared/libhostile.so"
"ico" 4 "gdk-pixbuf" "ICO" "LGPL"
"image/x-icon" ""
"ico" ""
"  \001   " "zz znz" 100

EOF

  for name in gtk_module pixbuf member ambient; do
    report=$shared/$name.report
    err=$shared/$name.err
    rm -f "$report"
    case $name in
      gtk_module) user=other program=$shared/velmora-file-right extra=(GTK_MODULES="$shared/libhostile.so") ;;
      pixbuf) user=other program=$shared/velmora-file-right extra=(GDK_PIXBUF_MODULE_FILE="$shared/loaders.cache") ;;
      member) user=member program=$shared/velmora-file-right extra=() ;;
      ambient) user=other program=$shared/velmora extra=() ;;
    esac
    as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --)
    if [ "$name" = ambient ]; then
      # Root hands the user the right itself: kept across the change of user,
      # then inheritable and ambient, as AmbientCapabilities= does.
      as_user=(capsh --keep=1 --user="$user" --caps="cap_sys_time+pi" --addamb=cap_sys_time --)
      command=("${as_user[@]}" -c 'exec env "$@"' env HOME=/nonexistent HOSTILE_REPORT="$report" "$program")
    else
      command=("${as_user[@]}" env HOME=/nonexistent HOSTILE_REPORT="$report" "${extra[@]}" "$program")
    fi
    moved_before=$(e2e_clock_ns)
    e2e_start_app "$err" "${command[@]}"
    main=$E2E_WID
    if [ "$name" = gtk_module ] || [ "$name" = pixbuf ]; then
      deadline=$((SECONDS + 10))
      until [ -s "$report" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
      if [ -s "$report" ]; then
        line=$(head -n1 "$report")
        echo "$name: the module's constructor: $line"
        [[ $line =~ ^prm=00000000\ capset=1\ eff=00000000\ settime=-$ ]] ||
          fail_case "the module found a right: $line (want prm=00000000 capset=1 (EPERM) eff=00000000 settime=-)"
      else
        fail_case "the module did not run"
      fi
    else
      e2e_key "$main" Return
      e2e_wait_clock_moves "$moved_before" 10
      e2e_moved "$name" $(($(e2e_clock_ns) - moved_before)) 2500 20 || failed=1
    fi
    e2e_key "$main" Escape
    e2e_wait_exit "$E2E_PID" 15 || fail_case "Escape did not end the program"
    # A file-right start is not dumpable, so a sanitized build cannot read its own
    # environment: ASAN_OPTIONS=detect_leaks=0 does not reach it, and LeakSanitizer
    # reports the toolkit's caches at exit with status 1. Accepted in that form only.
    leaks_only=0
    if [ "${E2E_STATUS:-1}" = 1 ] && [ "$program" != "$shared/velmora" ] &&
      grep -q "ERROR: LeakSanitizer: detected memory leaks" "$err" &&
      ! grep -qE "ERROR: AddressSanitizer|runtime error" "$err"; then
      leaks_only=1
    fi
    [ "${E2E_STATUS:-1}" -eq 0 ] || [ "$leaks_only" = 1 ] ||
      { cat "$err" >&2; fail_case "exit status ${E2E_STATUS:-?}, want 0"; }
    dropped=$(grep -cxF "$kDropped" "$err" || true)
    want=1
    [ "$name" = ambient ] && want=0
    [ "$dropped" = "$want" ] || { cat "$err" >&2; fail_case "$dropped lines about the file's right, want $want"; }
    if grep -q "Failed in call to set the system time" "$err"; then
      cat "$err" >&2
      fail_case "setting the clock failed"
    fi
  done
  exit "$failed"
fi

velmora=$1 sandbox=$2 vclock=$3 fake_server=$4 probe=$5 module=$6 rule=$7
. "$here/lib.sh"
dir=$(e2e_tmpdir)/bus
e2e_system_bus_dir "$dir"
cp "$rule" "$dir/share-rules.d/50-velmora.rules"
echo 0 >"$dir/clock"
status=0
"$sandbox" --net --system-bus "$dir" --preload "$vclock" --clock-file "$dir/clock" -- \
  bash "$here/file_right_e2e.sh" --inside "$velmora" "$fake_server" "$probe" "$module" || status=$?
if [ "$status" != 0 ]; then
  sed 's/^/    /' "$dir/daemons.log" >&2 || true
  echo "FAIL: the run inside the guard failed ($status)" >&2
  exit 1
fi
echo PASS
