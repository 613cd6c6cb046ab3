#!/usr/bin/env bash
# velmora.exe as built: a 32-bit Windows executable for the GUI subsystem that
# needs only the system's DLLs, and carries the resource script's dialogs, string
# table, icon and version block.
#
# Usage: exe_check.sh VELMORA_EXE
set -euo pipefail
exe=$1
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-exe.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

i686-w64-mingw32-objdump -p "$exe" >"$tmp/headers"
grep -q 'file format pei-i386' "$tmp/headers" || fail "not a PE32 (i386) executable"
grep -Eq '^Subsystem[[:space:]]+00000002' "$tmp/headers" || fail "not for the GUI subsystem"
dlls=$(awk '/DLL Name:/ {print toupper($3)}' "$tmp/headers" | sort -u | tr '\n' ' ')
for dll in $dlls; do
  case $dll in
    ADVAPI32.DLL | COMCTL32.DLL | GDI32.DLL | KERNEL32.DLL | MSVCRT.DLL | USER32.DLL | VERSION.DLL | WSOCK32.DLL) ;;
    *) fail "imports $dll, which is not one of the system's" ;;
  esac
done

i686-w64-mingw32-windres -i "$exe" -O rc -o "$tmp/resources.rc"
for expected in '^LANGUAGE 4, 2' '^100 DIALOG 0, 0, 235, 55' '^102 DIALOGEX 0, 0, 90, 22' '^STRINGTABLE' \
  '^128 14 /\* RT_GROUP_ICON \*/' '^1 VERSIONINFO' 'FILEVERSION 1, ?0, ?0, ?2' 'VALUE "FileDescription", "Velmora MFC"' \
  'CAPTION "ORBIQUE"'; do
  grep -Eq "$expected" "$tmp/resources.rc" || fail "no resource line matching $expected"
done
echo "velmora.exe: PE32, GUI, imports $dlls; dialogs 100 and 102, strings, icon 128, version block"
