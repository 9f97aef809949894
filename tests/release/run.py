#!/usr/bin/env python3
"""Release checks: scripts/release.sh run on two copies of the source tree.

Two copies of the working tree, in folders of different names and lengths, each make
the release (the second under another time zone and umask); then:
  - both dist/ folders are byte-identical, and SHA256SUMS checks and covers them;
  - the packaged nuvrel.exe is build/windows/src/shell/nuvrel.exe, byte for byte;
  - the zips hold exactly the expected entries, with fixed times, order and modes, and
    their text files Windows line ends;
  - THIRD-PARTY-NOTICES.txt, in each zip and beside nuvrel.exe, names every component
    that the programs' link maps show and gives its licence; the kit's programs are
    the build tree's ones stripped, and the build tree keeps them whole;
  - BUILDINFO.txt names the version of every tool that shaped the bytes, and
    CHANGELOG.md has the version's notes;
  - the version shows in the zips' names, the guides, run-checks.cmd and the exe's
    version resource and manifest; no build folder is left in any program; every program is a
    64-bit PE without a time stamp that imports only Windows' own DLLs;
  - nuvrel.exe's hardening (tests/release/hardening.py): ASLR with high entropy and its
    relocations, DEP, no section both writable and executable, the imports exactly the
    README's list, the manifest's asInvoker without uiAccess; and each check fails
    alone, naming its flag, on a copy made wrong on purpose;
  - the winget and Scoop manifests in dist/package-managers/ name this release in every
    field checked (tests/release/manifests.py), in the signed release too, and each check
    fails, saying why, on a manifest made wrong on purpose;
  - signing with a throwaway certificate gives programs that osslsigncode verifies,
    the same bytes in both copies, and the password on no command line and in no log;
    a signature that does not verify stops the release and keeps the old dist/;
  - under Wine, the unpacked nuvrel.exe converts (the end-to-end conversion group), and
    the unpacked check kit's run-checks.cmd passes every contract and end-to-end test,
    names the SHA-256 of the nuvrel.exe it ran and prints one summary;
    with a stand-in program it reports failures, skips and a stop, with an exit code.
"""

import hashlib
import io
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import importlib.util
import xml.etree.ElementTree as ElementTree
import zipfile

import hardening
import manifests

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
WITH_WINE = os.path.join(ROOT, "scripts", "with-wine.sh")
E2E = os.path.join(ROOT, "tests", "wine", "run.sh")
TEST_BUILD_EXE = os.path.join(ROOT, "build", "windows", "src", "shell", "nuvrel.exe")
OBJDUMP = "x86_64-w64-mingw32-objdump"
CXX = "x86_64-w64-mingw32-g++-posix"
KIT_STANDIN = os.path.join(ROOT, "build", "windows", "tests", "kit_standin.exe")

PROGRAM_ENTRIES = ["nuvrel.exe", "guide-he.html", "guide-en.html", "LICENSE.txt",
                   "THIRD-PARTY-NOTICES.txt"]
