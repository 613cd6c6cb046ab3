#!/usr/bin/env bash
# The installer under Wine, inside the clock guard, on a private X server, in a
# fresh prefix. Each step lists the prefix's files and its registry (HKLM and
# HKCU\Software) before and after:
#   - msiexec /i /qn installs velmora.exe and velmora-sync.exe (the release
#     builds, byte for byte) and LICENSE.txt into C:\Program Files\Velmora, the Start-menu shortcut for all
#     users, and the Add/Remove Programs entry (name, version, publisher, an icon
#     that is there); the program started from the shortcut shows ORBIQUE, and
#     Escape ends it with 0;
#   - the same package installed again changes no file and no registry value;
#   - msiexec /x /qn removes every file, folder, shortcut and registry key the
#     install made: the prefix lists as it did before;
#   - later versions (the same package with another version and product code,
#     the same upgrade code) replace this one: first a.b.c.(d+1), later only in
#     the fourth field, which Windows Installer does not compare, then
#     a.b.(c+1).0; one entry each time, of the new version; this version then
#     refuses to install over the last, changing nothing, and removing that
#     leaves nothing.
#
# Usage: msi_wine.sh SANDBOX VCLOCK_LIB MSI MSI_SOURCE_DIR VELMORA_EXE VELMORA_SYNC_EXE
# (MSI_SOURCE_DIR: the folder wixl built MSI in, Velmora.wxs and its files.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  msi=$2 source=$3 exe=$4 sync_exe=$5
  . "$here/../e2e/xvfb.sh"
  . "$here/wine.sh"
  tmp=$(e2e_tmpdir)
  seconds() { awk -v ns=$(($(date +%s%N) - $1)) 'BEGIN { printf "%.2f", ns / 1e9 }'; }

  e2e_start_xvfb 1280x800x24
  wine_prefix "$tmp/prefix"
  wineserver -p 60
  drive=$WINEPREFIX/drive_c
  version=$(sed -n 's/.*<Product .*Version="\([0-9.]*\)".*/\1/p' "$source/Velmora.wxs")
  [ -n "$version" ] || e2e_fail "no version in the package's source"
  uninstall='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall'

  # What the prefix holds: every folder, every file (by its digest when it was
  # written after the prefix was made, otherwise by its size and time of change), and
  # every registry key and value of HKLM\Software and HKCU\Software. Left out:
  # the temporary folders, which Wine and msiexec write on every run.
  touch "$tmp/prefix-made"
  snapshot() {
    local out=$1 root
    local skip=(\( -path ./windows/temp -o -path './users/*/Temp' -o -path './users/*/AppData/Local/Temp'
      -o -path ./snapshot.reg \) -prune -o)
    (cd "$drive" &&
      find . "${skip[@]}" -type d -printf 'dir %p\n' &&
      find . "${skip[@]}" -type f ! -cnewer "$tmp/prefix-made" -printf 'file %p %s %T@\n' &&
      find . "${skip[@]}" -type f -cnewer "$tmp/prefix-made" -print0 | xargs -0r sha256sum |
      sed 's/^\([0-9a-f]*\)  \(.*\)$/file \2 \1/') | LC_ALL=C sort >"$out.files"
    : >"$out.registry"
    for root in 'HKEY_LOCAL_MACHINE\Software' 'HKEY_CURRENT_USER\Software'; do
      wine_run 60 "$out.regedit.log" regedit /E 'C:\snapshot.reg' "$root" || e2e_fail "regedit could not export $root"
      iconv -f UTF-16LE -t UTF-8 "$drive/snapshot.reg" | tr -d '\r' | sed '1s/^\xEF\xBB\xBF//' |
        awk '/^\[/ {key=$0; print key; next} NF && key != "" {print key " " $0}' >>"$out.registry"
      rm -f "$drive/snapshot.reg"
    done
    # The machine's own bookkeeping that moves whatever is installed: the
    # random seed, performance counters, the time zone's dynamic data, and the
    # system parameters Wine keeps while a program with windows runs.
    grep -Ev '\\(RNG|Perflib|DynDaylightDisabled|TimeZoneInformation|Temporary System Parameters)(\\|])' "$out.registry" |
      LC_ALL=C sort -u >"$out.registry.sorted"
    mv "$out.registry.sorted" "$out.registry"
  }
  # What changed from snapshot A to B, as "+ line" and "- line".
  changes() {
    { LC_ALL=C comm -13 "$1.files" "$2.files" | sed 's/^/+ /'
      LC_ALL=C comm -23 "$1.files" "$2.files" | sed 's/^/- /'
      LC_ALL=C comm -13 "$1.registry" "$2.registry" | sed 's/^/+ /'
      LC_ALL=C comm -23 "$1.registry" "$2.registry" | sed 's/^/- /'; } || true
  }
  # After a removal the prefix must list as before the install, but for
  # Windows Installer's own store, which the first install of any package
  # makes and which every Windows has: the folder C:\Windows\Installer and the
  # empty keys that hold the products, features, components and upgrade codes.
  left_over() {  # left_over BEFORE AFTER WHAT
    local store='^\+ \[HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer|Microsoft\\Windows\\CurrentVersion\\Installer)'
    changes "$1" "$2" | grep -Ev -e '^\+ dir \./windows/Installer$' \
      -e "$store(\\\\(Features|Products|UpgradeCodes|UserData(\\\\S-1-5-18(\\\\(Components|Products))?)?))?\]\$" \
      >"$tmp/left.txt" || true
    [ ! -s "$tmp/left.txt" ] || { cat "$tmp/left.txt" >&2; e2e_fail "$3 left the prefix otherwise than before the install"; }
  }
  msiexec() {  # msiexec LOG ARGS...: the status of msiexec
    local log=$1
    shift
    local status=0
    wine_run 120 "$log.stderr" msiexec "$@" /l*v "$(winepath -w "$log")" || status=$?
    return "$status"
  }

  snapshot "$tmp/s0"

  # Install.
  start=$(date +%s%N)
  msiexec "$tmp/install.log" /i "$(winepath -w "$msi")" /qn || { tail -n 40 "$tmp/install.log" >&2; e2e_fail "msiexec /i failed"; }
  echo "msiexec /i: $(seconds "$start") s" >&2
  snapshot "$tmp/s1"
  changes "$tmp/s0" "$tmp/s1" >"$tmp/installed.txt"
  echo "the install made:" >&2
  grep -E '^\+ (dir|file) ' "$tmp/installed.txt" >&2 || true
  grep -E '^\+ \[' "$tmp/installed.txt" >&2 || true

  program="$drive/Program Files/Velmora"
  cmp "$program/velmora.exe" "$exe" || e2e_fail "the installed velmora.exe is not the release build"
  cmp "$program/velmora-sync.exe" "$sync_exe" || e2e_fail "the installed velmora-sync.exe is not the release build"
  sed 's/$/\r/' "$here/../../LICENSE" | cmp -s - "$program/LICENSE.txt" || e2e_fail "LICENSE.txt is not the licence"
  # Windows Installer documents ProgramMenuFolder as the all-users Start menu when
  # ALLUSERS is set, as it is here; Wine 8 gives the installing user's.
  shortcuts=$(sed -n 's|^+ file \./\(.*/Start Menu/Programs/Velmora\.lnk\) [0-9a-f]*$|\1|p' "$tmp/installed.txt")
  case $shortcuts in
    'ProgramData/Microsoft/Windows/Start Menu/Programs/Velmora.lnk' | \
      'users/'*'/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velmora.lnk') ;;
    *) e2e_fail "not one shortcut Velmora in a Start menu: ${shortcuts:-none}" ;;
  esac
  shortcut="$drive/$shortcuts"
  grep -Eq '^\+ (dir|file) ' "$tmp/installed.txt" || e2e_fail "the install changed no file"
  code=$(grep -o "^+ \[${uninstall//\\/\\\\}\\\\{[0-9A-F-]*}\]" "$tmp/installed.txt" | grep -o '{[0-9A-F-]*}' | sort -u)
  [ "$(echo "$code" | wc -w)" = 1 ] || e2e_fail "not one Add/Remove Programs entry: $code"
  entry() { grep -F "[$uninstall\\$code] \"$1\"=" "$tmp/s1.registry" | sed 's/^[^]]*] "[^"]*"=//' || true; }
  [ "$(entry DisplayName)" = '"Velmora"' ] || e2e_fail "the entry's name is $(entry DisplayName)"
  [ "$(entry DisplayVersion)" = "\"$version\"" ] || e2e_fail "the entry's version is $(entry DisplayVersion)"
  [ "$(entry Publisher)" = '"Tarvesk"' ] || e2e_fail "the entry's publisher is $(entry Publisher)"
  # The entry's icon (ARPPRODUCTICON): Windows Installer keeps it with the
  # product's registration, as ProductIcon, not as a value of the entry.
  icon=$(sed -n 's/^\[HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer\\Products\\[0-9A-F]*\] "ProductIcon"="\(.*\)"$/\1/p' "$tmp/s1.registry" |
    sed 's/\\\\/\\/g')
  [ -n "$icon" ] && cmp -s "$(winepath -u "$icon")" "$here/../../resources/Velmora.ico" ||
    e2e_fail "the product's icon (${icon:-none}) is not Velmora.ico"
  echo "Add/Remove Programs: $code Velmora $version, Tarvesk, icon $icon" >&2

  # The installed program, started as the Start menu does.
  start=$(date +%s%N)
  wine_spawn "$tmp/velmora.log" start /wait /unix "$shortcut"
  wid=$(e2e_wait_window ORBIQUE 30) || { cat "$tmp/velmora.log" >&2; e2e_fail "the shortcut did not show the window ORBIQUE"; }
  echo "window shown $(seconds "$start") s after the shortcut" >&2
  sleep 1
  e2e_shot "$wid" "$tmp/installed.png"
  e2e_nonblank "$tmp/installed.png" || e2e_fail "the installed program's window is blank"
  e2e_key "$wid" Escape
  e2e_wait_exit "$WINE_PID" 15 || e2e_fail "Escape did not end the installed program"
  WINE_PID=""
  [ "$E2E_STATUS" = 0 ] || e2e_fail "the installed program ended with $E2E_STATUS"

  # The same package again: nothing changes.
  snapshot "$tmp/s1b"
  start=$(date +%s%N)
  msiexec "$tmp/again.log" /i "$(winepath -w "$msi")" /qn || { tail -n 40 "$tmp/again.log" >&2; e2e_fail "the second msiexec /i failed"; }
  echo "msiexec /i again: $(seconds "$start") s" >&2
  snapshot "$tmp/s2"
  # Wine's msiexec runs the install again where Windows Installer would find
  # nothing to do: it writes the shortcut anew (a shortcut holds its target's
  # times, and the program has run since), the icon with the same bytes, and
  # changes its own list of where the package was found (the product's
  # SourceList: the same folder again, the last one used).
  [ -f "$shortcut" ] || e2e_fail "the second install removed the shortcut"
  changes "$tmp/s1b" "$tmp/s2" | grep -v -e '\\SourceList\(\\Net\)\?\] ' -e "^[-+] file \./$shortcuts " \
    >"$tmp/again.txt" || true
  [ ! -s "$tmp/again.txt" ] || { cat "$tmp/again.txt" >&2; e2e_fail "the second install of the same version changed the prefix"; }

  # Remove: everything the install made goes.
  start=$(date +%s%N)
  msiexec "$tmp/remove.log" /x "$(winepath -w "$msi")" /qn || { tail -n 40 "$tmp/remove.log" >&2; e2e_fail "msiexec /x failed"; }
  echo "msiexec /x: $(seconds "$start") s" >&2
  snapshot "$tmp/s3"
  left_over "$tmp/s0" "$tmp/s3" "msiexec /x"

  # Later versions: the same package with another version and product code
  # and the same upgrade code, as the next release would be.
  later_package() {  # later_package VERSION [exe]: prints the package's path
    local dir=$tmp/later-$1${2:+-exe}
    cp -r "$source" "$dir"
    # With "exe", its velmora.exe's version block says VERSION too (the fixed
    # part, which Windows Installer's file-versioning rules read).
    if [ "${2:-}" = exe ]; then
      python3 - "$dir/velmora.exe" "$1" <<'PY' || e2e_fail "could not give velmora.exe the version $1"
import struct, sys
path, version = sys.argv[1], [int(x) for x in sys.argv[2].split(".")]
data = bytearray(open(path, "rb").read())
at = data.index(struct.pack("<I", 0xFEEF04BD))
ms, ls = (version[0] << 16) | version[1], (version[2] << 16) | version[3]
data[at + 8:at + 24] = struct.pack("<IIII", ms, ls, ms, ls)
open(path, "wb").write(data)
PY
    fi
    local code
    code=$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')
    sed -i "s/Version=\"${version//./\\.}\"/Version=\"$1\"/; s/Minimum=\"${version//./\\.}\"/Minimum=\"$1\"/
      s/<Product Id=\"[^\"]*\"/<Product Id=\"$code\"/" "$dir/Velmora.wxs"
    grep -q "Version=\"$1\"" "$dir/Velmora.wxs" || e2e_fail "the source of version $1 was not made"
    (cd "$dir" && wixl --arch x86 -o later.msi Velmora.wxs) || e2e_fail "wixl could not build version $1"
    echo "$dir/later.msi"
  }
  only_entry() {  # only_entry SNAPSHOT CODE VERSION
    local entries
    entries=$(grep -o "^\[${uninstall//\\/\\\\}\\\\{[0-9A-F-]*}\]" "$1.registry" | grep -o '{[0-9A-F-]*}' | sort -u | tr '\n' ' ')
    [ "$entries" = "{$2} " ] || e2e_fail "the Add/Remove Programs entries are $entries, not {$2} ($3) alone"
    grep -qF "[$uninstall\\{$2}] \"DisplayVersion\"=\"$3\"" "$1.registry" || e2e_fail "the entry does not show $3"
    [ -f "$program/velmora.exe" ] && [ -f "$shortcut" ] || e2e_fail "$3 is installed without velmora.exe or its shortcut"
  }
  IFS=. read -r major minor build revision <<<"$version"
  fourth_version=$major.$minor.$build.$((revision + 1)) third_version=$major.$minor.$((build + 1)).0
  # An earlier package of this program that called itself a.b.c.(d+1), its exe's
  # version block saying so too (as the 1.0.0.2 package did): this package
  # replaces it, and velmora.exe is then this package's, although the one it
  # replaces has a higher version.
  earlier=$(later_package "$fourth_version" exe)
  earlier_code=$(sed -n 's/.*<Product Id="\([^"]*\)".*/\1/p' "$(dirname "$earlier")/Velmora.wxs")
  own_code=$(sed -n 's/.*<Product Id="\([^"]*\)".*/\1/p' "$source/Velmora.wxs")
  msiexec "$tmp/earlier.log" /i "$(winepath -w "$earlier")" /qn || { tail -n 40 "$tmp/earlier.log" >&2; e2e_fail "the earlier $fourth_version did not install"; }
  cmp -s "$program/velmora.exe" "$(dirname "$earlier")/velmora.exe" || e2e_fail "the earlier package installed another velmora.exe"
  msiexec "$tmp/first.log" /i "$(winepath -w "$msi")" /qn || { tail -n 40 "$tmp/first.log" >&2; e2e_fail "$version did not replace the earlier $fourth_version"; }
  snapshot "$tmp/s3b"
  only_entry "$tmp/s3b" "$own_code" "$version"
  cmp -s "$program/velmora.exe" "$exe" || e2e_fail "after replacing the earlier $fourth_version, velmora.exe is not this package's"
  echo "$version replaced an earlier $fourth_version (velmora.exe $fourth_version), its own velmora.exe installed" >&2
  # Only the fourth field later, which Windows Installer does not compare.
  fourth=$(later_package "$fourth_version")
  fourth_code=$(sed -n 's/.*<Product Id="\([^"]*\)".*/\1/p' "$(dirname "$fourth")/Velmora.wxs")
  start=$(date +%s%N)
  msiexec "$tmp/upgrade.log" /i "$(winepath -w "$fourth")" /qn || { tail -n 40 "$tmp/upgrade.log" >&2; e2e_fail "$fourth_version did not install"; }
  echo "msiexec /i of $fourth_version over $version: $(seconds "$start") s" >&2
  snapshot "$tmp/s4"
  only_entry "$tmp/s4" "$fourth_code" "$fourth_version"
  # A later third field over that, and then this version, an older one, refused.
  third=$(later_package "$third_version")
  third_code=$(sed -n 's/.*<Product Id="\([^"]*\)".*/\1/p' "$(dirname "$third")/Velmora.wxs")
  msiexec "$tmp/upgrade-2.log" /i "$(winepath -w "$third")" /qn || { tail -n 40 "$tmp/upgrade-2.log" >&2; e2e_fail "$third_version did not install"; }
  snapshot "$tmp/s5"
  only_entry "$tmp/s5" "$third_code" "$third_version"
  status=0
  msiexec "$tmp/downgrade.log" /i "$(winepath -w "$msi")" /qn || status=$?
  [ "$status" != 0 ] || e2e_fail "$version installed over $third_version"
  snapshot "$tmp/s6"
  changes "$tmp/s5" "$tmp/s6" | grep -v -e '\\SourceList\(\\Net\)\?\] ' >"$tmp/downgrade.txt" || true
  [ ! -s "$tmp/downgrade.txt" ] || { cat "$tmp/downgrade.txt" >&2; e2e_fail "the refused older version changed the prefix"; }
  # The launch condition on the later version found refused it (with /qn its
  # message goes nowhere; the log shows the version found).
  grep -q "VELMORA_LATER = {$third_code}" "$tmp/downgrade.log" ||
    e2e_fail "the refusal was not for the later version installed"
  echo "$fourth_version replaced $version, $third_version replaced $fourth_version, $version refused over it (status $status)" >&2
  msiexec "$tmp/remove-later.log" /x "$(winepath -w "$third")" /qn || e2e_fail "msiexec /x of $third_version failed"
  snapshot "$tmp/s7"
  left_over "$tmp/s0" "$tmp/s7" "msiexec /x of $third_version"
  exit 0
fi

sandbox=$1 vclock=$2 msi=$3 source=$4 exe=$5 sync_exe=$6
. "$here/wine.sh"
command -v wixl >/dev/null || e2e_skip "wixl is missing (scripts/setup.sh --test)"
wine_in_guard "$sandbox" "$vclock" "$here/msi_wine.sh" --inside "$(realpath "$msi")" "$(realpath "$source")" "$(realpath "$exe")" \
  "$(realpath "$sync_exe")"
