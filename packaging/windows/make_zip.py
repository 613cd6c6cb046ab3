#!/usr/bin/env python3
"""A zip archive whose bytes depend only on its files' contents and names.

    make_zip.py OUT.zip EPOCH NAME=PATH...

Each PATH is stored deflated as NAME (a path inside the archive, / between
folders), in the order given, with the time EPOCH (seconds since 1970, UTC;
the zip format starts at 1980) and plain file permissions, so two runs on the
same files give the same archive.
"""
import os
import sys
import time
import zipfile


def main():
    if len(sys.argv) < 4 or not sys.argv[2].isdigit():
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    out, epoch = sys.argv[1], max(int(sys.argv[2]), 315532800)
    stamp = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(out + ".tmp", "w") as archive:
        for item in sys.argv[3:]:
            name, _, path = item.partition("=")
            if not name or not path:
                sys.exit(f"make_zip.py: {item}: not NAME=PATH")
            info = zipfile.ZipInfo(name, stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            info.create_system = 0  # MS-DOS: Windows' own tools read it so
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
