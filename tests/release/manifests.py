#!/usr/bin/env python3
"""Checks the package managers' manifests that scripts/release.sh writes in
dist/package-managers/, offline: the fields Nuvrel uses, against the rules that winget's
manifest schema 1.10.0 and Scoop's app manifests document, and against the release
itself (the zip's name, entries and SHA-256, the project's version and licence, the
version resource of nuvrel.exe, the repository of scripts/repository.txt).

    python3 tests/release/manifests.py DIST

checks a made dist/ and then shows that each check fails on a manifest made wrong on
purpose (the release check, tests/release/run.py, does the same on its releases).

YAML is read with PyYAML's BaseLoader, which keeps every scalar a string, as winget reads
them: its default loader would turn a ReleaseDate into a date and an all-digit version
into a number. A key given twice is refused, as winget refuses it.
"""

import datetime
import hashlib
import json
import os
import re
import sys

import yaml

WINGET = "package-managers/winget/"
SCOOP = "package-managers/scoop/bucket/nuvrel.json"
IDENTIFIER = "Nuvrel.Nuvrel"
MANIFEST_VERSION = "1.10.0"
SCHEMA_HEADER = "# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.1.10.0.schema.json"
DEFAULT_LOCALE = "en-US"
OTHER_LOCALE = "he-IL"
TAGS = ["hebrew", "keyboard-layout", "tray", "clipboard"]
# What the installation notes must tell, in both languages: how to start Nuvrel at
# sign-in, and the tray menu's item that ends it.
NOTES_MUST_NAME = ["shell:startup", "יציאה"]
HEBREW_LETTER = re.compile("[\u05d0-\u05ea]")

# winget's schema 1.10.0: the fields of each kind of manifest.
LOCALE_FIELDS = {
    "PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PublisherUrl",
    "PublisherSupportUrl", "PrivacyUrl", "Author", "PackageName", "PackageUrl", "License",
    "LicenseUrl", "Copyright", "CopyrightUrl", "ShortDescription", "Description", "Tags",
    "Agreements", "ReleaseNotes", "ReleaseNotesUrl", "PurchaseUrl", "InstallationNotes",
    "Documentations", "Icons", "ManifestType", "ManifestVersion"}
INSTALLER_COMMON_FIELDS = {
    "InstallerLocale", "Platform", "MinimumOSVersion", "InstallerType", "NestedInstallerType",
    "NestedInstallerFiles", "Scope", "InstallModes", "InstallerSwitches",
    "InstallerSuccessCodes", "ExpectedReturnCodes", "UpgradeBehavior", "Commands", "Protocols",
    "FileExtensions", "Dependencies", "PackageFamilyName", "ProductCode", "Capabilities",
    "RestrictedCapabilities", "Markets", "InstallerAbortsTerminal", "ReleaseDate",
    "InstallLocationRequired", "RequireExplicitUpgrade", "DisplayInstallWarnings",
    "UnsupportedOSArchitectures", "UnsupportedArguments", "AppsAndFeaturesEntries",
    "ElevationRequirement", "InstallationMetadata", "DownloadCommandProhibited",
    "RepairBehavior", "ArchiveBinariesDependOnPath", "Authentication"}
