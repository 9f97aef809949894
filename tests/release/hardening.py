#!/usr/bin/env python3
"""Checks the hardening of nuvrel.exe with the cross toolchain's objdump:

  - ASLR: DYNAMIC_BASE and HIGH_ENTROPY_VA set, and relocations to move it by (a
    non-empty base relocation directory in .reloc, the file not marked as stripped
    of them);
  - DEP: NX_COMPAT set, and no section both writable and executable;
  - the DLLs it imports are exactly the system libraries that the README names;
  - its manifest runs it as the user who starts it: level asInvoker, and no uiAccess.

    python3 tests/release/hardening.py EXE [README]

checks EXE against README (the repository's by default) and then shows that each check
fails alone, naming its flag, on a copy of EXE made wrong on purpose (the release check,
tests/release/run.py, does the same on the released nuvrel.exe).
"""

import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

OBJDUMP = "x86_64-w64-mingw32-objdump"
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(ROOT, "README.md")

# The PE's DllCharacteristics bits, and its section flags.
HIGH_ENTROPY_VA = 0x0020
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
SECTION_EXECUTE = 0x20000000
SECTION_WRITE = 0x80000000
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"

CHECKS = ["DYNAMIC_BASE", "HIGH_ENTROPY_VA", ".reloc", "NX_COMPAT", "writable and executable",
          "imports", "asInvoker", "uiAccess"]


def objdump(path, option):
    return subprocess.check_output([OBJDUMP, option, path]).decode("utf-8", "replace")


def readme_libraries(readme_text):
    """The DLLs of the README's sentence "needs no DLL beyond Windows' own (...)"."""
    found = re.search(r"needs no DLL beyond Windows' own \(([^)]*)\)", readme_text)
    if found is None:
        return None
    return {name.lower() + ".dll" for name in re.findall(r"`([A-Za-z0-9_]+)`", found.group(1))}


def sections(headers):
    """[(name, size, flags)] from objdump -h, the flags as BFD names them."""
    found = re.findall(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+\S+\n"
                       r"\s+([A-Z_, ]+)$", headers, re.M)
    return [(name, int(size, 16), {f.strip() for f in flags.split(",")}) for name, size, flags in found]


def section_table(data):
    """[(name, characteristics)] read from the PE's own section table: objdump -h shows
    whether a section is writable, but not whether it may run."""
    header = int.from_bytes(data[0x3C:0x40], "little")
    count = int.from_bytes(data[header + 6:header + 8], "little")
    optional_size = int.from_bytes(data[header + 20:header + 22], "little")
    table = header + 24 + optional_size
    result = []
    for index in range(count):
        entry = table + 40 * index
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        result.append((name, int.from_bytes(data[entry + 36:entry + 40], "little")))
    return result


def manifest_levels(data):
    """The requestedExecutionLevel's attributes in the manifest resource, or None."""
    start = data.find(b"<assembly")
    end = data.find(b"</assembly>", start)
    if start < 0 or end < 0:
        return None
    try:
        root = ElementTree.fromstring(data[start:end + len(b"</assembly>")])
    except ElementTree.ParseError:
        return None
    level = root.find(".//%srequestedExecutionLevel" % ASM_V3)
    return None if level is None else dict(level.attrib)


def check_exe(path, readme_text):
    """[(check, passed, what)] for the exe at path, one per name in CHECKS."""
    with open(path, "rb") as f:
        data = f.read()
    private = objdump(path, "-p")
    headers = objdump(path, "-h")
    found = re.search(r"^DllCharacteristics\s+([0-9a-f]+)", private, re.M)
    flags = int(found.group(1), 16) if found else 0
    relocations = re.search(r"^Entry 5 [0-9a-f]+ ([0-9a-f]+) Base Relocation Directory", private, re.M)
    relocation_size = int(relocations.group(1), 16) if relocations else 0
    reloc_sections = [size for name, size, _ in sections(headers) if name == ".reloc"]
    stripped = re.search(r"^\s+relocations stripped$", private, re.M) is not None
    both = [name for name, characteristics in section_table(data)
            if characteristics & SECTION_EXECUTE and characteristics & SECTION_WRITE]
    imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", private)}
    listed = readme_libraries(readme_text)
    level = manifest_levels(data)

    results = []
    for flag, bit in (("DYNAMIC_BASE", DYNAMIC_BASE), ("HIGH_ENTROPY_VA", HIGH_ENTROPY_VA)):
        results.append((flag, bool(flags & bit), "ASLR: %s is %s (DllCharacteristics 0x%04x)"
                        % (flag, "set" if flags & bit else "not set", flags)))
    results.append((".reloc", relocation_size > 0 and bool(reloc_sections) and reloc_sections[0] > 0
                    and not stripped,
                    "ASLR: relocations to move it by: base relocation directory of %d bytes, "
                    ".reloc %s%s" % (relocation_size,
                                     "of %d bytes" % reloc_sections[0] if reloc_sections else "missing",
                                     ", marked as stripped of relocations" if stripped else "")))
    results.append(("NX_COMPAT", bool(flags & NX_COMPAT), "DEP: NX_COMPAT is %s (DllCharacteristics 0x%04x)"
                    % ("set" if flags & NX_COMPAT else "not set", flags)))
    results.append(("writable and executable", not both, "DEP: no section both writable and executable%s"
                    % (": " + ", ".join(both) if both else "")))
    if listed is None:
        results.append(("imports", False, "imports: the README has no sentence \"needs no DLL beyond "
                        "Windows' own (...)\" to compare with"))
    else:
        unlisted = sorted(imports - listed)
        unused = sorted(listed - imports)
        results.append(("imports", not unlisted and not unused,
                        "imports exactly the README's list (%s)%s%s"
                        % (", ".join(sorted(imports)),
                           "".join("; %s is not in the README's list" % n for n in unlisted),
                           "".join("; the README lists %s, which it does not import" % n
                                   for n in unused))))
    if level is None:
        results.append(("asInvoker", False, "manifest: no requestedExecutionLevel to read"))
        results.append(("uiAccess", False, "manifest: no requestedExecutionLevel to read"))
    else:
        results.append(("asInvoker", level.get("level") == "asInvoker",
                        "manifest: level asInvoker (it asks for %s)" % level.get("level")))
        ui_access = level.get("uiAccess", "false")
        results.append(("uiAccess", ui_access.lower() == "false",
                        "manifest: no uiAccess (uiAccess=%s)" % ui_access))
    return results


