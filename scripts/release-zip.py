#!/usr/bin/env python3
"""Writes a zip whose bytes depend only on the files put in it.

    release-zip.py OUT.zip NAME=FILE [NAME=FILE ...]

Entries come in the order given, each with the time of SOURCE_DATE_EPOCH (in UTC, as
zip times carry no zone), the permissions rw-r--r--, and deflate at level 9.
"""

import os
import sys
import time
import zipfile

# A zip entry's time is an MS-DOS time: from 1980 on, in steps of two seconds.
DOS_EPOCH = 315532800


def entry_time():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is None or not epoch.isdigit():
        sys.exit("release-zip.py: SOURCE_DATE_EPOCH must be set to a time in seconds")
    return time.gmtime(max(int(epoch), DOS_EPOCH))[:6]


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__.strip())
    target, pairs = argv[1], argv[2:]
    when = entry_time()
    partial = target + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for pair in pairs:
            name, sep, path = pair.partition("=")
            if not sep or not name or not path:
                sys.exit("release-zip.py: expected NAME=FILE, got %r" % pair)
            info = zipfile.ZipInfo(name, when)
            info.create_system = 3  # Unix, so that the bits below read as permissions
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as source:
                archive.writestr(info, source.read(), compresslevel=9)
    os.replace(partial, target)


if __name__ == "__main__":
    main(sys.argv)
