#!/usr/bin/env bash
# The zip for Windows: a folder Velmora holding the release velmora.exe and
# velmora-sync.exe, byte for byte, and the licence with Windows line ends,
# nothing else; built twice from the same files it is the same archive.
#
# Usage: zip_check.sh ZIP VELMORA_EXE VELMORA_SYNC_EXE LICENSE
set -euo pipefail
zip=$1 exe=$2 sync_exe=$3 licence=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-zip.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
unzip -Z1 "$zip" >"$tmp/names" || fail "$zip is not a zip archive"
[ "$(tr '\n' ' ' <"$tmp/names")" = "Velmora/velmora.exe Velmora/velmora-sync.exe Velmora/LICENSE.txt " ] ||
  fail "the zip holds $(tr '\n' ' ' <"$tmp/names"), not Velmora/velmora.exe, velmora-sync.exe and LICENSE.txt"
unzip -q "$zip" -d "$tmp/out"
cmp "$tmp/out/Velmora/velmora.exe" "$exe" || fail "the zip's velmora.exe is not the release build"
cmp "$tmp/out/Velmora/velmora-sync.exe" "$sync_exe" || fail "the zip's velmora-sync.exe is not the release build"
sed 's/$/\r/' "$licence" | cmp - "$tmp/out/Velmora/LICENSE.txt" || fail "LICENSE.txt is not the licence with CRLF line ends"
epoch=$(python3 -c 'import calendar, sys, zipfile; print(calendar.timegm(zipfile.ZipFile(sys.argv[1]).infolist()[0].date_time + (0, 0, 0)))' "$zip")
python3 "$here/../../packaging/windows/make_zip.py" "$tmp/again.zip" "$epoch" \
  Velmora/velmora.exe="$exe" Velmora/velmora-sync.exe="$sync_exe" Velmora/LICENSE.txt="$tmp/out/Velmora/LICENSE.txt"
cmp -s "$zip" "$tmp/again.zip" || fail "the same files give another archive"
echo "$(basename "$zip"): $(stat -c %s "$zip") bytes, velmora.exe, velmora-sync.exe and LICENSE.txt; the same archive when made again"