def pe_offsets(data):
    header = int.from_bytes(data[0x3C:0x40], "little")
    optional = header + 24
    return optional + 70, optional + 112 + 5 * 8, section_table(data), header + 24 + int.from_bytes(
        data[header + 20:header + 22], "little")


def made_wrong(data):
    """[(check, bytes)]: a copy of the exe for each check, wrong in that one respect."""
    characteristics, relocation_entry, table, table_start = pe_offsets(data)
    flags = int.from_bytes(data[characteristics:characteristics + 2], "little")

    def with_flags(value):
        copy = bytearray(data)
        copy[characteristics:characteristics + 2] = value.to_bytes(2, "little")
        return bytes(copy)

    def without_relocations():
        copy = bytearray(data)
        copy[relocation_entry:relocation_entry + 8] = bytes(8)
        return bytes(copy)

    def data_section_executable():
        copy = bytearray(data)
        index = [name for name, _ in table].index(".data")
        at = table_start + 40 * index + 36
        value = int.from_bytes(copy[at:at + 4], "little") | SECTION_EXECUTE
        copy[at:at + 4] = value.to_bytes(4, "little")
        return bytes(copy)

    def replaced(old, new):
        if data.count(old) != 1 or len(old) != len(new):
            raise ValueError("cannot make a copy wrong: %r is not in the exe once" % old)
        return data.replace(old, new)

    return [
        ("DYNAMIC_BASE", with_flags(flags & ~DYNAMIC_BASE)),
        ("HIGH_ENTROPY_VA", with_flags(flags & ~HIGH_ENTROPY_VA)),
        (".reloc", without_relocations()),
        ("NX_COMPAT", with_flags(flags & ~NX_COMPAT)),
        ("writable and executable", data_section_executable()),
        ("imports", replaced(b"ADVAPI32.dll", b"WINSPOOL.drv")),
        # The level that asks for elevation, the uiAccess attribute dropped to make room.
        ("asInvoker", replaced(b'level="asInvoker" uiAccess="false"',
                               b'level="highestAvailable"'.ljust(34))),
        ("uiAccess", replaced(b'uiAccess="false"', b'uiAccess="true" ')),
    ]


def check_wrong_copies(path, readme_text, work):
    """[(check, ok, what)]: each copy made wrong fails its own check alone, and names it."""
    with open(path, "rb") as f:
        data = f.read()
    results = []
    for wrong, copy in made_wrong(data):
        copy_path = os.path.join(work, "wrong-%s.exe" % re.sub(r"\W", "-", wrong))
        with open(copy_path, "wb") as f:
            f.write(copy)
        failed = [(name, what) for name, passed, what in check_exe(copy_path, readme_text) if not passed]
        os.remove(copy_path)
        names = [name for name, _ in failed]
        named = [what for name, what in failed if name == wrong and wrong in what]
        results.append((wrong, names == [wrong] and bool(named),
                        "a copy made wrong on purpose, %s: %s" % (
                            wrong, named[0] if names == [wrong] and named else
                            "fails %s" % ("; ".join(what for _, what in failed) or "no check"))))
    return results


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__.strip())
    with open(argv[2] if len(argv) == 3 else README, encoding="utf-8") as f:
        readme_text = f.read()
    failures = 0
    for _, passed, what in check_exe(argv[1], readme_text):
        print("  %s %s" % ("ok  " if passed else "FAIL", what))
        failures += not passed
    with tempfile.TemporaryDirectory(prefix="nuvrel-hardening.") as work:
        for _, passed, what in check_wrong_copies(argv[1], readme_text, work):
            print("  %s %s" % ("ok  " if passed else "FAIL", what))
            failures += not passed
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