KIT_FILES = ["run-checks.cmd", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"]
NOTICES = "THIRD-PARTY-NOTICES.txt"
STRIP = "x86_64-w64-mingw32-strip"


def load_notices_script():
    spec = importlib.util.spec_from_file_location(
        "third_party_notices", os.path.join(ROOT, "scripts", "third-party-notices.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


notices_script = load_notices_script()
# DLLs that every Windows has; a program needs no other beside it. (bcrypt.dll, in every
# Windows since Vista, gives the end-to-end tests the SHA-256 of the nuvrel.exe they run;
# ole32.dll lets the kit's rich edit control copy through OLE, as WordPad does, and with
# oleaut32.dll drives Word where it is installed.)
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll", "advapi32.dll",
                "gdi32.dll", "winmm.dll", "bcrypt.dll", "ole32.dll", "oleaut32.dll"}
MINGW_RUNTIME_DLLS = re.compile(r"lib(stdc\+\+|gcc|winpthread)|mingw", re.IGNORECASE)
SUMMARY = re.compile(r"^Nuvrel checks: (\d+) passed, (\d+) failed, (\d+) skipped"
                     r" - see nuvrel-checks\.txt$")

failures = []


def check(condition, what):
    """Reports a check; what follows the first line of what (the output that explains
    a failure) is shown only when it fails."""
    headline, _, detail = what.partition("\n")
    print("  %s %s" % ("ok  " if condition else "FAIL", headline))
    if not condition:
        if detail:
            print(detail)
        failures.append(headline)
    return condition


def step(title):
    print("\n-- " + title)
    sys.stdout.flush()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        found = re.search(r"project\(\s*nuvrel\s+VERSION\s+(\d+\.\d+\.\d+)", f.read())
    if not found:
        sys.exit("release checks: no project(nuvrel VERSION ...) in CMakeLists.txt")
    return found.group(1)


def source_date_epoch():
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given:
        return int(given)
    return int(subprocess.check_output(["git", "-C", ROOT, "log", "-1", "--format=%ct"]))


def copy_source_tree(target):
    """Copies the working tree's files (tracked or new, not ignored) into target."""
    listed = subprocess.check_output(
        ["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"])
    for name in sorted(set(listed.decode().split("\0")) - {""}):
        source = os.path.join(ROOT, name)
        if not os.path.isfile(source):
            continue  # deleted in the working tree
        destination = os.path.join(target, name)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copy2(source, destination)


def run_logged(command, log_path, cwd, env=None, timeout=900):
    """Runs a command with its output in a file (never a pipe: Wine programs may hold
    it open); returns the exit code and the output."""
    with open(log_path, "wb") as log:
        try:
            code = subprocess.run(command, cwd=cwd, env=env, stdout=log, stderr=log,
                                  stdin=subprocess.DEVNULL,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            code = "timeout"
    with open(log_path, "rb") as log:
        return code, log.read().decode("utf-8", "replace")


def release(tree, log_path, extra_env=None, umask=None):
    """Runs scripts/release.sh in a copy of the tree; returns its exit code, output and
    time."""
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))
    env.update(extra_env or {})
    previous = os.umask(umask) if umask is not None else None
    started = time.monotonic()
    try:
        code, output = run_logged(["bash", "scripts/release.sh"], log_path, tree, env)
    finally:
        if previous is not None:
            os.umask(previous)
    return code, output, time.monotonic() - started


def dist_files(tree):
    """Every file of dist/, by its path there (package-managers/... for the manifests)."""
    return manifests.files_under(os.path.join(tree, "dist"))


def tail(text, lines=25):
    return "\n".join("     | " + l for l in text.rstrip().split("\n")[-lines:])


# --- Windows programs ---------------------------------------------------------------

def pe_facts(data):
    """Machine, PE32+ or not, time stamp and subsystem of a PE file."""
    header = int.from_bytes(data[0x3C:0x40], "little")
    if data[header:header + 4] != b"PE\0\0":
        return None
    machine = int.from_bytes(data[header + 4:header + 6], "little")
    stamp = int.from_bytes(data[header + 8:header + 12], "little")
    optional = header + 24
    magic = int.from_bytes(data[optional:optional + 2], "little")
    subsystem = int.from_bytes(data[optional + 68:optional + 70], "little")
    return {"machine": machine, "pe32plus": magic == 0x20B, "stamp": stamp,
            "subsystem": subsystem}


def version_resource(data):
    """The version resource's fixed file version and its FileVersion, ProductVersion,
    CompanyName and ProductName strings."""
    facts = {}
    fixed = data.find((0xFEEF04BD).to_bytes(4, "little"))
    if fixed >= 0:
        ms = int.from_bytes(data[fixed + 8:fixed + 12], "little")
        ls = int.from_bytes(data[fixed + 12:fixed + 16], "little")
        facts["fixed"] = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    for key in ("FileVersion", "ProductVersion", "CompanyName", "ProductName"):
        at = data.find((key + "\0").encode("utf-16-le"))
        if at < 0:
            continue
        at += 2 * (len(key) + 1)
        while data[at:at + 2] == b"\0\0":  # padding to the next 32-bit boundary
            at += 2
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        facts[key] = data[at:end].decode("utf-16-le")
    return facts


def imported_dlls(path):
    output = subprocess.check_output([OBJDUMP, "-p", path]).decode()
    return re.findall(r"DLL Name: (\S+)", output)


def check_program(name, path, data, gui, forbidden_paths):
    facts = pe_facts(data)
    if not check(facts is not None, "%s is a PE file" % name):
        return
    check(facts["machine"] == 0x8664 and facts["pe32plus"],
          "%s is 64-bit (machine 0x%x, PE32+ %s)" % (name, facts["machine"], facts["pe32plus"]))
    check(facts["stamp"] == 0, "%s has no time stamp (0x%08x)" % (name, facts["stamp"]))
    check(facts["subsystem"] == (2 if gui else 3),
          "%s has the %s subsystem (%d)" % (name, "GUI" if gui else "console", facts["subsystem"]))
    dlls = imported_dlls(path)
    runtime = [d for d in dlls if MINGW_RUNTIME_DLLS.search(d)]
    foreign = [d for d in dlls if d.lower() not in WINDOWS_DLLS]
    check(dlls and not runtime and not foreign, "%s imports only Windows' own DLLs (%s)%s"
          % (name, ", ".join(dlls), (": not " + ", ".join(foreign)) if foreign else ""))
    left = [p for p in forbidden_paths
            if p.encode() in data or p.encode("utf-16-le") in data]
    check(not left, "%s holds no build folder%s" % (name, (": " + ", ".join(left)) if left else ""))


# --- the package ----------------------------------------------------------------------

def windows_line_ends(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def check_windows_line_ends(what, data):
    lines = data.count(b"\n")
    check(lines > 0 and data.count(b"\r\n") == lines and data.count(b"\r") == lines,
          "%s has Windows line ends only (%d lines)" % (what, lines))


def debug_sections(path):
    output = subprocess.check_output([OBJDUMP, "-h", path]).decode()
    return re.findall(r"^\s*\d+\s+(\.debug\S*)", output, re.M)


def coff_symbols(data):
    header = int.from_bytes(data[0x3C:0x40], "little")
    return int.from_bytes(data[header + 12:header + 16], "little")


def check_notices(zip_name, data, maps):
    """The notices name, for each program, the components its link map shows, and give
    the licence of each."""
    text = data.decode("utf-8", "replace").replace("\r", "")
    if not check(text != "", "%s holds %s" % (zip_name, NOTICES)):
        return
    for program, map_path in sorted(maps.items()):
        try:
            components = notices_script.program_components(map_path)
        except (OSError, ValueError) as error:
            check(False, "%s: the components of %s from its link map\n     | %s"
                  % (zip_name, program, error))
            continue
        check(components and "  %s: %s\n" % (program, ", ".join(components)) in text,
              "%s: %s names what %s contains: %s" % (zip_name, NOTICES, program,
                                                    ", ".join(components) or "nothing"))
        headings = [c for c in components
                    if not re.search(r"^(.* and )?%s( and .*)?\n=+\n" % re.escape(c), text, re.M)]
        check(not headings, "%s: %s gives the licence of each%s"
              % (zip_name, NOTICES, (": not of " + ", ".join(headings)) if headings else ""))
        if program == "nuvrel.exe":
            check("MinGW-w64 runtime" in components, "nuvrel.exe contains the MinGW-w64 runtime")
        if program == "platform_contract_test.exe":
            check("GoogleTest" in components and "Copyright 2008, Google Inc." in text,
                  "%s: platform_contract_test.exe contains GoogleTest, with its notice" % zip_name)


def check_buildinfo(text, version, epoch):
    compiler = subprocess.check_output([CXX, "--version"]).decode().split("\n")[0]
    linker = subprocess.check_output(["x86_64-w64-mingw32-ld", "--version"]).decode().split("\n")[0]
    cmake = subprocess.check_output(["cmake", "--version"]).decode().split("\n")[0]
    python = subprocess.check_output(["python3", "--version"]).decode().strip()
    wanted = ["Nuvrel %s" % version, "SOURCE_DATE_EPOCH=%d" % epoch, compiler, linker,
              "mingw-w64-x86-64-dev ", "googletest ", cmake, python, "zlib "]
    missing = [w for w in wanted if w not in text]
    check(not missing, "BUILDINFO.txt names the version, the time and every tool's version%s"
          % (": not " + ", ".join(missing) if missing else ""))

def zip_time(epoch):
    when = time.gmtime(max(epoch, 315532800))
    return when[:5] + (when[5] - when[5] % 2,)


def check_zip_layout(zip_name, data, expected_names, epoch):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        infos = archive.infolist()
        names = [i.filename for i in infos]
        check(names == expected_names, "%s holds %s (it holds %s)" % (zip_name, expected_names, names))
        check(archive.testzip() is None, "%s: every entry's CRC is right" % zip_name)
        odd = ["%s: time %s, mode %o, system %d, method %d, extra %r" % (
            i.filename, i.date_time, i.external_attr >> 16, i.create_system, i.compress_type,
            i.extra) for i in infos
            if i.date_time != zip_time(epoch) or i.external_attr != 0o100644 << 16
            or i.create_system != 3 or i.compress_type != zipfile.ZIP_DEFLATED or i.extra]
        check(not odd, "%s: every entry at %s, mode 644, deflated, no extra field%s" % (
            zip_name, "%04d-%02d-%02d %02d:%02d:%02d" % zip_time(epoch),
            ("; not: " + "; ".join(odd)) if odd else ""))
        check(not archive.comment, "%s has no comment" % zip_name)
        return {i.filename: archive.read(i) for i in infos}


def check_guide(name, text, version, hebrew):
    check("@NUVREL_" not in text, "%s: no placeholder left" % name)
    check(version in text, "%s shows the version %s" % (name, version))
    check(re.search(r'<meta charset="utf-8">', text, re.IGNORECASE) is not None,
          "%s declares UTF-8" % name)
    command = "Get-FileHash .\\nuvrel-%s-win64.zip -Algorithm SHA256" % version
    check(command in text, "%s gives the check of this zip: %s" % (name, command))
    repository = manifests.read_repository(ROOT) or "?/?"
    lines = ["winget install Nuvrel.Nuvrel", "scoop bucket add nuvrel https://github.com/%s/scoop-nuvrel"
             % repository.split("/")[0], "scoop install nuvrel"]
    missing = [l for l in lines if l not in text]
    check(not missing, "%s gives the package managers' install lines%s"
          % (name, (": not " + "; ".join(missing)) if missing else ""))
    links = re.findall(r'(?:src|href)\s*=\s*"([^"]*)"', text)
    outside = [l for l in links if ":" in l or l.startswith("/")]
    check(not outside and "url(" not in text and "@import" not in text,
          "%s fetches nothing from outside (links %s)" % (name, links))
    if not hebrew:
        # Marks inside a right-to-left run are laid out with it, reversed, in a
        # left-to-right page: they belong outside it.
        inside = re.findall(r'<(\w+)[^>]*\bdir="rtl"[^>]*>([^<]*[“”"][^<]*)</\1>', text)
        check(not inside, "%s: no quotation mark inside a right-to-left run%s"
              % (name, (": " + ", ".join(t for _, t in inside)) if inside else ""))
    if hebrew:
        check(re.search(r'<html[^>]*\blang="he"[^>]*\bdir="rtl"', text) is not None,
              "%s is Hebrew laid out right to left" % name)
        plain = re.sub(r"<[^>]*>", "", text)
        for words in ("Nuvrel פעיל", "יציאה", "Alt+Shift+H ממיר טקסט בכל תוכנה", "shell:startup"):
            check(words in plain, "%s has %r" % (name, words))


def built_program(build, name):
    for folder, subfolders, files in os.walk(build):
        subfolders[:] = [d for d in subfolders if d != "CMakeFiles"]
        if name in files:
            return os.path.join(folder, name)
    return None


def check_package(tree, dist, version, epoch, forbidden_paths):
    program_zip = "nuvrel-%s-win64.zip" % version
    kit_zip = "nuvrel-%s-checks-win64.zip" % version
    uploaded = [program_zip, kit_zip, "nuvrel.exe", NOTICES, "BUILDINFO.txt", "SHA256SUMS"]
    expected = uploaded + sorted(manifests.winget_files(version)) + [manifests.SCOOP]
    unexpected = sorted(set(dist) - set(expected))
    missing = [n for n in expected if n not in dist]
    check(not unexpected and not missing, "dist/ holds %s and the manifests in package-managers/%s%s"
          % (", ".join(uploaded), "; not: " + ", ".join(missing) if missing else "",
             "; and also: " + ", ".join(unexpected) if unexpected else ""))
    if program_zip not in dist or kit_zip not in dist or "nuvrel.exe" not in dist:
        return None

    # The release uploads the files at dist/'s top; the manifests are for the package
    # managers' repositories, not release assets.
    listed = re.findall(r"^[0-9a-f]{64}  (\S+)$", dist.get("SHA256SUMS", b"").decode(), re.M)
    check(sorted(listed) == sorted(n for n in dist if "/" not in n and n != "SHA256SUMS"),
          "SHA256SUMS covers every other file at dist/'s top (it lists %s)" % listed)
    code, output = run_logged(["sha256sum", "-c", "SHA256SUMS"], os.path.join(WORK, "sums.log"),
                              os.path.join(tree, "dist"))
    check(code == 0, "sha256sum -c SHA256SUMS passes in dist/\n" + tail(output))

    check(dist["nuvrel.exe"] == read(TEST_BUILD_EXE),
          "dist/nuvrel.exe is build/windows/src/shell/nuvrel.exe, byte for byte")

    program = check_zip_layout(program_zip, dist[program_zip], PROGRAM_ENTRIES, epoch)
    if "nuvrel.exe" in program:
        check(program["nuvrel.exe"] == dist["nuvrel.exe"], "%s: nuvrel.exe is dist/nuvrel.exe" % program_zip)
    if "LICENSE.txt" in program:
        check(program["LICENSE.txt"] == windows_line_ends(read(os.path.join(ROOT, "LICENSE"))),
              "%s: LICENSE.txt is the repository's LICENSE, with Windows line ends" % program_zip)
        check(b"MIT License" in program["LICENSE.txt"] and b"Nuvrel developers" in program["LICENSE.txt"],
              "LICENSE is the MIT license of the Nuvrel developers")
    for name, hebrew in (("guide-he.html", True), ("guide-en.html", False)):
        if name in program:
            check_guide(name, program[name].decode("utf-8"), version, hebrew)

    with zipfile.ZipFile(os.path.join(tree, "dist", kit_zip)) as archive:
        kit_names = archive.namelist()
    programs = [n for n in kit_names if n.endswith((".exe", ".dll"))]
    check("platform_contract_test.exe" in programs, "the kit holds platform_contract_test.exe")
    check("end_to_end_test.exe" in programs and "nuvrel.exe" in programs,
          "the kit holds end_to_end_test.exe and the nuvrel.exe it starts")
    check("slow_owner.exe" in programs,
          "the kit holds slow_owner.exe, the slow clipboard owner the checks start")
    check("planted_library.dll" in programs,
          "the kit holds planted_library.dll, the library the checks plant beside a copy of"
          " nuvrel.exe")
    kit = check_zip_layout(kit_zip, dist[kit_zip], programs + KIT_FILES, epoch)
    if "LICENSE.txt" in kit and "LICENSE.txt" in program:
        check(kit["LICENSE.txt"] == program["LICENSE.txt"], "%s: LICENSE.txt is the program's" % kit_zip)
    for zip_name, entries in ((program_zip, program), (kit_zip, kit)):
        for name in entries:
            if name.endswith((".txt", ".cmd")):
                check_windows_line_ends("%s: %s" % (zip_name, name), entries[name])
    unpacked = os.path.join(WORK, "kit-programs")
    with zipfile.ZipFile(os.path.join(tree, "dist", kit_zip)) as archive:
        archive.extractall(unpacked, programs)
    maps = {}
    for name in programs:
        built = built_program(os.path.join(tree, "build", "release"), name)
        if not check(built is not None, "%s: %s is in the release's build tree" % (kit_zip, name)):
            continue
        maps[name] = os.path.splitext(built)[0] + ".map"
        stripped = os.path.join(WORK, "stripped-" + name)
        subprocess.run([STRIP, "--strip-all", "-o", stripped, built], check=True,
                       env=dict(os.environ, SOURCE_DATE_EPOCH="0"))
        check(kit.get(name) == read(stripped),
              "%s: %s is the build tree's one, stripped (%d bytes, %d unstripped)"
              % (kit_zip, name, len(kit.get(name, b"")), os.path.getsize(built)))
        whole = debug_sections(built)
        # nuvrel.exe is linked stripped: the build tree has no more of it than the kit.
        check((name == "nuvrel.exe" or whole or coff_symbols(read(built)) > 0)
              and not debug_sections(os.path.join(unpacked, name))
              and coff_symbols(kit.get(name, b"")) == 0,
              "%s ships without debug sections and symbols; the build tree's keeps %d"
              " symbols and %s" % (name, coff_symbols(read(built)), ", ".join(whole[:3]) or
                                   "no debug section"))
    check(kit.get("nuvrel.exe") == dist["nuvrel.exe"],
          "%s: nuvrel.exe is dist/nuvrel.exe, byte for byte" % kit_zip)
    script = kit.get("run-checks.cmd", b"")
    check(script.count(b"\n") > 10, "run-checks.cmd has its %d lines" % script.count(b"\n"))
    release_build = os.path.join(tree, "build", "release")
    check_notices(program_zip, program.get(NOTICES, b""),
                  {"nuvrel.exe": os.path.join(release_build, "src", "shell", "nuvrel.map")})
    check_notices(kit_zip, kit.get(NOTICES, b""), maps)
    check(dist.get(NOTICES) == program.get(NOTICES),
          "dist/%s (beside nuvrel.exe) is the one of %s" % (NOTICES, program_zip))
    check_buildinfo(dist.get("BUILDINFO.txt", b"").decode("utf-8", "replace"), version, epoch)
    check(b"@NUVREL_" not in script and ("Nuvrel %s" % version).encode() in script,
          "run-checks.cmd shows the version")

    manifest = re.search(rb'<assemblyIdentity type="win32" name="Nuvrel" version="([0-9.]+)"',
                         dist["nuvrel.exe"])
    check(manifest is not None and manifest.group(1) == (version + ".0").encode(),
          "nuvrel.exe's manifest names the version %s.0 (%s)"
          % (version, manifest.group(1).decode() if manifest else "no manifest"))
    resource = version_resource(dist["nuvrel.exe"])
    check(resource.get("fixed") == version + ".0" and resource.get("FileVersion") == version
          and resource.get("ProductVersion") == version,
          "nuvrel.exe's version resource shows %s (%s)" % (version, resource))

    check_program("nuvrel.exe", os.path.join(tree, "dist", "nuvrel.exe"), dist["nuvrel.exe"],
                  True, forbidden_paths)
    check_hardening(os.path.join(tree, "dist", "nuvrel.exe"))
    for name in programs:
        check_program(name, os.path.join(unpacked, name), kit[name], name == "nuvrel.exe",
                      forbidden_paths)
    check_manifests(dist, version, epoch, "")
    return {"program_zip": program_zip, "kit_zip": kit_zip, "kit_programs": programs}


def check_hardening(path):
    """nuvrel.exe's hardening against the README's list of libraries; then each check on
    a copy made wrong on purpose."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme_text = f.read()
    for _, passed, what in hardening.check_exe(path, readme_text):
        check(passed, "nuvrel.exe's hardening, " + what)
    folder = os.path.join(WORK, "hardening")
    os.makedirs(folder, exist_ok=True)
    for _, passed, what in hardening.check_wrong_copies(path, readme_text, folder):
        check(passed, "nuvrel.exe's hardening, " + what)


def check_manifests(dist, version, epoch, which):
    """The winget and Scoop manifests against the release; then, on manifests made wrong
    on purpose, that each check fails and says why (in the unsigned release only)."""
    facts = manifests.facts_of(dist, ROOT, epoch, version_resource(dist.get("nuvrel.exe", b"")))
    problems = manifests.check(dist, facts)
    check(not problems and facts["version"] == version,
          "the %swinget and Scoop manifests name this release (%s, SHA-256 %s), in every field checked%s"
          % (which, facts["zip_name"], facts["zip_sha256"][:16],
             "".join("\n     | " + p for p in problems)))
    if which:
        return
    check(*manifests.loader_keeps_strings())
    for what, found, everything in manifests.broken_rows(dist, facts):
        check(found is not None, "a manifest made wrong on purpose, %s: %s" % (
            what, found or "not reported\n" + "".join("     | %s\n" % p for p in everything or ["no problem"])))


def check_repository_setting():
    """scripts/repository.txt goes into URLs, sed's replacement and the manifests: the
    release takes only a GitHub owner/name, and the manifests' writer refuses anything
    else too."""
    folder = os.path.join(WORK, "repository-setting")
    os.makedirs(os.path.join(folder, "scripts"))
    common = os.path.join(ROOT, "scripts", "common.sh")
    cases = [("nuvrel/nuvrel", True), ("Some-Owner/nuvrel.app_2", True), ("", False),
             ("nuvrel", False), ("a/b/c", False), ("-owner/nuvrel", False), ("owner-/nuvrel", False),
             ("owner/..", False), ("owner/nuvrel; touch x", False), ("owner/nu|vrel", False),
             ("owner/$(id)", False), ("owner/nuvrel\nother/nuvrel", False), ("owner/nu vrel", False)]
    for value, accepted in cases:
        with open(os.path.join(folder, "scripts", "repository.txt"), "w") as f:
            f.write("# the setting\n%s\n" % value)
        read = subprocess.run(["bash", "-c", 'source "$0"; ROOT=$1; read_repository', common, folder],
                              capture_output=True, text=True)
        write = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "package-manifests.py"),
                                os.path.join(folder, "out"), "1.0.0", value, os.devnull],
                               capture_output=True, text=True,
                               env=dict(os.environ, SOURCE_DATE_EPOCH="0"))
        refused_write = "not a GitHub repository" in write.stderr
        if accepted:
            ok = read.returncode == 0 and read.stdout == value + "\n" and not refused_write
        else:
            ok = read.returncode != 0 and "repository.txt" in read.stderr and refused_write
        check(ok,
              "scripts/repository.txt %r: %s by the release and by the manifests' writer\n     | %s%s"
              % (value, "taken" if accepted else "refused", read.stderr.strip() or read.stdout.strip(),
                 "; " + write.stderr.strip() if write.stderr.strip() else ""))


# --- signing ----------------------------------------------------------------------------

def openssl(*arguments, cwd):
    subprocess.run(["openssl"] + list(arguments), cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder, password):
    """A self-signed code-signing certificate, and one issued by a test root, each in a
    PKCS#12 file under the password (passed to openssl through a file)."""
    os.makedirs(folder, mode=0o700)
    with open(os.path.join(folder, "password"), "w") as f:
        f.write(password)
    usage = ["-addext", "extendedKeyUsage=codeSigning", "-addext", "keyUsage=digitalSignature"]
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out",
            "self.pem", "-days", "2", "-subj", "/CN=Nuvrel release check", *usage, cwd=folder)
    openssl("pkcs12", "-export", "-inkey", "self.key", "-in", "self.pem", "-out", "self.pfx",
            "-passout", "file:password", cwd=folder)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out",
            "root.pem", "-days", "2", "-subj", "/CN=Nuvrel release check root", "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign", cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr",
            "-subj", "/CN=Nuvrel release check leaf", cwd=folder)
    with open(os.path.join(folder, "leaf.ext"), "w") as f:
        f.write("extendedKeyUsage=codeSigning\nkeyUsage=digitalSignature\n")
    openssl("x509", "-req", "-in", "leaf.csr", "-CA", "root.pem", "-CAkey", "root.key",
            "-CAcreateserial", "-out", "leaf.pem", "-days", "2", "-extfile", "leaf.ext", cwd=folder)
    openssl("pkcs12", "-export", "-inkey", "leaf.key", "-in", "leaf.pem", "-out", "leaf.pfx",
            "-passout", "file:password", cwd=folder)


