#!/usr/bin/env python3
"""The application manifest of a PE executable, read back from its resources.

    pe_manifest.py EXE            checks the manifest (resource 1 of type 24)
    pe_manifest.py --console EXE  checks a console program's manifest
    pe_manifest.py --dump EXE     writes its bytes to standard output

The check: the manifest is language neutral, well-formed XML that asks for the highest available
execution level without UI access, depends on Common Controls 6, is per-monitor
(v2) DPI-aware with dpiAware true as the fallback, lists Windows 7, 8, 8.1 and
10/11 as supported, and names the version the version block has. A console
program's (velmora-sync) runs as its caller (asInvoker, without UI access) and
needs neither Common Controls nor DPI settings; the rest holds alike. Prints one
line on success; exits 1 with the reason otherwise.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_VERSION = 16
RT_MANIFEST = 24
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WS2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WS2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def fail(why):
    print(f"FAIL: {why}", file=sys.stderr)
    sys.exit(1)


class Pe:
    """The sections and the resource tree of a PE file (the layout Microsoft's
    PE format documentation gives)."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            fail("not an MZ executable")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            fail("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.resources_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((rva, max(vsize, raw_size), raw))
        if self.resources_rva == 0:
            fail("no resources")

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        fail(f"address {rva:#x} is in no section")

    def _entries(self, directory):
        at = self.offset(self.resources_rva) + directory
        named, numbered = struct.unpack_from("<HH", self.data, at + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
            yield name, target

    def resource(self, type_, id_, language=None):
        """The bytes of resource id_ of type type_ in the first language there, or
        in `language`; None when there is none."""
        for name, target in self._entries(0):
            if name != type_ or not target & 0x80000000:
                continue
            for name2, target2 in self._entries(target & 0x7FFFFFFF):
                if name2 != id_ or not target2 & 0x80000000:
                    continue
                for lang, leaf in self._entries(target2 & 0x7FFFFFFF):
                    if language is not None and lang != language:
                        continue
                    at = self.offset(self.resources_rva) + leaf
                    rva, size = struct.unpack_from("<II", self.data, at)
                    start = self.offset(rva)
                    return self.data[start:start + size]
        return None


def file_version(pe):
    block = pe.resource(RT_VERSION, 1)
    if block is None:
        fail("no version block")
    at = block.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        fail("the version block has no fixed file information")
    ms, ls = struct.unpack_from("<II", block, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def one(parent, path, what):
    found = parent.findall(path)
    if len(found) != 1:
        fail(f"the manifest has {len(found)} {what}, not one")
    return found[0]


def check(pe, manifest, console=False):
    try:
        root = ET.fromstring(manifest)
    except ET.ParseError as e:
        fail(f"the manifest is not well-formed XML: {e}")
    if root.tag != ASM1 + "assembly" or root.get("manifestVersion") != "1.0":
        fail(f"the manifest's root is {root.tag}, not an assembly of manifest version 1.0")

    identity = one(root, ASM1 + "assemblyIdentity", "identities of its own")
    version = file_version(pe)
    if identity.get("version") != version or identity.get("processorArchitecture") != "x86":
        fail(f"the manifest names version {identity.get('version')} for {identity.get('processorArchitecture')}, "
             f"the version block {version} (x86)")

    level = one(root, f"{ASM3}trustInfo/{ASM3}security/{ASM3}requestedPrivileges/{ASM3}requestedExecutionLevel",
                "requested execution levels")
    wanted = "asInvoker" if console else "highestAvailable"
    if level.get("level") != wanted or level.get("uiAccess", "false") != "false":
        fail(f"execution level {level.get('level')}, UI access {level.get('uiAccess')}; want {wanted}")

    systems = {s.get("Id", "").lower() for s in root.findall(f"{COMPAT}compatibility/{COMPAT}application/{COMPAT}supportedOS")}
    if systems != set(SUPPORTED_OS):
        fail(f"supported systems {sorted(systems)}, not Windows 7 to 11 {sorted(SUPPORTED_OS)}")
    if console:
        return version, []

    controls = [a for a in root.findall(f"{ASM1}dependency/{ASM1}dependentAssembly/{ASM1}assemblyIdentity")
                if a.get("name") == "Microsoft.Windows.Common-Controls"]
    if len(controls) != 1 or controls[0].get("version") != "6.0.0.0" or \
            controls[0].get("publicKeyToken") != "6595b64144ccf1df" or controls[0].get("type") != "win32":
        fail("no dependency on Common Controls 6.0.0.0")

    settings = one(root, f"{ASM3}application/{ASM3}windowsSettings", "window settings")
    aware = one(settings, WS2005 + "dpiAware", "dpiAware settings")
    awareness = one(settings, WS2016 + "dpiAwareness", "dpiAwareness settings")
    modes = [m.strip().lower() for m in (awareness.text or "").split(",")]
    if (aware.text or "").strip().lower() != "true" or modes[:1] != ["permonitorv2"]:
        fail(f"dpiAware {aware.text!r}, dpiAwareness {awareness.text!r}: not PerMonitorV2 with dpiAware true")
    return version, modes


def main():
    dump = len(sys.argv) == 3 and sys.argv[1] == "--dump"
    console = len(sys.argv) == 3 and sys.argv[1] == "--console"
    if len(sys.argv) != (3 if dump or console else 2):
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    with open(sys.argv[-1], "rb") as f:
        pe = Pe(f.read())
    manifest = pe.resource(RT_MANIFEST, 1, language=0)
    if manifest is None:
        fail("no language-neutral manifest (resource 1 of type 24, language 0)")
    if dump:
        sys.stdout.buffer.write(manifest)
        return
    version, modes = check(pe, manifest, console)
    if console:
        print(f"manifest: version {version}, asInvoker, supported {', '.join(SUPPORTED_OS.values())}")
        return
    print(f"manifest: version {version}, highestAvailable, Common Controls 6, dpiAwareness {', '.join(modes)}"
          f" with dpiAware true, supported {', '.join(SUPPORTED_OS.values())}")


if __name__ == "__main__":
    main()
