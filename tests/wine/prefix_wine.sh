#!/usr/bin/env bash
# The Wine prefix of a test run, made once (inside the clock guard, as every Wine
# process is) for the Wine tests to copy (wine.sh's wine_prefix): a fresh one in
# DIR each run, so no run reuses what an earlier one left.
#
# Usage: prefix_wine.sh SANDBOX VCLOCK_LIB DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  dir=$2
  . "$here/wine.sh"
  wine_new_prefix "$dir.new"
  wine_stop
  mv "$dir.new" "$dir"
  echo "prefix made in ${WINE_PREFIX_SECONDS} s: $dir"
  exit 0
fi

sandbox=$1 vclock=$2 dir=$3
. "$here/wine.sh"
rm -rf "$dir" "$dir.new" "$dir.new.boot.log" "$dir.new.fonts.reg"
wine_in_guard "$sandbox" "$vclock" "$here/prefix_wine.sh" --inside "$dir"
