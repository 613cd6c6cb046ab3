#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: the tree holds exactly the program's
# files; the desktop entry, the metainfo and the manual page pass their validators
# (desktop-file-validate, appstreamcli validate and validate-tree --no-net, man
# without warnings in the C and a UTF-8 locale); the manual page names every trace
# line the program writes, word for word; the entry, the icons and the metainfo
# agree on one id; the icons have their sizes; and the installed program, started
# inside the clock guard, opens its window with the class the entry names.
#
# Usage: install_test.sh SOURCE_DIR BUILD_DIR APP_ID VERSION SANDBOX VCLOCK_LIB
set -euo pipefail
source=$1 build=$2 id=$3 version=$4 sandbox=$5 vclock=$6
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in desktop-file-validate appstreamcli man python3 xprop xdotool Xvfb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh --test installs it)"
done

prefix=$(mktemp -d "${TMPDIR:-/tmp}/velmora-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"

# --- The tree, exactly.
want=$(
  {
    echo bin/velmora
    echo bin/velmora-sync
    echo "share/applications/$id.desktop"
    for size in 16 32 48 64 128 256; do echo "share/icons/hicolor/${size}x$size/apps/$id.png"; done
    echo "share/icons/hicolor/scalable/apps/$id.svg"
    echo "share/metainfo/$id.metainfo.xml"
    echo share/man/man1/velmora.1.gz
    echo share/man/man1/velmora-sync.1.gz
    echo share/doc/velmora/copyright
    echo share/doc/velmora/changelog.Debian.gz
    echo share/doc/velmora/README.Debian
    echo share/polkit-1/rules.d/50-velmora.rules
  } | sort
)
have=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$have" = "$want" ] || { diff <(echo "$want") <(echo "$have") >&2 || true; fail "the installed tree differs (< wanted, > installed)"; }
[ -x "$prefix/bin/velmora" ] || fail "bin/velmora is not executable"
[ -x "$prefix/bin/velmora-sync" ] || fail "bin/velmora-sync is not executable"
echo "tree: $(echo "$have" | wc -l) files as wanted"

# --- Validators.
desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
man_page="$prefix/share/man/man1/velmora.1.gz"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $id.desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $id.metainfo.xml"
# The tree as a whole, as a distribution's /usr: the metainfo finds its desktop entry.
mkdir "$prefix.root"
ln -s "$prefix" "$prefix.root/usr"
status=0
appstreamcli validate-tree --no-net "$prefix.root" || status=$?
rm -rf "$prefix.root"
[ "$status" = 0 ] || fail "appstreamcli validate-tree rejects the installed tree"
sync_page="$prefix/share/man/man1/velmora-sync.1.gz"
for page in "$man_page" "$sync_page"; do
  for locale in C C.UTF-8; do
    warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man ($locale) warns on ${page##*/}: $warnings"
  done
done
# Wide enough that no trace line wraps (the longest, with its indent, is about 210).
text=$(LC_ALL=C.UTF-8 MANWIDTH=260 man -l "$man_page" 2>/dev/null)
sync_text=$(LC_ALL=C.UTF-8 MANWIDTH=260 man -l "$sync_page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION "KEYS AND THE SYSTEM MENU" "WHO MAY SET THE CLOCK" DIAGNOSTICS "EXIT STATUS"; do
  grep -qx "$section" <<<"$text" || fail "the manual page has no section $section"
done
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "WHO MAY SET THE CLOCK" DIAGNOSTICS "EXIT STATUS" EXAMPLES; do
  grep -qx "$section" <<<"$sync_text" || fail "velmora-sync(1) has no section $section"
done
echo "validators: desktop entry, metainfo and manual page pass"

# Every trace text of the program and of the layer's clock path, every line the
# program says itself ("velmora: ...", from the program and the GTK backend), and
# the layer's start-up messages, with their %d, %s and %f (also as %+.3f) standing
# for any word, is a line of the manual page.
MAN_TEXT=$text SYNC_TEXT=$sync_text python3 - "$source" <<'PY' || fail "a manual page lacks lines of its program"
import glob, os, re, sys
source = sys.argv[1]
page = [line.strip() for line in os.environ["MAN_TEXT"].splitlines()]
sync_page = [line.strip() for line in os.environ["SYNC_TEXT"].splitlines()]
texts = []
# The command line's refusals, whose first %s is the program's name.
command_line = open(source + "/src/CommandLine.cpp", encoding="utf-8").read()
refusals = re.findall(r'"%s: ((?:[^"\\]|\\.)*)"', command_line)
assert len(refusals) >= 4, refusals
texts += ["velmora: " + text for text in refusals]
# velmora-sync's own lines, in its page.
sync_texts = ["velmora-sync: " + text for text in refusals]
for path in [source + "/src/VelmoraSync.cpp", source + "/platform/console/main.cpp"]:
    for literals in re.findall(r'((?:"(?:[^"\\]|\\.)*"\s*)+)', open(path, encoding="utf-8").read()):
        text = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', literals))
        if text.startswith("velmora-sync: "):
            sync_texts.append(text)
assert len(sync_texts) >= 9, sync_texts
# The program's traces, and those the layer adds when the system refuses a step.
for path in glob.glob(source + "/src/*.cpp") + [source + "/platform/src/time_service.cpp"]:
    # A text may be split into adjacent literals, which the compiler joins.
    for literals in re.findall(r'TRACE\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)', open(path, encoding="utf-8").read()):
        texts.append("".join(re.findall(r'"((?:[^"\\]|\\.)*)"', literals)))
for path in glob.glob(source + "/src/*.cpp") + glob.glob(source + "/platform/backends/gtk/*.cpp"):
    texts += re.findall(r'"(velmora: (?:[^"\\]|\\.)*)"', open(path, encoding="utf-8").read())
# The lines the layer writes at start, before the program runs.
start = open(source + "/platform/src/linux_capabilities.cpp", encoding="utf-8").read()
for literals in re.findall(r'char \w+\[\] =\s*((?:"(?:[^"\\]|\\.)*"\s*)+)', start):
    text = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', literals))
    if text.startswith("velmora: "):
        texts.append(text)
assert len(texts) >= 18, texts
missing = []
for name, lines, wanted in (("velmora(1)", page, texts), ("velmora-sync(1)", sync_page, sync_texts)):
    for text in wanted:
        text = text.replace("\\n", "").strip()
        pattern = "^" + r"\S+".join(re.escape(part) for part in re.split(r"%[-+]?(?:\.\d+)?[sdf]", text)) + "$"
        if not any(re.match(pattern, line) for line in lines):
            missing.append(name + ": " + text)
for text in missing:
    print("not in the manual page " + text, file=sys.stderr)
sys.exit(1 if missing else 0)
PY
echo "manual page: every trace line of the program is listed"

# --- One id, one version, one class.
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Icon)" = "$id" ] || fail "Icon=$(entry Icon), want $id"
[ "$(entry Exec)" = velmora ] || fail "Exec=$(entry Exec), want velmora (bin/velmora)"
# In Chinese, in the program's own words: its name and its module label.
[ "$(entry 'Name\[zh_CN\]')" = "Velmora 网络对时" ] || fail "Name[zh_CN]=$(entry 'Name\[zh_CN\]')"
[ "$(entry 'Comment\[zh_CN\]')" = "ORBIQUE网络对时模块" ] || fail "Comment[zh_CN]=$(entry 'Comment\[zh_CN\]')"
python3 - "$metainfo" "$id" "$version" <<'PY' || fail "the metainfo does not match the entry"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
path, app_id, version = sys.argv[1:]
assert root.findtext("id") == app_id, root.findtext("id")
assert root.find("launchable").text == app_id + ".desktop"
assert root.find("provides/binary").text == "velmora"
assert [r.get("version") for r in root.iter("release")][0] == version
assert root.findtext("project_license") == "MIT"
lang = "{http://www.w3.org/XML/1998/namespace}lang"
zh = {e.tag: e.text for e in root if e.get(lang) == "zh-CN"}
assert zh == {"name": "Velmora 网络对时", "summary": "ORBIQUE网络对时模块"}, zh
PY

# --- The icons: PNG of their sizes with an alpha channel, and an SVG.
python3 - "$prefix/share/icons/hicolor" "$id" <<'PY' || fail "an icon is not what its folder says"
import struct, sys, xml.etree.ElementTree as ET
base, app_id = sys.argv[1:]
for size in (16, 32, 48, 64, 128, 256):
    data = open("%s/%dx%d/apps/%s.png" % (base, size, size, app_id), "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", size
    width, height, depth, kind = struct.unpack(">IIBB", data[16:26])
    assert (width, height, depth, kind) == (size, size, 8, 6), (size, width, height, depth, kind)
svg = ET.parse("%s/scalable/apps/%s.svg" % (base, app_id)).getroot()
assert svg.tag == "{http://www.w3.org/2000/svg}svg" and svg.get("viewBox"), svg.tag
PY
echo "icons: PNG 16 to 256 and the SVG"

# --- The installed program opens its window with the class the entry names.
bash "$here/start_installed.sh" "$prefix/bin/velmora" "$sandbox" "$vclock" "$(entry StartupWMClass)"
echo PASS