FIELDS = {
    "version": {"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                "ManifestVersion"},
    "defaultLocale": LOCALE_FIELDS | {"Moniker"},
    "locale": LOCALE_FIELDS,
    "installer": INSTALLER_COMMON_FIELDS | {"PackageIdentifier", "PackageVersion", "Channel",
                                            "Installers", "ManifestType", "ManifestVersion"},
}
INSTALLER_ENTRY_FIELDS = INSTALLER_COMMON_FIELDS | {"Architecture", "InstallerUrl",
                                                    "InstallerSha256", "SignatureSha256",
                                                    "Channel"}
# The zip holds one program that needs no DLL of its own, installed for whoever runs
# winget, with no licence to accept.
FORBIDDEN = {"ArchiveBinariesDependOnPath": "the zip's nuvrel.exe needs no DLL of its own",
             "Scope": "winget picks the scope of a portable program itself",
             "Agreements": "Nuvrel asks no agreement"}
# The schema's patterns and lengths for the fields Nuvrel uses.
IDENTIFIER_PATTERN = re.compile(r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$')
VERSION_PATTERN = re.compile(r'^[^\\/:*?"<>|\x01-\x1f]{1,128}$')
LOCALE_PATTERN = re.compile(r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$")
URL_PATTERN = re.compile(r"^https://\S+$")
SHA256_PATTERN = re.compile(r"^[A-Fa-f0-9]{64}$")
DATE_PATTERN = re.compile(r"^\d{4}-\d{2}-\d{2}$")
LENGTHS = {"Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512),
           "ShortDescription": (3, 256), "Description": (3, 10000), "Moniker": (1, 40),
           "InstallationNotes": (1, 10000), "Copyright": (3, 512), "PortableCommandAlias": (1, 40),
           "RelativeFilePath": (1, 512)}
URL_FIELDS = ["PublisherUrl", "PublisherSupportUrl", "PrivacyUrl", "PackageUrl", "LicenseUrl",
              "CopyrightUrl", "ReleaseNotesUrl", "PurchaseUrl"]

# Scoop's app manifest: its fields, and those Nuvrel must not have.
SCOOP_FIELDS = {
    "$schema", "##", "version", "description", "homepage", "license", "notes", "depends",
    "suggest", "architecture", "url", "hash", "extract_dir", "extract_to", "bin", "shortcuts",
    "persist", "pre_install", "post_install", "pre_uninstall", "post_uninstall", "installer",
    "uninstaller", "checkver", "autoupdate", "env_add_path", "env_set", "psmodule",
    "innosetup", "cookie"}
SCOOP_FORBIDDEN = {"bin": "Nuvrel is a program for the desktop, not for a console",
                   "persist": "Nuvrel stores nothing",
                   "url": "the download belongs in architecture.64bit",
                   "hash": "the hash belongs in architecture.64bit"}
SCOOP_HASH_PATTERN = re.compile(r"^(sha256:)?[a-f0-9]{64}$")


def winget_folder(version):
    return WINGET + "manifests/%s/%s/%s/" % (IDENTIFIER[0].lower(), "/".join(IDENTIFIER.split(".")),
                                             version)


def winget_files(version):
    """The four files of a version, by path in dist/, with their manifest types."""
    folder = winget_folder(version)
    return {folder + IDENTIFIER + ".yaml": "version",
            folder + IDENTIFIER + ".installer.yaml": "installer",
            folder + "%s.locale.%s.yaml" % (IDENTIFIER, DEFAULT_LOCALE): "defaultLocale",
            folder + "%s.locale.%s.yaml" % (IDENTIFIER, OTHER_LOCALE): "locale"}


def files_under(top):
    """Every file under a folder, by its path there with forward slashes: bytes."""
    found = {}
    for folder, subfolders, names in os.walk(top):
        subfolders.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, top).replace(os.sep, "/")] = f.read()
    return found


def read_repository(root):
    """scripts/repository.txt's owner/name: its one line that is not a comment."""
    with open(os.path.join(root, "scripts", "repository.txt"), encoding="utf-8") as f:
        lines = [l.strip() for l in f if l.strip() and not l.startswith("#")]
    return lines[0] if len(lines) == 1 else None


def license_id(root):
    """The SPDX identifier of the project's LICENSE, from its title."""
    with open(os.path.join(root, "LICENSE"), encoding="utf-8") as f:
        title = f.readline().strip()
    return {"MIT License": "MIT"}.get(title, title)


class StringLoader(yaml.BaseLoader):
    """BaseLoader (every scalar a string) that refuses a key given twice."""

    def construct_mapping(self, node, deep=False):
        mapping = {}
        for key_node, value_node in node.value:
            key = self.construct_object(key_node, deep=True)
            if not isinstance(key, str):
                raise yaml.constructor.ConstructorError(None, None, "a key that is not a string",
                                                        key_node.start_mark)
            if key in mapping:
                raise yaml.constructor.ConstructorError(None, None, "%s is given twice" % key,
                                                        key_node.start_mark)
            mapping[key] = self.construct_object(value_node, deep=True)
        return mapping


def load_yaml(text):
    return yaml.load(text, Loader=StringLoader)


def shown(value, limit=90):
    text = repr(value)
    return text if len(text) <= limit else text[:limit - 4] + "...'"


def kind(value):
    if isinstance(value, dict):
        return "a mapping"
    if isinstance(value, list):
        return "a list"
    if isinstance(value, bool):
        return "a boolean"
    if isinstance(value, (int, float)):
        return "a number %r" % value
    if value is None:
        return "null"
    return "a string"


class Checker:
    def __init__(self, files, facts):
        self.files = files
        self.facts = facts
        self.problems = []
        version, repository = facts["version"], facts["repository"]
        self.tag = "v" + version
        self.repository_url = "https://github.com/%s" % repository
        self.download_url = "%s/releases/download/%s/%s" % (self.repository_url, self.tag,
                                                            facts["zip_name"])
        self.notes_url = "%s/releases/tag/%s" % (self.repository_url, self.tag)

    def problem(self, where, field, found, expected):
        self.problems.append("%s: %s: %s, expected %s" % (where, field, found, expected))

    # --- fields -----------------------------------------------------------------------

    def string(self, where, doc, field, required=True, equal=None, pattern=None,
               pattern_text=None):
        """The field's string value, after checking that it is there, a string, of the
        schema's length and, if asked, equal to a value or of a pattern; None if not."""
        if field not in doc:
            if required:
                self.problem(where, field, "missing", shown(equal) if equal is not None else "the field")
            return None
        value = doc[field]
        if not isinstance(value, str):
            self.problem(where, field, "found %s" % kind(value), "a string")
            return None
        low, high = LENGTHS.get(field, (1, 2048))
        if not low <= len(value) <= high:
            self.problem(where, field, "found %d characters" % len(value),
                         "%d to %d" % (low, high))
        if pattern is not None and not pattern.fullmatch(value):
            self.problem(where, field, "found %s" % shown(value), pattern_text or pattern.pattern)
        elif equal is not None and value != equal:
            self.problem(where, field, "found %s" % shown(value), shown(equal))
        return value

    def url(self, where, doc, field, required=False, equal=None):
        value = self.string(where, doc, field, required, pattern=URL_PATTERN,
                            pattern_text="an https URL")
        if value is None or not URL_PATTERN.fullmatch(value):
            return
        if equal is not None:
            if value != equal:
                self.problem(where, field, "found %s" % shown(value), shown(equal))
            return
        # Any other URL: the owner's page, or into the repository, and at this release's
        # tag where it names one.
        if value == self.repository_url.rsplit("/", 1)[0]:
            return
        if value != self.repository_url and not value.startswith(self.repository_url + "/"):
            self.problem(where, field, "found %s" % shown(value),
                         "a URL of the repository %s" % self.repository_url)
            return
        rest = value[len(self.repository_url):]
        named = re.match(r"^/(?:releases/(?:tag|download)|blob|tree|raw)/([^/]+)", rest)
        if named and named.group(1) != self.tag:
            self.problem(where, field, "found the tag %s in %s" % (named.group(1), shown(value)),
                         "the tag %s" % self.tag)

    def mapping(self, where, doc, field):
        value = doc.get(field)
        if field not in doc:
            self.problem(where, field, "missing", "a mapping")
        elif not isinstance(value, dict):
            self.problem(where, field, "found %s" % kind(value), "a mapping")
        else:
            return value
        return None

    def single_entry(self, where, doc, field):
        """The one mapping of a list field that must hold exactly one."""
        value = doc.get(field)
        if field not in doc:
            self.problem(where, field, "missing", "a list of one mapping")
        elif not isinstance(value, list):
            self.problem(where, field, "found %s" % kind(value), "a list of one mapping")
        elif len(value) != 1 or not isinstance(value[0], dict):
            self.problem(where, field, "found %s" % shown(value), "a list of one mapping")
        else:
            return value[0]
        return None

    def fields(self, where, doc, allowed, what):
        for field in doc:
            if field not in allowed:
                self.problem(where, field, "present", "only the fields of %s" % what)
        for field, why in FORBIDDEN.items():
            if field in doc and field in allowed:
                self.problem(where, field, "present", "none (%s)" % why)

    # --- winget -------------------------------------------------------------------------

    def text_of(self, where, data):
        if data.startswith(b"\xef\xbb\xbf"):
            self.problem(where, "encoding", "a byte order mark", "UTF-8 without one")
            data = data[3:]
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as error:
            self.problem(where, "encoding", "not UTF-8 (%s)" % error, "UTF-8")
            return None
        for number, line in enumerate(text.split("\n"), 1):
            if "\t" in line:
                self.problem(where, "line %d" % number, "a tab in %s" % shown(line), "spaces only")
        return text

    def winget(self):
        version = self.facts["version"]
        expected = winget_files(version)
        present = sorted(name for name in self.files if name.startswith(WINGET))
        for name in present:
            if name not in expected:
                self.problem(name, "file", "present", "only the four files of %s (%s)"
                             % (winget_folder(version), ", ".join(n.split("/")[-1] for n in expected)))
        docs = {}
        for name, manifest_type in expected.items():
            if name not in self.files:
                self.problem(name, "file", "missing", "the %s manifest" % manifest_type)
                continue
            text = self.text_of(name, self.files[name])
            if text is None:
                continue
            header = SCHEMA_HEADER % manifest_type
            first = text.split("\n", 1)[0]
            if first != header:
                self.problem(name, "line 1", "found %s" % shown(first, 120), shown(header, 120))
            try:
                doc = load_yaml(text)
            except (yaml.YAMLError, TypeError) as error:
                self.problem(name, "YAML", "does not load (%s)" % " ".join(str(error).split()),
                             "a YAML mapping")
                continue
            if not isinstance(doc, dict):
                self.problem(name, "YAML", "found %s" % kind(doc), "a mapping")
                continue
            docs[name] = doc
            self.string(name, doc, "PackageIdentifier", equal=IDENTIFIER, pattern=IDENTIFIER_PATTERN)
            self.string(name, doc, "PackageVersion", equal=version, pattern=VERSION_PATTERN)
            self.string(name, doc, "ManifestType", equal=manifest_type)
            self.string(name, doc, "ManifestVersion", equal=MANIFEST_VERSION)
            self.fields(name, doc, FIELDS[manifest_type],
                        "winget's %s manifest %s" % (manifest_type, MANIFEST_VERSION))
            getattr(self, "winget_" + manifest_type)(name, doc)
        locales = {doc.get("PackageLocale"): doc for doc in docs.values()
                   if doc.get("ManifestType") in ("defaultLocale", "locale")}
        default, other = locales.get(DEFAULT_LOCALE), locales.get(OTHER_LOCALE)
        if default and other:
            name = next(n for n in expected if n.endswith(OTHER_LOCALE + ".yaml"))
            for field in ("ShortDescription", "Description", "InstallationNotes"):
                if isinstance(other.get(field), str) and other.get(field) == default.get(field):
                    self.problem(name, field, "the same text as in %s" % DEFAULT_LOCALE,
                                 "its Hebrew translation")

    def winget_version(self, name, doc):
        self.string(name, doc, "DefaultLocale", equal=DEFAULT_LOCALE, pattern=LOCALE_PATTERN)

    def winget_defaultLocale(self, name, doc):
        self.winget_locale(name, doc, DEFAULT_LOCALE)
        self.string(name, doc, "Moniker", equal="nuvrel")
        tags = doc.get("Tags")
        if "Tags" not in doc:
            self.problem(name, "Tags", "missing", "a list of %s" % ", ".join(TAGS))
        elif not isinstance(tags, list):
            self.problem(name, "Tags", "found %s" % kind(tags), "a list of %s" % ", ".join(TAGS))
        else:
            odd = [t for t in tags if not isinstance(t, str) or not re.fullmatch(r"\S{1,40}", t)]
            if odd or len(tags) > 16:
                self.problem(name, "Tags", "found %s" % shown(tags),
                             "at most 16 tags, each 1 to 40 characters without a space")
            missing = [t for t in TAGS if t not in tags]
            if missing:
                self.problem(name, "Tags", "found %s" % shown(tags), "among them %s" % ", ".join(missing))

    def winget_locale(self, name, doc, locale=OTHER_LOCALE):
        facts = self.facts
        self.string(name, doc, "PackageLocale", equal=locale, pattern=LOCALE_PATTERN)
        # The default locale needs each of these; the Hebrew one has them all too, so that
        # a Hebrew Windows shows the same package.
        self.string(name, doc, "Publisher", equal=facts["company"])
        self.string(name, doc, "PackageName", equal=facts["product"])
        self.string(name, doc, "License", equal=facts["license"])
        self.string(name, doc, "Copyright", required=False)
        for field in URL_FIELDS:
            self.url(name, doc, field, required=field == "ReleaseNotesUrl",
                     equal=self.notes_url if field == "ReleaseNotesUrl" else None)
        hebrew = locale == OTHER_LOCALE
        for field in ("ShortDescription", "Description", "InstallationNotes"):
            text = self.string(name, doc, field, required=field != "Description" or hebrew)
            if text is None:
                continue
            letters = [c for c in text if c.isalpha()]
            share = sum(1 for c in letters if HEBREW_LETTER.match(c)) / max(1, len(letters))
            if hebrew and share < 0.5:
                self.problem(name, field, "%d%% of its letters Hebrew (%s)" % (100 * share, shown(text, 60)),
                             "the text in Hebrew")
            if not hebrew and share > 0.2:
                self.problem(name, field, "%d%% of its letters Hebrew (%s)" % (100 * share, shown(text, 60)),
                             "the text in English")
        notes = doc.get("InstallationNotes")
        if isinstance(notes, str):
            missing = [w for w in NOTES_MUST_NAME if w not in notes]
            if missing:
                self.problem(name, "InstallationNotes", "no %s in %s" % (" or ".join(missing), shown(notes, 60)),
                             "notes that say how to start Nuvrel at sign-in (shell:startup) and to end"
                             " it from the tray (\"יציאה\") before an upgrade")

    def winget_installer(self, name, doc):
        facts = self.facts
        self.string(name, doc, "InstallerType", equal="zip")
        self.string(name, doc, "NestedInstallerType", equal="portable")
        nested = self.single_entry(name, doc, "NestedInstallerFiles")
        if nested is not None:
            where = name + ": NestedInstallerFiles[0]"
            unknown = sorted(set(nested) - {"RelativeFilePath", "PortableCommandAlias"})
            for field in unknown:
                self.problem(where, field, "present", "RelativeFilePath and PortableCommandAlias only")
            path = self.string(where, nested, "RelativeFilePath", equal="nuvrel.exe")
            if path is not None and path.replace("\\", "/") not in facts["zip_entries"]:
                self.problem(where, "RelativeFilePath", "found %s" % shown(path),
                             "an entry of %s (%s)" % (facts["zip_name"], ", ".join(facts["zip_entries"])))
            self.string(where, nested, "PortableCommandAlias", equal="nuvrel")
        date = self.string(name, doc, "ReleaseDate", required=False, pattern=DATE_PATTERN,
                           pattern_text="a date YYYY-MM-DD")
        if date is not None and DATE_PATTERN.fullmatch(date):
            try:
                datetime.date.fromisoformat(date)
            except ValueError:
                self.problem(name, "ReleaseDate", "found %s, no such day" % shown(date), "a date YYYY-MM-DD")
            else:
                if date != facts["release_date"]:
                    self.problem(name, "ReleaseDate", "found %s" % shown(date),
                                 "%s, the day of SOURCE_DATE_EPOCH in UTC" % shown(facts["release_date"]))
        entry = self.single_entry(name, doc, "Installers")
        if entry is None:
            return
        where = name + ": Installers[0]"
        for field in entry:
            if field not in INSTALLER_ENTRY_FIELDS:
                self.problem(where, field, "present", "only the fields of an installer entry")
            elif field in FORBIDDEN:
                self.problem(where, field, "present", "none (%s)" % FORBIDDEN[field])
        self.string(where, entry, "Architecture", equal="x64")
        self.url(where, entry, "InstallerUrl", required=True, equal=self.download_url)
        sha = self.string(where, entry, "InstallerSha256", pattern=SHA256_PATTERN,
                          pattern_text="64 hexadecimal digits")
        if sha is not None and SHA256_PATTERN.fullmatch(sha) and sha.lower() != facts["zip_sha256"]:
            self.problem(where, "InstallerSha256", "found %s" % sha,
                         "the SHA-256 of %s, %s" % (facts["zip_name"], facts["zip_sha256"]))

    # --- Scoop --------------------------------------------------------------------------

    def scoop_layout(self, data):
        """Bytes as Scoop's buckets keep them: UTF-8 without a BOM, CRLF, a final
        newline, four spaces for each level of nesting, no tab, no trailing space."""
        where = SCOOP
        text = self.text_of(where, data)
        if text is None:
            return None
        lines = text.split("\n")
        last = lines.pop()
        if last:
            self.problem(where, "end", "the last line %s has no line end" % shown(last), "a final CRLF")
            lines.append(last + "\r")
        depth = 0
        for number, line in enumerate(lines, 1):
            if not line.endswith("\r"):
                self.problem(where, "line %d" % number, "ends with a bare LF", "CRLF line ends only")
            line = line[:-1] if line.endswith("\r") else line
            if "\r" in line:
                self.problem(where, "line %d" % number, "holds a bare CR", "CRLF line ends only")
            if line != line.rstrip(" \t"):
                self.problem(where, "line %d" % number, "trailing white space in %s" % shown(line), "none")
            body = line.lstrip(" ")
            plain = re.sub(r'"(?:[^"\\]|\\.)*"', '""', body)
            closing = len(re.match(r"^[\]}]*", plain).group(0))
            indent = len(line) - len(body)
            wanted = 4 * max(0, depth - closing)
            if indent != wanted and body:
                self.problem(where, "line %d" % number, "indented by %d spaces (%s)" % (indent, shown(body, 40)),
                             "%d (four spaces for each level)" % wanted)
            depth += plain.count("{") + plain.count("[") - plain.count("}") - plain.count("]")
        try:
            return json.loads(text, object_pairs_hook=self.scoop_object)
        except ValueError as error:
            self.problem(where, "JSON", "does not load (%s)" % error, "a JSON object")
            return None

    def scoop_object(self, pairs):
        keys = [k for k, _ in pairs]
        for key in sorted(set(k for k in keys if keys.count(k) > 1)):
            self.problem(SCOOP, key, "given twice", "each key once")
        return dict(pairs)

    def scoop(self):
        facts = self.facts
        where = SCOOP
        if where not in self.files:
            self.problem(where, "file", "missing", "the Scoop manifest")
            return
        others = sorted(n for n in self.files
                        if n.startswith("package-managers/") and not n.startswith(WINGET) and n != where)
        for name in others:
            self.problem(name, "file", "present", "only %s beside the winget files" % where)
        doc = self.scoop_layout(self.files[where])
        if doc is None:
            return
        if not isinstance(doc, dict):
            self.problem(where, "JSON", "found %s" % kind(doc), "an object")
            return
        for field in doc:
            if field not in SCOOP_FIELDS:
                self.problem(where, field, "present", "only the fields of Scoop's app manifest")
            elif field in SCOOP_FORBIDDEN:
                self.problem(where, field, "present", "none (%s)" % SCOOP_FORBIDDEN[field])
        self.string(where, doc, "version", equal=facts["version"])
        self.string(where, doc, "description")
        self.string(where, doc, "homepage", equal=self.repository_url)
        self.string(where, doc, "license", equal=facts["license"])
        self.string(where, doc, "checkver", equal="github")
        arch = self.mapping(where, doc, "architecture")
        build = self.mapping(where + ": architecture", arch, "64bit") if arch is not None else None
        if build is not None:
            inner = where + ": architecture.64bit"
            self.string(inner, build, "url", equal=self.download_url)
            sha = self.string(inner, build, "hash", pattern=SCOOP_HASH_PATTERN,
                              pattern_text="64 hexadecimal digits in lower case")
            if sha is not None and SCOOP_HASH_PATTERN.fullmatch(sha) and sha[-64:] != facts["zip_sha256"]:
                self.problem(inner, "hash", "found %s" % sha,
                             "the SHA-256 of %s, %s" % (facts["zip_name"], facts["zip_sha256"]))
        shortcuts = doc.get("shortcuts")
        if shortcuts != [["nuvrel.exe", "Nuvrel"]]:
            self.problem(where, "shortcuts", "found %s" % shown(shortcuts),
                         "[[\"nuvrel.exe\", \"Nuvrel\"]]")
        elif "nuvrel.exe" not in facts["zip_entries"]:
            self.problem(where, "shortcuts", "nuvrel.exe, not an entry of %s" % facts["zip_name"],
                         "an entry of the zip")
        notes = doc.get("notes")
        if isinstance(notes, list) and all(isinstance(n, str) for n in notes):
            notes = "\n".join(notes)
        if not isinstance(notes, str):
            self.problem(where, "notes", "found %s" % kind(notes), "a string or a list of strings")
        else:
            missing = [w for w in NOTES_MUST_NAME if w not in notes]
            if missing:
                self.problem(where, "notes", "no %s in %s" % (" or ".join(missing), shown(notes, 60)),
                             "notes that say how to start Nuvrel at sign-in (shell:startup) and to end"
                             " it from the tray (\"יציאה\") before an update")
        update = self.mapping(where, doc, "autoupdate")
        arch = self.mapping(where + ": autoupdate", update, "architecture") if update is not None else None
        build = self.mapping(where + ": autoupdate.architecture", arch, "64bit") if arch is not None else None
        if build is not None:
            inner = where + ": autoupdate.architecture.64bit"
            pattern = "%s/releases/download/v$version/nuvrel-$version-win64.zip" % self.repository_url
            url = self.string(inner, build, "url", equal=pattern)
            if url == pattern and url.replace("$version", facts["version"]) != self.download_url:
                self.problem(inner, "url", "gives %s for this version" % url.replace("$version", facts["version"]),
                             self.download_url)
            hashes = self.mapping(inner, build, "hash")
            if hashes is not None:
                self.string(inner + ".hash", hashes, "url", equal="$baseurl/SHA256SUMS")

    # --- the release --------------------------------------------------------------------

    def release(self):
        facts = self.facts
        for field in ("FileVersion", "ProductVersion"):
            if facts["resource"].get(field) != facts["version"]:
                self.problem("nuvrel.exe's version resource", field,
                             "found %s" % shown(facts["resource"].get(field)),
                             "the manifests' version %s" % shown(facts["version"]))
        if facts["sums_sha256"] != facts["zip_sha256"]:
            self.problem("SHA256SUMS", facts["zip_name"], "found %s" % facts["sums_sha256"],
                         "the zip's SHA-256, %s" % facts["zip_sha256"])


def check(files, facts):
    """The problems of the manifests among files ({path in dist/: bytes}), each naming
    the file, the field, what was found and what was expected."""
    checker = Checker(files, facts)
    checker.release()
    checker.winget()
    checker.scoop()
    return checker.problems


def facts_of(dist, root, epoch, resource):
    """What the manifests must agree with, from a release's files ({path: bytes}) and
    nuvrel.exe's version resource (its strings by name)."""
    import io
    import time
    import zipfile
    zips = [n for n in dist if re.match(r"^nuvrel-[0-9.]+-win64\.zip$", n)]
    zip_name = zips[0] if len(zips) == 1 else "nuvrel-?-win64.zip"
    data = dist.get(zip_name, b"")
    entries = []
    if data:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            entries = archive.namelist()
    sums = dict((n, h) for h, n in re.findall(r"^([0-9a-f]{64})  (\S+)$",
                                             dist.get("SHA256SUMS", b"").decode(), re.M))
    return {
        "version": zip_name[len("nuvrel-"):-len("-win64.zip")],
        "repository": read_repository(root) or "?/?",
        "zip_name": zip_name,
        "zip_sha256": hashlib.sha256(data).hexdigest(),
        "sums_sha256": sums.get(zip_name),
        "zip_entries": entries,
        "company": resource.get("CompanyName"),
        "product": resource.get("ProductName"),
        "resource": resource,
        "license": license_id(root),
        "release_date": time.strftime("%Y-%m-%d", time.gmtime(epoch)),
    }


# --- manifests made wrong on purpose ----------------------------------------------------

# Each row: what is wrong, the file, a text of it (exactly once there) and what replaces
# it (None removes the file; a row whose text is None adds the file), and a part of the
# problem the check must report. {version}, {sha}, {other_sha}, {date}, {repository} and
# {folder} stand for the release's own.
BROKEN = [
    # winget: the files
    ("a winget file missing", "he-IL", None, None, "Nuvrel.Nuvrel.locale.he-IL.yaml: file: missing"),
    ("a fifth winget file", "{folder}Nuvrel.Nuvrel.locale.fr-FR.yaml", None,
     "PackageIdentifier: Nuvrel.Nuvrel\n", "Nuvrel.Nuvrel.locale.fr-FR.yaml: file: present"),
    ("another schema version in the header", "installer", "installer.1.10.0.schema", "installer.1.9.0.schema",
     "Nuvrel.Nuvrel.installer.yaml: line 1: found '# yaml-language-server: $schema="),
    ("a byte order mark", "version", "# yaml-language-server", "\ufeff# yaml-language-server",
     "Nuvrel.Nuvrel.yaml: encoding: a byte order mark"),
    ("a tab", "installer", "ManifestType: installer", "ManifestType: installer\t",
     "Nuvrel.Nuvrel.installer.yaml: line 15: a tab in 'ManifestType: installer\\t'"),
    ("not YAML", "installer", "PortableCommandAlias: nuvrel", "PortableCommandAlias: [nuvrel",
     "Nuvrel.Nuvrel.installer.yaml: YAML: does not load"),
    ("a key given twice", "installer", "InstallerType: zip", "InstallerType: zip\nInstallerType: zip",
     "Nuvrel.Nuvrel.installer.yaml: YAML: does not load (InstallerType is given twice"),
    ("the wrong ManifestType", "installer", "ManifestType: installer", "ManifestType: version",
     "Nuvrel.Nuvrel.installer.yaml: ManifestType: found 'version', expected 'installer'"),
    ("another ManifestVersion", "en-US", "ManifestVersion: 1.10.0", "ManifestVersion: 1.9.0",
     "Nuvrel.Nuvrel.locale.en-US.yaml: ManifestVersion: found '1.9.0', expected '1.10.0'"),
    ("another PackageIdentifier", "he-IL", "PackageIdentifier: Nuvrel.Nuvrel", "PackageIdentifier: Nuvrel.App",
     "Nuvrel.Nuvrel.locale.he-IL.yaml: PackageIdentifier: found 'Nuvrel.App', expected 'Nuvrel.Nuvrel'"),
    ("another PackageVersion", "installer", "PackageVersion: {version}", "PackageVersion: 9.9.9",
     "Nuvrel.Nuvrel.installer.yaml: PackageVersion: found '9.9.9', expected '{version}'"),
    ("a PackageVersion that is a list", "version", "PackageVersion: {version}", "PackageVersion: [{version}]",
     "Nuvrel.Nuvrel.yaml: PackageVersion: found a list, expected a string"),
    ("another DefaultLocale", "version", "DefaultLocale: en-US", "DefaultLocale: he-IL",
     "Nuvrel.Nuvrel.yaml: DefaultLocale: found 'he-IL', expected 'en-US'"),
    ("a PackageLocale unlike its file's", "he-IL", "PackageLocale: he-IL", "PackageLocale: he",
     "Nuvrel.Nuvrel.locale.he-IL.yaml: PackageLocale: found 'he', expected 'he-IL'"),
    ("Moniker missing", "en-US", "Moniker: nuvrel\n", "",
     "Nuvrel.Nuvrel.locale.en-US.yaml: Moniker: missing, expected 'nuvrel'"),
    ("InstallationNotes missing", "he-IL", "InstallationNotes:", "Unused:",
     "Nuvrel.Nuvrel.locale.he-IL.yaml: InstallationNotes: missing"),
    ("a Publisher other than the version resource's company", "en-US", "Publisher: Nuvrel\n",
     "Publisher: Nuvrel Ltd\n", "Nuvrel.Nuvrel.locale.en-US.yaml: Publisher: found 'Nuvrel Ltd', expected 'Nuvrel'"),
    ("a PackageName other than the product's", "he-IL", "PackageName: Nuvrel\n", "PackageName: Nuvrel Tray\n",
     "Nuvrel.Nuvrel.locale.he-IL.yaml: PackageName: found 'Nuvrel Tray', expected 'Nuvrel'"),
    ("another License", "en-US", "License: MIT", "License: GPL-3.0-only",
     "Nuvrel.Nuvrel.locale.en-US.yaml: License: found 'GPL-3.0-only', expected 'MIT'"),
    ("a ShortDescription too long", "en-US", "ShortDescription: ", "ShortDescription: " + "long " * 60,
     "Nuvrel.Nuvrel.locale.en-US.yaml: ShortDescription: found "),
    ("a Moniker in the Hebrew locale", "he-IL", "ReleaseNotesUrl:", "Moniker: nuvrel\nReleaseNotesUrl:",
     "Nuvrel.Nuvrel.locale.he-IL.yaml: Moniker: present, expected only the fields of winget's locale manifest"),
    ("Tags as a string", "en-US", "Tags:\n- hebrew\n- keyboard-layout\n- tray\n- clipboard\n",
     "Tags: hebrew, keyboard-layout, tray, clipboard\n",
     "Nuvrel.Nuvrel.locale.en-US.yaml: Tags: found a string, expected a list"),
    ("a tag missing", "en-US", "- tray\n", "", "Tags: found ['hebrew', 'keyboard-layout', 'clipboard'], expected among them tray"),
    ("InstallationNotes without the start at sign-in", "en-US", "shell:startup", "the Startup folder",
     "Nuvrel.Nuvrel.locale.en-US.yaml: InstallationNotes: no shell:startup in"),
    ("the Hebrew locale in English", "he-IL", "re:ShortDescription: .*",
     "ShortDescription: Fixes text typed on the wrong keyboard layout.",
     "Nuvrel.Nuvrel.locale.he-IL.yaml: ShortDescription: 0% of its letters Hebrew"),
    ("the Hebrew locale with the English text", "he-IL", "re:InstallationNotes: >-\n(  .*\n|\n)*",
     "InstallationNotes: |-\n  {en_notes}\n",
     "Nuvrel.Nuvrel.locale.he-IL.yaml: InstallationNotes: the same text as in en-US, expected its Hebrew translation"),
    ("another InstallerType", "installer", "InstallerType: zip", "InstallerType: portable",
     "Nuvrel.Nuvrel.installer.yaml: InstallerType: found 'portable', expected 'zip'"),
    ("another NestedInstallerType", "installer", "NestedInstallerType: portable", "NestedInstallerType: exe",
     "NestedInstallerType: found 'exe', expected 'portable'"),
    ("another RelativeFilePath", "installer", "RelativeFilePath: nuvrel.exe",
     "RelativeFilePath: bin\\nuvrel.exe", "RelativeFilePath: found 'bin\\\\nuvrel.exe', expected 'nuvrel.exe'"),
    ("another PortableCommandAlias", "installer", "PortableCommandAlias: nuvrel", "PortableCommandAlias: nuvrel.exe",
     "PortableCommandAlias: found 'nuvrel.exe', expected 'nuvrel'"),
    ("another Architecture", "installer", "Architecture: x64", "Architecture: x86",
     "Architecture: found 'x86', expected 'x64'"),
    ("an InstallerUrl of another tag", "installer", "download/v{version}/", "download/v0.9.0/",
     "InstallerUrl: found 'https://github.com/{repository}/releases/download/v0.9.0/"),
    ("an InstallerUrl of another repository", "installer", "github.com/{repository}/", "github.com/someone/nuvrel/",
     "InstallerUrl: found 'https://github.com/someone/nuvrel/"),
    ("an InstallerSha256 of another file", "installer", "InstallerSha256: {sha}", "InstallerSha256: {other_sha}",
     "Installers[0]: InstallerSha256: found {other_sha}, expected the SHA-256 of nuvrel-{version}-win64.zip, {sha}"),
    ("an InstallerSha256 cut short", "installer", "InstallerSha256: {sha}", "InstallerSha256: {sha_short}",
     "InstallerSha256: found '{sha_short}', expected 64 hexadecimal digits"),
    ("a Scope", "installer", "ReleaseDate:", "Scope: user\nReleaseDate:",
     "Nuvrel.Nuvrel.installer.yaml: Scope: present, expected none"),
    ("ArchiveBinariesDependOnPath", "installer", "ReleaseDate:", "ArchiveBinariesDependOnPath: true\nReleaseDate:",
     "ArchiveBinariesDependOnPath: present, expected none (the zip's nuvrel.exe needs no DLL of its own)"),
    ("Agreements", "en-US", "Moniker:", "Agreements:\n- AgreementLabel: EULA\n  Agreement: Yes\nMoniker:",
     "Nuvrel.Nuvrel.locale.en-US.yaml: Agreements: present, expected none (Nuvrel asks no agreement)"),
    ("a ReleaseDate that is no day", "installer", "ReleaseDate: {date}", "ReleaseDate: 2026-02-30",
     "ReleaseDate: found '2026-02-30', no such day"),
    ("a ReleaseDate of another form", "installer", "ReleaseDate: {date}", "ReleaseDate: 19/12/2026",
     "ReleaseDate: found '19/12/2026', expected a date YYYY-MM-DD"),
    ("a ReleaseDate not the release's day", "installer", "ReleaseDate: {date}", "ReleaseDate: 2020-01-01",
     "ReleaseDate: found '2020-01-01', expected '{date}', the day of SOURCE_DATE_EPOCH in UTC"),
    ("a ReleaseNotesUrl of another tag", "he-IL", "releases/tag/v{version}", "releases/tag/v0.9.0",
     "Nuvrel.Nuvrel.locale.he-IL.yaml: ReleaseNotesUrl: found 'https://github.com/{repository}/releases/tag/v0.9.0'"),
    ("a LicenseUrl of another tag", "en-US", "blob/v{version}/", "blob/main/",
     "LicenseUrl: found the tag main in"),
    ("a PackageUrl that is not https", "en-US", "PackageUrl: https://", "PackageUrl: http://",
     "PackageUrl: found 'http://github.com/{repository}', expected an https URL"),
    ("a misspelt field", "installer", "InstallerSha256:", "InstallerSHA256:",
     "Installers[0]: InstallerSHA256: present, expected only the fields of an installer entry"),
    # what the manifests must agree with
    ("nuvrel.exe not at the zip's top", "facts", "zip_entries", ["bin/nuvrel.exe", "LICENSE.txt"],
     "Nuvrel.Nuvrel.installer.yaml: NestedInstallerFiles[0]: RelativeFilePath: found 'nuvrel.exe', expected an"
     " entry of nuvrel-{version}-win64.zip (bin/nuvrel.exe, LICENSE.txt)"),
    ("a version resource of another version", "facts", "resource", {"FileVersion": "9.9.9", "ProductVersion": "{version}"},
     "nuvrel.exe's version resource: FileVersion: found '9.9.9', expected the manifests' version '{version}'"),
    ("a SHA256SUMS line that is not the zip's", "facts", "sums_sha256", "{other_sha}",
     "SHA256SUMS: nuvrel-{version}-win64.zip: found {other_sha}, expected the zip's SHA-256, {sha}"),
    # Scoop
    ("Scoop: a byte order mark", "scoop", "re:^", "\ufeff", "nuvrel.json: encoding: a byte order mark"),
    ("Scoop: a bare LF", "scoop", '"license": "MIT",\r\n', '"license": "MIT",\n',
     "nuvrel.json: line 5: ends with a bare LF, expected CRLF line ends only"),
    ("Scoop: no final newline", "scoop", "    }}\r\n}}\r\n", "    }}\r\n}}",
     "nuvrel.json: end: the last line '}}' has no line end, expected a final CRLF"),
    ("Scoop: a tab", "scoop", '    "version"', '\t"version"', "nuvrel.json: line 2: a tab in"),
    ("Scoop: a trailing space", "scoop", '"license": "MIT",', '"license": "MIT", ',
     "nuvrel.json: line 5: trailing white space"),
    ("Scoop: an indent of two spaces", "scoop", '    "homepage"', '  "homepage"',
     "nuvrel.json: line 4: indented by 2 spaces"),
    ("Scoop: not JSON", "scoop", '"license": "MIT",', '"license": "MIT",,', "nuvrel.json: JSON: does not load"),
    ("Scoop: a key given twice", "scoop", '"license": "MIT",', '"license": "MIT",\r\n    "license": "MIT",',
     "nuvrel.json: license: given twice"),
    ("Scoop: a version that is a number", "scoop", '"version": "{version}"', '"version": 1.0',
     "nuvrel.json: version: found a number 1.0, expected a string"),
    ("Scoop: another version", "scoop", '"version": "{version}"', '"version": "9.9.9"',
     "nuvrel.json: version: found '9.9.9', expected '{version}'"),
    ("Scoop: description missing", "scoop", '"description":', '"##":',
     "nuvrel.json: description: missing"),
    ("Scoop: another homepage", "scoop", '"homepage": "https://github.com/{repository}"',
     '"homepage": "https://example.org/nuvrel"', "nuvrel.json: homepage: found 'https://example.org/nuvrel'"),
    ("Scoop: another license", "scoop", '"license": "MIT"', '"license": "Freeware"',
     "nuvrel.json: license: found 'Freeware', expected 'MIT'"),
    ("Scoop: a url of another tag", "scoop", "download/v{version}/", "download/v0.9.0/",
     "nuvrel.json: architecture.64bit: url: found 'https://github.com/{repository}/releases/download/v0.9.0/"),
    ("Scoop: a hash of another file", "scoop", '"hash": "{sha}"', '"hash": "{other_sha}"',
     "nuvrel.json: architecture.64bit: hash: found {other_sha}, expected the SHA-256 of"),
    ("Scoop: a hash in capitals", "scoop", '"hash": "{sha}"', '"hash": "{sha_upper}"',
     "architecture.64bit: hash: found '{sha_upper}', expected 64 hexadecimal digits in lower case"),
    ("Scoop: the shortcut to another file", "scoop", '"nuvrel.exe",', '"nuvrel64.exe",',
     "nuvrel.json: shortcuts: found [['nuvrel64.exe', 'Nuvrel']]"),
    ("Scoop: a bin", "scoop", '"license": "MIT",', '"license": "MIT",\r\n    "bin": "nuvrel.exe",',
     "nuvrel.json: bin: present, expected none (Nuvrel is a program for the desktop, not for a console)"),
    ("Scoop: a persist", "scoop", '"license": "MIT",', '"license": "MIT",\r\n    "persist": "nuvrel.ini",',
     "nuvrel.json: persist: present, expected none (Nuvrel stores nothing)"),
    ("Scoop: another checkver", "scoop", '"checkver": "github"', '"checkver": "gitlab"',
     "nuvrel.json: checkver: found 'gitlab', expected 'github'"),
    ("Scoop: an autoupdate url with a fixed version", "scoop", "v$version/nuvrel-$version",
     "v$version/nuvrel-{version}", "autoupdate.architecture.64bit: url: found"),
    ("Scoop: an autoupdate hash read elsewhere", "scoop", "$baseurl/SHA256SUMS", "$baseurl/nuvrel.sha256",
     "autoupdate.architecture.64bit.hash: url: found '$baseurl/nuvrel.sha256', expected '$baseurl/SHA256SUMS'"),
    ("Scoop: notes without the start at sign-in", "scoop", "shell:startup", "the Startup folder",
     "nuvrel.json: notes: no shell:startup in"),
    ("Scoop: a field that Scoop does not know", "scoop", '"checkver":', '"check_ver": "github",\r\n    "checkver":',
     "nuvrel.json: check_ver: present, expected only the fields of Scoop's app manifest"),
    ("Scoop: another file beside it", "package-managers/scoop/bucket/nuvrel-beta.json", None, "{{}}\r\n",
     "package-managers/scoop/bucket/nuvrel-beta.json: file: present"),
]


def targets(version):
    paths = {manifest_type: path for path, manifest_type in winget_files(version).items()}
    return {"version": paths["version"], "installer": paths["installer"],
            "en-US": paths["defaultLocale"], "he-IL": paths["locale"], "scoop": SCOOP}


def row_values(files, facts):
    en_notes = ""
    try:
        en_notes = load_yaml(files[targets(facts["version"])["en-US"]].decode("utf-8"))["InstallationNotes"]
    except (KeyError, TypeError, ValueError, yaml.YAMLError):
        pass
    return {"version": facts["version"], "sha": facts["zip_sha256"],
            "other_sha": hashlib.sha256(b"another file").hexdigest(),
            "sha_short": facts["zip_sha256"][:63], "sha_upper": facts["zip_sha256"].upper(),
            "date": facts["release_date"], "repository": facts["repository"],
            "folder": winget_folder(facts["version"]),
            "en_notes": en_notes.replace("\n", "\n  ")}


def filled(value, values):
    if isinstance(value, str):
        return value.format(**values)
    if isinstance(value, list):
        return [filled(v, values) for v in value]
    if isinstance(value, dict):
        return {k: filled(v, values) for k, v in value.items()}
    return value


def break_on_purpose(files, facts, row, values):
    """The row's fault: (files, facts) with it, or a text saying why the row does not
    apply."""
    _, target, old, new, _ = row
    if target == "facts":
        return files, dict(facts, **{old: filled(new, values)})
    path = targets(facts["version"]).get(target) or target.format(**values)
    broken = dict(files)
    if old is None:
        if new is None:
            broken.pop(path, None)
        else:
            broken[path] = new.format(**values).encode("utf-8")
        return broken, facts
    if path not in files:
        return "%s is not among the made manifests" % path
    text = files[path].decode("utf-8")
    if old.startswith("re:"):
        changed, count = re.subn(old[3:], lambda _: new.format(**values), text)
    else:
        old = old.format(**values)
        count = text.count(old)
        changed = text.replace(old, new.format(**values))
    if count != 1:
        return "%r is %d times in %s, not once" % (old, count, path)
    broken[path] = changed.encode("utf-8")
    return broken, facts


def broken_rows(files, facts):
    """For each row of BROKEN: (what is wrong, the problem reported that it expects or
    None, every problem reported)."""
    values = row_values(files, facts)
    results = []
    for row in BROKEN:
        broken = break_on_purpose(files, facts, row, values)
        if isinstance(broken, str):
            results.append((row[0], None, ["the row does not apply: " + broken]))
            continue
        wanted = row[4].format(**values)
        problems = check(*broken)
        results.append((row[0], next((p for p in problems if wanted in p), None), problems))
    return results


def loader_keeps_strings():
    """Whether the loader keeps a date and an all-digit version strings, where PyYAML's
    default loader makes them a date and a number (else the sample shows nothing), and
    what each made of them."""
    text = "ReleaseDate: 2026-12-19\nPackageVersion: 10\n"
    ours, theirs = load_yaml(text), yaml.safe_load(text)
    kept = (all(isinstance(v, str) for v in ours.values())
            and not any(isinstance(v, str) for v in theirs.values()))
    return kept, "the manifests' YAML loader keeps a date and an all-digit version strings (%r)," \
        " where PyYAML's default loader makes %r" % (ours, theirs)


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__.strip())
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.abspath(os.path.join(here, "..", ".."))
    import importlib.util
    spec = importlib.util.spec_from_file_location("release_run", os.path.join(here, "run.py"))
    run = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(run)
    top = os.path.abspath(argv[1])
    dist = files_under(top)
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        found = re.search(r"SOURCE_DATE_EPOCH=(\d+)", dist.get("BUILDINFO.txt", b"").decode())
        epoch = found.group(1) if found else "0"
    facts = facts_of(dist, root, int(epoch), run.version_resource(dist.get("nuvrel.exe", b"")))
    problems = check(dist, facts)
    for problem in problems:
        print("FAIL " + problem)
    print("%s: the manifests %s" % (top, "have %d problems" % len(problems) if problems else "pass"))
    kept, what = loader_keeps_strings()
    print("%s %s" % ("ok  " if kept else "FAIL", what))
    failed = bool(problems) or not kept
    for what, found, everything in broken_rows(dist, facts):
        print("%s wrong on purpose, %s: %s" % ("ok  " if found else "FAIL", what,
                                               found or "; ".join(everything) or "no problem found"))
        failed = failed or not found
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
