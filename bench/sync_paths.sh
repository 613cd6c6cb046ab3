#!/usr/bin/env bash
# A synchronisation's time on each path, in one run: the direct path (root, the
# right raised for the one call) beside the system's authorization (a member of
# the group velmora: systemd-timedated asked on the system bus, polkit deciding
# by the package's rule). Both inside the tests' clock guard with a system bus of
# its own (sandbox.sh --system-bus: the real timedated and polkitd, the virtual
# clock), against the tests' SNTP server on loopback 0.5 s ahead; each round
# steps the virtual clock, never this machine's. Needs root (the guard writes
# the namespace's identity maps).
#
#   sync_paths.sh SYNC_PATHS FAKE_SNTP_SERVER SANDBOX VCLOCK_LIB [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)

if [ "${1:-}" = --inside ]; then
  sync_paths=$2 server=$3 rounds=$4
  "$server" --port 123 --offset 0.5 --max-seconds 120 >/dev/null 2>&1 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true' EXIT
  sleep 0.3
  echo "direct (root):               $("$sync_paths" "$rounds" 123)"
  # The member at the machine: in a local, active login session, as the rule asks.
  . "$repo/tests/e2e/lib.sh"
  e2e_login_session c1 member local
  e2e_in_session c1
  echo "timedated (member, no prompt): $("${E2E_SESSION[@]}" setpriv --reuid=member --regid=member --init-groups -- \
    env HOME=/nonexistent "$sync_paths" "$rounds" 123)"
  exit 0
fi

sync_paths=$1 server=$2 sandbox=$3 vclock=$4 rounds=${5:-50}
. "$repo/tests/e2e/lib.sh"
dir=$(e2e_tmpdir)/bus
e2e_system_bus_dir "$dir"
cp "$repo/packaging/velmora.rules" "$dir/share-rules.d/50-velmora.rules"
echo 0 >"$dir/clock"
"$sandbox" --net --system-bus "$dir" --preload "$vclock" --clock-file "$dir/clock" -- \
  bash "$here/sync_paths.sh" --inside "$(realpath "$sync_paths")" "$(realpath "$server")" "$rounds"