def make_recording_tools(folder, log_path):
    """osslsigncode and openssl in front of the real ones on PATH, recording each call's
    arguments and environment."""
    os.makedirs(folder)
    for tool in ("osslsigncode", "openssl"):
        real = shutil.which(tool)
        with open(os.path.join(folder, tool), "w") as f:
            f.write('#!/bin/sh\n{ printf "%%s\\n" "== %s $*"; env; } >> "%s"\nexec "%s" "$@"\n'
                    % (tool, log_path, real))
        os.chmod(os.path.join(folder, tool), 0o755)


class CommandLineWatch:
    """Reads every process's command line (what ps shows) while a run lasts."""

    def __init__(self, secret):
        self.secret = secret.encode()
        self.seen = []
        self.samples = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)

    def watch(self):
        while not self.done.is_set():
            for pid in os.listdir("/proc"):
                if not pid.isdigit():
                    continue
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        line = f.read()
                except OSError:
                    continue
                if self.secret in line:
                    self.seen.append(line.replace(b"\0", b" ").decode("utf-8", "replace"))
            self.samples += 1
            time.sleep(0.005)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()


def verify_signature(path, ca_file, log_name):
    return run_logged(["osslsigncode", "verify", "-CAfile", ca_file, "-in", path],
                      os.path.join(WORK, log_name), WORK)


