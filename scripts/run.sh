#!/usr/bin/env bash
# Builds Velmora (release) and starts it. Set-up installs only what building and
# running need (scripts/setup.sh --run).
#
# The window should not run as root: root holds every right, not only the one to
# set the clock. Started through sudo, the script does the set-up as root and then
# builds and runs the program as the user who called sudo. Started as root without
# sudo, it warns and goes on.
set -euo pipefail
# This script's own path, for running it again as the user: $0 may be relative
# to the folder it was started from, which the cd below leaves.
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/.."

if [ -z "${VELMORA_SETUP_DONE:-}" ]; then
  scripts/setup.sh --run
fi

if [ "$(id -u)" -eq 0 ]; then
  if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] && command -v sudo >/dev/null 2>&1; then
    echo "run.sh: set-up done as root; building and running Velmora as $SUDO_USER, not as root" >&2
    keep=(VELMORA_SETUP_DONE=1)
    for name in DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS TZ; do
      [ -n "${!name:-}" ] && keep+=("$name=${!name}")
    done
    exec sudo -u "$SUDO_USER" -H -- env "${keep[@]}" "$self" "$@"
  fi
  cat >&2 <<'WARN'
run.sh: warning: Velmora is about to run as root. Its window then holds every right
run.sh: of root, not only the right to set the clock. Run it as yourself instead: it
run.sh: then asks the system to set the clock (systemd-timedated and polkit; README,
run.sh: "Who may set the clock").
WARN
fi

echo "run.sh: building Velmora (release) in build/release" >&2
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build build/release -j"${VELMORA_JOBS:-$(nproc)}" --target velmora
echo "run.sh: starting build/release/src/velmora" >&2
exec build/release/src/velmora "$@"
