#!/usr/bin/env bash
# velmora.exe as built for release: a 32-bit Windows executable for the GUI
# subsystem of Windows 7 (6.1) and later, without debug sections, with a fixed
# time stamp (SOURCE_DATE_EPOCH, or 0 without it), importing only the system's
# DLLs, exactly those docs/windows.md lists, and no window-message filter
# function; it carries the resource script's
# dialogs, string table, icon, version block and manifest (tests/wine/pe_manifest.py
# reads the manifest back from the PE and checks it).
#
# Usage: exe_check.sh VELMORA_EXE WINDOWS_MD
set -euo pipefail
exe=$1 doc=$2
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-exe.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

i686-w64-mingw32-objdump -p "$exe" >"$tmp/headers"
grep -q 'file format pei-i386' "$tmp/headers" || fail "not a PE32 (i386) executable"
grep -Eq '^Subsystem[[:space:]]+00000002' "$tmp/headers" || fail "not for the GUI subsystem"
header() { awk -v k="$1" '$1 == k {print $2}' "$tmp/headers"; }
os="$(header MajorOSystemVersion).$(header MinorOSystemVersion)"
subsystem="$(header MajorSubsystemVersion).$(header MinorSubsystemVersion)"
[ "$os" = 6.1 ] && [ "$subsystem" = 6.1 ] || fail "OS version $os, subsystem version $subsystem: not 6.1 (Windows 7)"

sections=$(i686-w64-mingw32-objdump -h "$exe" | awk '$1 ~ /^[0-9]+$/ {print $2}' | tr '\n' ' ')
case " $sections" in *" .debug"* | *" /"[0-9]*) fail "debug sections in a release build: $sections" ;; esac
stamp=$(od -An -tu4 -j $(($(od -An -tu4 -j 60 -N 4 "$exe") + 8)) -N 4 "$exe" | tr -d ' ')
[ "$stamp" = "${SOURCE_DATE_EPOCH:-0}" ] || fail "PE time stamp $stamp, not ${SOURCE_DATE_EPOCH:-0} (SOURCE_DATE_EPOCH or 0)"

dlls=$(awk '/DLL Name:/ {print tolower($3)}' "$tmp/headers" | sort -u | tr '\n' ' ')
# docs/windows.md's table of imports: one row per DLL, the name in backticks first.
documented=$(sed -n 's/^| `\([A-Za-z0-9_]*\.[dD][lL][lL]\)` |.*/\1/p' "$doc" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
[ -n "$documented" ] || fail "$doc has no table of imported DLLs"
[ "$dlls" = "$documented" ] || fail "velmora.exe imports $dlls; $doc lists $documented"
# No window-message filter: elevated, the window takes messages above WM_USER
# only from programs of its own integrity level, and must stay so (neither
# imported nor looked up by name).
! grep -aq 'ChangeWindowMessageFilter' "$exe" || fail "velmora.exe names a window-message filter function"
for dll in $dlls; do
  case $dll in
    advapi32.dll | comctl32.dll | gdi32.dll | kernel32.dll | msvcrt.dll | user32.dll | version.dll | wsock32.dll) ;;
    *) fail "imports $dll, which is not one of the system's" ;;
  esac
done

i686-w64-mingw32-windres -i "$exe" -O rc -o "$tmp/resources.rc"
for expected in '^LANGUAGE 4, 2' '^100 DIALOG 0, 0, 235, 55' '^102 DIALOGEX 0, 0, 90, 22' '^STRINGTABLE' \
  '^128 14 /\* RT_GROUP_ICON \*/' '^1 VERSIONINFO' 'FILEVERSION 1, ?0, ?0, ?1' 'VALUE "FileDescription", "Velmora MFC"' \
  'CAPTION "ORBIQUE"' '^1 24 /\* RT_MANIFEST \*/'; do
  grep -Eq "$expected" "$tmp/resources.rc" || fail "no resource line matching $expected"
done
"$here/pe_manifest.py" "$exe" || fail "the manifest"
"$here/pe_manifest.py" --dump "$exe" | cmp -s - "$here/../../resources/Velmora.exe.manifest" ||
  fail "the embedded manifest is not resources/Velmora.exe.manifest"
echo "velmora.exe: PE32, GUI, Windows $os, sections $sections, time stamp $stamp, imports $dlls;" \
  "dialogs 100 and 102, strings, icon 128, version block, manifest"