def check_signing(tree_a, tree_b, info, unsigned_dist, version):
    password = "throwaway pass 'with' \"quotes\" $and spaces %s" % secrets.token_hex(8)
    keys = os.path.join(WORK, "signing")
    make_certificates(keys, password)
    calls = os.path.join(WORK, "signing-calls.log")
    tools = os.path.join(WORK, "recording-tools")
    make_recording_tools(tools, calls)
    path = tools + os.pathsep + os.environ["PATH"]
    signing = {"NUVREL_SIGN_PFX": os.path.join(keys, "self.pfx"),
               "NUVREL_SIGN_PASSWORD": password, "PATH": path}

    for case, env in (("a certificate without its password",
                       {"NUVREL_SIGN_PFX": os.path.join(keys, "self.pfx")}),
                      ("a password without a certificate", {"NUVREL_SIGN_PASSWORD": password})):
        code, output, _ = release(tree_a, os.path.join(WORK, "release-misconfigured.log"), env)
        check(code not in (0, "timeout") and "set both" in output,
              "signing asked with %s: the release stops and says so\n%s" % (case, tail(output, 3)))

    with CommandLineWatch(password) as watch:
        code, output, seconds = release(tree_a, os.path.join(WORK, "release-signed-a.log"), signing)
    if not check(code == 0, "signed release in copy A (%.0f s)\n%s" % (seconds, tail(output))):
        return
    signed = dist_files(tree_a)
    recorded = read(calls).decode("utf-8", "replace")
    sign_calls = [l for l in recorded.split("\n") if l.startswith("== osslsigncode sign ")]
    check(len(sign_calls) == 1 + len(info["kit_programs"]),
          "osslsigncode signed nuvrel.exe and the kit's programs (%d calls seen)" % len(sign_calls))
    check(password not in recorded,
          "the password is in no argument or environment of osslsigncode or openssl")
    check(not watch.seen, "the password is on no process's command line (%d samples of /proc)%s"
          % (watch.samples, "".join("\n     | " + l for l in watch.seen[:3])))
    check(password not in output, "the password is not in the release's output")

    check(signed["nuvrel.exe"] != unsigned_dist["nuvrel.exe"], "the signed nuvrel.exe differs from the unsigned one")
    code, output = run_logged(["sha256sum", "-c", "SHA256SUMS"], os.path.join(WORK, "sums-signed.log"),
                              os.path.join(tree_a, "dist"))
    check(code == 0, "sha256sum -c SHA256SUMS passes in the signed dist/\n" + tail(output))
    check(re.search(rb"^[0-9a-f]{64}  nuvrel\.exe$", signed["SHA256SUMS"], re.M) and
          signed["SHA256SUMS"] != unsigned_dist["SHA256SUMS"], "SHA256SUMS has the signed files' sums")
    signer = subprocess.run(["osslsigncode", "--version"], capture_output=True, text=True)
    signer = (signer.stdout + signer.stderr).split("\n")[0]
    check(("osslsigncode (signing): " + signer).encode() in signed.get("BUILDINFO.txt", b""),
          "the signed release's BUILDINFO.txt names the signing tool: %s" % signer)
    check(signed[info["program_zip"]] != unsigned_dist[info["program_zip"]],
          "the signed release's zip differs from the unsigned one")
    check_manifests(signed, version, EPOCH, "signed release's ")

    self_pem = os.path.join(keys, "self.pem")
    code, output = verify_signature(os.path.join(tree_a, "dist", "nuvrel.exe"), self_pem, "verify-exe.log")
    check(code == 0 and "Nuvrel release check" in output,
          "osslsigncode verify accepts dist/nuvrel.exe, signed by the test's certificate\n" + tail(output, 8))
    unpacked = os.path.join(WORK, "signed-unpacked")
    for zip_name, names in ((info["program_zip"], ["nuvrel.exe"]), (info["kit_zip"], info["kit_programs"])):
        with zipfile.ZipFile(os.path.join(tree_a, "dist", zip_name)) as archive:
            archive.extractall(unpacked)
        for name in names:
            code, output = verify_signature(os.path.join(unpacked, name), self_pem, "verify-zip.log")
            check(code == 0, "osslsigncode verify accepts %s in %s\n%s" % (name, zip_name, tail(output, 8)))
    check(read(os.path.join(unpacked, "nuvrel.exe")) == signed["nuvrel.exe"],
          "the zip's nuvrel.exe is the signed dist/nuvrel.exe")
    facts = version_resource(signed["nuvrel.exe"])
    check(facts.get("FileVersion") == version,
          "the signed nuvrel.exe keeps its version resource (%s)" % facts)

    code, output, seconds = release(tree_b, os.path.join(WORK, "release-signed-b.log"), signing)
    if check(code == 0, "signed release in copy B (%.0f s)" % seconds):
        other = dist_files(tree_b)
        differing = [n for n in signed if other.get(n) != signed[n]]
        check(not differing, "signing is reproducible: copies A and B give the same signed dist/%s"
              % ((" (not: %s)" % differing) if differing else ""))

    # A signature that does not verify (a certificate whose root is nowhere) stops the
    # release, and the dist/ of before stays; the root in NUVREL_SIGN_CAFILE lets it by.
    before = dist_files(tree_a)
    leaf = dict(signing, NUVREL_SIGN_PFX=os.path.join(keys, "leaf.pfx"))
    code, output, _ = release(tree_a, os.path.join(WORK, "release-unverified.log"), leaf)
    check(code not in (0, "timeout") and "NUVREL_SIGN_CAFILE" in output,
          "a signature without its root certificate stops the release and names NUVREL_SIGN_CAFILE\n"
          + tail(output, 4))
    check(dist_files(tree_a) == before, "after that failure dist/ is the one of before")
    leaf["NUVREL_SIGN_CAFILE"] = os.path.join(keys, "root.pem")
    code, output, _ = release(tree_a, os.path.join(WORK, "release-rooted.log"), leaf)
    if check(code == 0, "with the root in NUVREL_SIGN_CAFILE the release signs\n" + tail(output, 4)):
        code, output = verify_signature(os.path.join(tree_a, "dist", "nuvrel.exe"),
                                        os.path.join(keys, "root.pem"), "verify-rooted.log")
        check(code == 0 and "Nuvrel release check leaf" in output,
              "osslsigncode verify accepts it against the test root\n" + tail(output, 8))
    shutil.rmtree(keys)


