#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt for Windows programs from their link maps.

    third-party-notices.py OUT.txt PROGRAM=MAP [PROGRAM=MAP ...]

Every input the linker took (an object file, or an archive member it pulled in) is
put down to a component: the program's own code (in the build tree), or one of the
static libraries in COMPONENTS. The file names, for each program, the components it
contains, then gives each component's licence once (from scripts/licenses/). An input
that belongs to no known component stops it, so that new code cannot ship unnamed.
With --list it only prints each program's components.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LICENSES = os.path.join(HERE, "licenses")

# name, licence file, and the file names of the inputs that belong to it. The
# MinGW-w64 runtime also owns every other file of the cross compiler's own lib folder
# (start-up objects, the C runtime and the system DLLs' import libraries).
COMPONENTS = [
    ("GoogleTest", "googletest.txt", {"libgtest.a", "libgtest_main.a"}),
    ("libstdc++ (GCC)", "gcc-runtime.txt", {"libstdc++.a", "libsupc++.a"}),
    ("libgcc (GCC)", "gcc-runtime.txt", {"libgcc.a", "libgcc_eh.a", "crtbegin.o", "crtend.o"}),
    ("winpthreads (MinGW-w64)", "winpthreads.txt", {"libpthread.a", "libwinpthread.a"}),
    ("MinGW-w64 runtime", "mingw-w64-runtime.txt", set()),
]
MINGW_LIB = "/usr/x86_64-w64-mingw32/lib/"

# "path(member)" at the start of a line of the map's first section, or "LOAD path".
MEMBER = re.compile(r"^(\S+?)\((\S+)\)")
LOAD = re.compile(r"^LOAD (\S+)$")


def map_inputs(path):
    """The object files and archive members that the link took in."""
    inputs = []
    in_members = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Archive member included"):
                in_members = True
                continue
            if in_members and line and not line[0].isspace():
                found = MEMBER.match(line)
                if found:
                    inputs.append(found.group(1))
                    continue
                in_members = False
            loaded = LOAD.match(line)
            if loaded and loaded.group(1).endswith(".o"):
                inputs.append(loaded.group(1))
    return inputs


def component_of(path):
    """The component of one input, None for the program's own code, or an error."""
    name = os.path.basename(path)
    for component, _, files in COMPONENTS:
        if name in files:
            return component
    if not os.path.isabs(path):
        return None  # the build tree: our own objects and libraries
    if os.path.normpath(path).startswith(MINGW_LIB):
        return "MinGW-w64 runtime"
    raise ValueError("%s: no known component (add it to COMPONENTS and its licence to %s)"
                     % (path, LICENSES))


def program_components(map_path):
    found = {component_of(p) for p in map_inputs(map_path)} - {None}
    return [c for c, _, _ in COMPONENTS if c in found]


def notices(programs):
    """The text of THIRD-PARTY-NOTICES.txt for [(program, components)]."""
    lines = [
        "Third-party software in Nuvrel's programs",
        "",
        "Besides Nuvrel's own code (see LICENSE.txt), these programs contain code of the",
        "following components, linked in statically by the MinGW-w64 cross compiler:",
        "",
    ]
    for program, components in programs:
        lines.append("  %s: %s" % (program, ", ".join(components) if components else "none"))
    used = {c for _, components in programs for c in components}
    licences = {}
    for component, licence, _ in COMPONENTS:
        if component in used:
            licences.setdefault(licence, []).append(component)
    for licence, components in licences.items():
        with open(os.path.join(LICENSES, licence), encoding="utf-8") as f:
            text = f.read().strip()
        title = " and ".join(components)
        lines += ["", "", title, "=" * len(title), "", text]
    return "\n".join(lines) + "\n"


def main(argv):
    listing = "--list" in argv
    argv = [a for a in argv if a != "--list"]
    if len(argv) < (2 if listing else 3):
        sys.exit(__doc__.strip())
    pairs = argv[1:] if listing else argv[2:]
    programs = []
    for pair in pairs:
        program, sep, map_path = pair.partition("=")
        if not sep or not program or not map_path:
            sys.exit("third-party-notices.py: expected PROGRAM=MAP, got %r" % pair)
        try:
            programs.append((program, program_components(map_path)))
        except (OSError, ValueError) as error:
            sys.exit("third-party-notices.py: %s" % error)
    if listing:
        for program, components in programs:
            print("%s: %s" % (program, ", ".join(components) or "none"))
        return
    with open(argv[1], "w", encoding="utf-8", newline="\r\n") as out:
        out.write(notices(programs))


if __name__ == "__main__":
    main(sys.argv)
