#!/usr/bin/env python3
"""The README's developer commands and CI agree: every command in the table of the
README's "For developers" section runs a script of the tree, and `.ci/run` runs the one
on the row "run the whole test suite", exactly as the README writes it.

    check_commands.py [--root DIR]

Prints what disagrees and exits 1, or says that they agree.
"""

import argparse
import os
import re
import shlex
import sys

SECTION = "## For developers"
TEST_ROW = "run the whole test suite"


def readme_commands(readme):
    """(line number, what, command) of the table rows in the developers' section."""
    rows = []
    inside = False
    for number, line in enumerate(readme.splitlines(), 1):
        if line.startswith("## "):
            inside = line.strip() == SECTION
            continue
        m = re.match(r"^\|\s*([^|]*?)\s*\|\s*`([^`]+)`\s*\|\s*$", line) if inside else None
        if m:
            rows.append((number, m.group(1), m.group(2)))
    return rows


def ci_command(ci):
    """The command that .ci/run hands over to with exec."""
    for line in ci.splitlines():
        m = re.match(r"^\s*exec\s+(.+?)\s*$", line)
        if m:
            return m.group(1)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        rows = readme_commands(f.read())
    with open(os.path.join(root, ".ci", "run"), encoding="utf-8") as f:
        ci = ci_command(f.read())
    problems = []
    if not rows:
        problems.append("README.md: no table of commands under %r" % SECTION)
    for number, what, command in rows:
        words = shlex.split(command)
        scripts = [w for w in words[1:2] if words[0] in ("bash", "sh", "python3")]
        if not scripts or not os.path.isfile(os.path.join(root, scripts[0])):
            problems.append("README.md:%d: %r (%s) runs no script of the tree" % (number, command, what))
    tests = [command for _, what, command in rows if what == TEST_ROW]
    if len(tests) != 1:
        problems.append("README.md: %d rows %r under %r, not one" % (len(tests), TEST_ROW, SECTION))
    elif ci is None:
        problems.append(".ci/run: no exec line")
    elif ci != tests[0]:
        problems.append(".ci/run runs %r, the README's test command is %r" % (ci, tests[0]))
    for problem in problems:
        print("check_commands: " + problem)
    if problems:
        return 1
    print("check_commands: the README's %d commands run scripts of the tree, and .ci/run "
          "runs its test command, %s" % (len(rows), tests[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