# --- under Wine -------------------------------------------------------------------------

def check_kit_under_wine(kit_zip_path, version, program_sha256):
    kit = os.path.join(WORK, "checks kit (1)")  # a folder name as a download can have
    with zipfile.ZipFile(kit_zip_path) as archive:
        archive.extractall(kit)
        packed = sorted(archive.namelist())
    log = os.path.join(WORK, "kit-console.txt")
    started = time.monotonic()
    code, _ = run_logged([WITH_WINE, "bash", "-c", 'wine cmd /c run-checks.cmd /nopause > "$0" 2>&1',
                          log], os.path.join(WORK, "kit-wine.log"), kit, timeout=600)
    seconds = time.monotonic() - started
    console = read(log).decode("utf-8", "replace").replace("\r", "")
    report_path = os.path.join(kit, "nuvrel-checks.txt")
    report = read(report_path).decode("utf-8", "replace").replace("\r", "") if os.path.exists(report_path) else ""
    check(code == 0, "run-checks.cmd /nopause under Wine ends with exit code 0 (%s, %.0f s)\n%s"
          % (code, seconds, tail(report or console)))
    lines = report.split("\n")
    check(lines[0] == "Nuvrel %s checks" % version and len(lines) > 1
          and re.match(r"^Windows: .*\d+\.\d+\.\d+", lines[1]) is not None,
          "the report starts with the version and Windows' version and build (%r)" % lines[:2])
    summaries = [l for l in console.split("\n") if SUMMARY.match(l)]
    check(len(summaries) == 1, "the console shows one summary line (%r)" % console.strip().split("\n")[-1:])
    check(report.rstrip().split("\n")[-1:] == summaries[:1], "the report ends with the same summary")

    xml_path = os.path.join(kit, "nuvrel-checks.xml")
    if not check(os.path.exists(xml_path), "the JUnit XML report nuvrel-checks.xml is written"):
        return
    cases = ElementTree.parse(xml_path).getroot().iter("testcase")
    names = ["%s.%s" % (c.get("classname"), c.get("name")) for c in cases]
    passing = [n for n in names if "[       OK ] %s (" % n in report]
    check(names and passing == names, "every one of the %d tests passes in the report%s" % (
        len(names), "".join("\n     | not passed: " + n for n in names if n not in passing)))
    if summaries:
        counts = SUMMARY.match(summaries[0]).groups()
        check(counts == (str(len(names)), "0", "0"),
              "the summary counts %d passed, 0 failed, 0 skipped (%s)" % (len(names), summaries[0]))
    end_to_end = [n for n in names if n.startswith("EndToEnd")]
    check(len(end_to_end) >= 7 and len(names) - len(end_to_end) >= 18,
          "the XML report holds the contract tests and the end-to-end tests (%d of %d)"
          % (len(end_to_end), len(names)))
    check("SHA-256 %s " % program_sha256 in report,
          "the report names the SHA-256 of the nuvrel.exe it ran, dist/nuvrel.exe's %s" % program_sha256)
    for line in report.split("\n"):
        if line.startswith("[ TIMES    ]") or line.startswith("[ NOTE     ] Wine"):
            print("     | " + line)
    left = sorted(set(os.listdir(kit)) - set(packed))
    check(left == ["nuvrel-checks.txt", "nuvrel-checks.xml"],
          "the kit adds only its two reports to its folder (%s)" % left)
    print("     | %s" % (summaries[0] if summaries else "(no summary)"))


