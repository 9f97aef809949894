#!/usr/bin/env python3
"""Writes the package managers' manifests of a release, from the templates in
scripts/package-managers/:

    package-manifests.py OUT_FOLDER VERSION REPOSITORY SHA256SUMS

    OUT_FOLDER/winget/manifests/n/Nuvrel/Nuvrel/VERSION/  the four files of winget's
        community repository (version, default locale en-US, locale he-IL, installer)
    OUT_FOLDER/scoop/bucket/nuvrel.json                    the manifest of a Scoop bucket

REPOSITORY is the GitHub owner/name that publishes the release; SHA256SUMS the release's,
which gives the zip's hash. The release date is SOURCE_DATE_EPOCH's day in UTC, so the
same release gives the same bytes in any time zone. The winget files keep the templates'
line ends (LF); nuvrel.json gets CRLF, as Scoop's buckets keep their manifests.
"""

import json
import os
import re
import sys
import time

TEMPLATES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "package-managers")
PACKAGE_IDENTIFIER = "Nuvrel.Nuvrel"
WINGET_FILES = ["Nuvrel.Nuvrel.yaml", "Nuvrel.Nuvrel.installer.yaml",
                "Nuvrel.Nuvrel.locale.en-US.yaml", "Nuvrel.Nuvrel.locale.he-IL.yaml"]
# What goes into the manifests as it stands: nothing that YAML, JSON or a URL would read
# as anything but itself.
REPOSITORY = re.compile(r"^[A-Za-z0-9](?:[A-Za-z0-9-]{0,37}[A-Za-z0-9])?/[A-Za-z0-9._-]{1,100}$")
VERSION = re.compile(r"^[0-9]+\.[0-9]+\.[0-9]+$")


def fail(message):
    sys.exit("package-manifests.py: " + message)


def winget_folder(identifier, version):
    """The community repository's folder of a version: the identifier's first letter in
    lower case, then each of its parts."""
    return os.path.join("manifests", identifier[0].lower(), *identifier.split("."), version)


def zip_sha256(sums_path, zip_name):
    with open(sums_path, encoding="ascii") as f:
        for line in f:
            found = re.match(r"^([0-9a-f]{64})  (\S+)$", line.rstrip("\n"))
            if found and found.group(2) == zip_name:
                return found.group(1)
    fail("%s has no line for %s" % (sums_path, zip_name))


def fill(template, values):
    with open(os.path.join(TEMPLATES, template), encoding="utf-8") as f:
        text = f.read()
    for name, value in values.items():
        text = text.replace("@%s@" % name, value)
    left = re.findall(r"@NUVREL_[A-Z0-9_]*@", text)
    if left:
        fail("%s: placeholders left: %s" % (template, ", ".join(sorted(set(left)))))
    return text


def write(path, text, line_end):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.replace("\r\n", "\n").replace("\n", line_end).encode("utf-8"))


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__.strip())
    out, version, repository, sums = argv[1:]
    if not VERSION.fullmatch(version):
        fail("not a version: %r" % version)
    if not REPOSITORY.fullmatch(repository) or repository.split("/")[1] in (".", ".."):
        fail("not a GitHub repository's owner/name: %r" % repository)
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        fail("SOURCE_DATE_EPOCH must be set to a time in seconds")
    values = {
        "NUVREL_VERSION": version,
        "NUVREL_REPOSITORY": repository,
        "NUVREL_ZIP_SHA256": zip_sha256(sums, "nuvrel-%s-win64.zip" % version),
        "NUVREL_RELEASE_DATE": time.strftime("%Y-%m-%d", time.gmtime(int(epoch))),
    }

    winget = os.path.join(out, "winget", winget_folder(PACKAGE_IDENTIFIER, version))
    for name in WINGET_FILES:
        write(os.path.join(winget, name), fill("winget/%s.in" % name, values), "\n")

    scoop = fill("scoop/nuvrel.json.in", values)
    try:
        json.loads(scoop)
    except ValueError as error:
        fail("scoop/nuvrel.json.in does not make JSON: %s" % error)
    write(os.path.join(out, "scoop", "bucket", "nuvrel.json"), scoop, "\r\n")


if __name__ == "__main__":
    main(sys.argv)
