#!/usr/bin/env python3
"""Builds a Windows Installer package with wixl as a function of its sources:
two builds of the same files give the same bytes.

    reproducible_msi.py EPOCH NAMESPACE PACKAGE WIXL ARGS...

Runs WIXL ARGS... (which writes PACKAGE) in the current folder, where the files
it packs lie, and makes what wixl takes from the moment it runs follow the
sources instead:
  - the files' times, which the cabinet keeps: EPOCH (SOURCE_DATE_EPOCH), but
    not before 1980-01-01, where the cabinet's clock starts, and in UTC;
  - the summary's times (created, last saved, last printed): EPOCH;
  - the package code (the summary's revision number), new at each run: a
    name-based UUID in NAMESPACE (the upgrade code) of the package's own
    SHA-256 with the code left out, so another content is another package and
    the same content the same one, as Windows Installer requires.
"""
import hashlib
import os
import struct
import subprocess
import sys
import uuid

import olefile

STREAM = "\x05SummaryInformation"
VT_LPSTR, VT_FILETIME = 30, 64
PID_REVNUMBER = 9
TIMES = {11, 12, 13}  # PID_LASTPRINTED, PID_CREATE_DTM, PID_LASTSAVE_DTM
BLANK = "{00000000-0000-0000-0000-000000000000}"


def properties(data):
    """(pid, type, offset of the value) of each property of each section."""
    (sections,) = struct.unpack_from("<I", data, 24)
    for s in range(sections):
        (section,) = struct.unpack_from("<I", data, 28 + 20 * s + 16)
        _, count = struct.unpack_from("<II", data, section)
        for p in range(count):
            pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * p)
            (kind,) = struct.unpack_from("<I", data, section + offset)
            yield pid, kind, section + offset + 4


def rewrite(package, epoch, code):
    ole = olefile.OleFileIO(package, write_mode=True)
    data = bytearray(ole.openstream(STREAM).read())
    found = set()
    for pid, kind, at in properties(data):
        if pid in TIMES and kind == VT_FILETIME:
            struct.pack_into("<Q", data, at, (epoch + 11644473600) * 10_000_000)
            found.add("time")
        elif pid == PID_REVNUMBER and kind == VT_LPSTR:
            (size,) = struct.unpack_from("<I", data, at)
            text = code.encode("ascii") + b"\0"
            if size != len(text):
                sys.exit(f"reproducible_msi.py: the package code of {package} is {size} bytes, not a GUID's")
            data[at + 4:at + 4 + size] = text
            found.add("code")
    if found != {"time", "code"}:
        sys.exit(f"reproducible_msi.py: {package}'s summary lacks its {({'time', 'code'} - found).pop()}")
    ole.write_stream(STREAM, bytes(data))  # the same size: in place
    ole.close()


def main():
    epoch, namespace, package, command = int(sys.argv[1]), uuid.UUID(sys.argv[2]), sys.argv[3], sys.argv[4:]
    epoch = max(epoch, 315532800)
    for name in os.listdir("."):
        if os.path.isfile(name):
            os.utime(name, (epoch, epoch))
    subprocess.run(command, check=True, env=dict(os.environ, TZ="UTC"))
    rewrite(package, epoch, BLANK)
    with open(package, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    rewrite(package, epoch, "{" + str(uuid.uuid5(namespace, digest)).upper() + "}")


if __name__ == "__main__":
    main()