def check_kit_script_with_stand_in(kit_zip_path):
    """run-checks.cmd with a stand-in for both test programs that fails, skips and stops."""
    folder = os.path.join(WORK, "stand-in")
    alone = os.path.join(WORK, "script alone")
    os.makedirs(folder)
    os.makedirs(alone)
    with zipfile.ZipFile(kit_zip_path) as archive:
        script = archive.read("run-checks.cmd")
        archive.extract("junit_merge.exe", folder)
    for target in (folder, alone):
        with open(os.path.join(target, "run-checks.cmd"), "wb") as f:
            f.write(script)
    shutil.copy(KIT_STANDIN, os.path.join(folder, "platform_contract_test.exe"))
    # The same stand-in runs as the end-to-end program; the programs they start are there
    # only by name.
    for name in ("end_to_end_test.exe", "nuvrel.exe", "clipboard_holder.exe", "clipboard_viewer.exe",
                 "slow_owner.exe"):
        shutil.copy(KIT_STANDIN, os.path.join(folder, name))
    runs = [
        # case, folder, environment prefix, arguments, stdin, exit code, summary
        ("a failure and a skip", folder, "", "/nopause", "", 1,
         "Nuvrel checks: 6 passed, 2 failed, 2 skipped - see nuvrel-checks.txt"),
        ("a program that stops", folder, "NUVREL_STANDIN_STOP=1", "/nopause", "", 3,
         "Nuvrel checks: platform_contract_test.exe stopped before the end (exit code 3)"
         " - see nuvrel-checks.txt"),
        ("no /nopause, a key pressed", folder, "", "", "\r\n", 1,
         "Nuvrel checks: 6 passed, 2 failed, 2 skipped - see nuvrel-checks.txt"),
        ("the script without the programs", alone, "", "/nopause", "", 2, None),
    ]
    script = ""
    for number, (_, where, env, arguments, key, _, _) in enumerate(runs):
        with open(os.path.join(WORK, "key-%d" % number), "w") as f:
            f.write(key)
        script += ('cd "%s" && %s wine cmd /c run-checks.cmd %s < "%s" > "%s" 2>&1; echo $? > "%s"\n'
                   % (where, env, arguments, os.path.join(WORK, "key-%d" % number),
                      os.path.join(WORK, "stand-in-%d.txt" % number),
                      os.path.join(WORK, "stand-in-%d.code" % number)))
        if number == 0:
            script += 'cp "%s" "%s"\n' % (os.path.join(folder, "nuvrel-checks.txt"),
                                          os.path.join(WORK, "stand-in-report.txt"))
    run_logged([WITH_WINE, "bash", "-c", script], os.path.join(WORK, "stand-in-wine.log"), WORK, timeout=600)
    for number, (case, _, _, arguments, _, expected_code, summary) in enumerate(runs):
        code_path = os.path.join(WORK, "stand-in-%d.code" % number)
        code = read(code_path).decode().strip() if os.path.exists(code_path) else "none"
        console = read(os.path.join(WORK, "stand-in-%d.txt" % number)).decode("utf-8", "replace")
        lines = [l for l in console.replace("\r", "").split("\n") if l.strip()]
        check(code == str(expected_code), "stand-in, %s: exit code %s (expected %d)\n%s"
              % (case, code, expected_code, tail(console, 6)))
        if summary is not None:
            check(summary in lines, "stand-in, %s: the summary reads %r" % (case, summary))
            after = lines[lines.index(summary) + 1:] if summary in lines else []
            check(bool(after) == (arguments == ""),
                  "stand-in, %s: %s for a key after the summary (%r)"
                  % (case, "waits" if arguments == "" else "does not wait", after))
        else:
            check("extract the whole zip" in console, "stand-in, %s: says to extract the zip first" % case)
    report = read(os.path.join(WORK, "stand-in-report.txt")).decode("utf-8", "replace")
    check("[  FAILED  ] StandIn.Fails" in report and "[  SKIPPED ] StandIn.IsSkipped" in report,
          "stand-in: the report names the failed and the skipped test")


def check_conversion_under_wine(program_zip_path):
    unpacked = os.path.join(WORK, "unpacked program")
    with zipfile.ZipFile(program_zip_path) as archive:
        archive.extractall(unpacked)
    env = dict(os.environ, NUVREL_EXE=os.path.join(unpacked, "nuvrel.exe"))
    started = time.monotonic()
    code, output = run_logged([E2E, "conversion"], os.path.join(WORK, "e2e-conversion.log"), ROOT, env)
    check(code == 0, "the unpacked nuvrel.exe converts under Wine (end-to-end group"
          " \"conversion\", %.0f s)\n%s" % (time.monotonic() - started, tail(output, 12)))


def main():
    global WORK, EPOCH
    for path in (TEST_BUILD_EXE, KIT_STANDIN,
                 os.path.join(ROOT, "build", "windows", "tests", "wine", "e2e_helper.exe")):
        if not os.path.exists(path):
            sys.exit("release checks: %s is missing (bash scripts/setup.sh --build-only builds it)" % path)
    version = project_version()
    epoch = EPOCH = source_date_epoch()
    WORK = tempfile.mkdtemp(prefix="nuvrel-release.")
    started = time.monotonic()
    keep = os.environ.get("NUVREL_RELEASE_KEEP") == "1"
    try:
        tree_a = os.path.join(WORK, "a", "nuvrel")
        tree_b = os.path.join(WORK, "copy-b-in-a-longer-folder", "src", "nuvrel")
        forbidden = [ROOT, tree_a, tree_b, WORK]
        step("two releases of version %s, SOURCE_DATE_EPOCH=%d, in %s and %s"
             % (version, epoch, tree_a, tree_b))
        copy_source_tree(tree_a)
        copy_source_tree(tree_b)
        code_a, output_a, seconds_a = release(
            tree_a, os.path.join(WORK, "release-a.log"), {"TZ": "UTC", "LC_ALL": "C"}, 0o022)
        if not check(code_a == 0, "release in copy A (%.0f s)\n%s" % (seconds_a, tail(output_a))):
            return 1
        code_b, output_b, seconds_b = release(
            tree_b, os.path.join(WORK, "release-b.log"),
            {"TZ": "NZST-13", "LC_ALL": "C.UTF-8"}, 0o077)
        if not check(code_b == 0, "release in copy B, other time zone and umask (%.0f s)\n%s"
                     % (seconds_b, tail(output_b))):
            return 1
        dist_a, dist_b = dist_files(tree_a), dist_files(tree_b)
        differing = [n for n in sorted(set(dist_a) | set(dist_b)) if dist_a.get(n) != dist_b.get(n)]
        check(not differing, "copies A and B give byte-identical dist/ (%d files)%s"
              % (len(dist_a), (" (differ: %s)" % differing) if differing else ""))
        for line in dist_a.get("SHA256SUMS", b"").decode().strip().split("\n"):
            name = line.split("  ")[-1]
            print("     | %s  (%d bytes)" % (line, len(dist_a.get(name, b""))))

        step("the repository setting")
        check_repository_setting()

        step("the package")
        notes = subprocess.run(["bash", os.path.join(ROOT, "scripts", "release-notes.sh")],
                               capture_output=True, text=True)
        check(notes.returncode == 0 and notes.stdout.strip() != "",
              "CHANGELOG.md has notes for %s (scripts/release-notes.sh)\n%s"
              % (version, tail(notes.stderr, 3)))
        info = check_package(tree_a, dist_a, version, epoch, forbidden)
        if info is None:
            return 1
        shutil.copytree(os.path.join(tree_a, "dist"), os.path.join(WORK, "dist-unsigned"))
        unsigned = os.path.join(WORK, "dist-unsigned")

        step("signing with a throwaway certificate")
        check_signing(tree_a, tree_b, info, dist_a, version)

        step("the check kit under Wine")
        check_kit_under_wine(os.path.join(unsigned, info["kit_zip"]), version,
                             hashlib.sha256(dist_a["nuvrel.exe"]).hexdigest())
        check_kit_script_with_stand_in(os.path.join(unsigned, info["kit_zip"]))

        step("the unpacked nuvrel.exe under Wine")
        check_conversion_under_wine(os.path.join(unsigned, info["program_zip"]))
    finally:
        if keep:
            print("\nkept: " + WORK)
        else:
            shutil.rmtree(WORK, ignore_errors=True)
    print("\nrelease checks: %s (%.0f s)" % ("%d failed" % len(failures) if failures else "all passed",
                                          time.monotonic() - started))
    for what in failures:
        print("  FAIL " + what.split("\n")[0])
    return 1 if failures else 0


WORK = None
EPOCH = None

if __name__ == "__main__":
    sys.exit(main())
