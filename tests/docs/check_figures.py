#!/usr/bin/env python3
"""A figure measured today is stated in one place: docs/performance.md's tables under its
heading "Today's figures". Each figure there (a number with its unit: `127 ms`, `0.45 ms`,
`48,128 bytes`, `21 MiB`) may appear in another markdown file only in a paragraph (or a
list item, or a table row) that links to docs/performance.md, and never in the user's
guides (docs/guide/), which carry no figure: a reader there cannot follow the link into
the repository, and a figure copied by hand goes stale when the table is measured again.

What it cannot tell: one quantity given two different values in prose that does not name
it the same way (`0.45 ms a key` beside `0.6 ms per key`); those are for the reader.

    check_figures.py [--root DIR]

Prints one line per figure out of place, `FILE:LINE: ...`, and exits 1 if there is any.
"""

import argparse
import os
import re
import subprocess
import sys

PERFORMANCE = "docs/performance.md"
TODAY = "Today's figures"
GUIDES = "docs/guide/"
# A number (with thousands' commas or a decimal point) and its unit, not inside a longer
# number: `1127 ms` is not `127 ms`.
FIGURE = re.compile(r"(?<![\d.,])(\d{1,3}(?:,\d{3})+|\d+(?:\.\d+)?)[ \u00a0]*"
                    r"(ms|s|MiB|KiB|MB|KB|bytes)(?![A-Za-z])")
LINK_TO_PERFORMANCE = re.compile(r"\]\(\s*<?((?:\.\./|\./)*(?:docs/)?performance\.md)(#[^)\s>]*)?>?\s*\)"
                                 r"|href\s*=\s*\"[^\"]*performance\.md")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)[ \t]*#*[ \t]*$")
FIXTURES = "tests/docs/fixtures/"


def figures_of(text):
    return {"%s %s" % (number, unit) for number, unit in FIGURE.findall(text)}


def todays_figures(lines):
    """The figures in the tables under the heading "Today's figures", up to the next
    heading of the same level or above; None when there is no such heading."""
    level = None
    found = set()
    for line in lines:
        heading = HEADING.match(line)
        if heading:
            if level is not None and len(heading.group(1)) <= level:
                break
            if level is None and heading.group(2).strip() == TODAY:
                level = len(heading.group(1))
            continue
        if level is not None and line.lstrip().startswith("|"):
            found |= figures_of(line)
    return None if level is None else found


def blocks(lines):
    """A markdown file's paragraphs, list items and table rows, each with its first
    line's number; fenced code is left out."""
    block, start, fenced = [], 0, False
    for number, line in enumerate(lines, 1):
        if re.match(r"^ {0,3}(`{3,}|~{3,})", line):
            fenced = not fenced
            if block:
                yield start, block
            block = []
            continue
        if fenced:
            continue
        stripped = line.strip()
        new_item = re.match(r"^\s*([-*+]|\d+\.)\s", line) or stripped.startswith("|")
        if not stripped or HEADING.match(line) or new_item:
            if block:
                yield start, block
            block = []
            if not stripped or HEADING.match(line):
                continue
        if not block:
            start = number
        block.append(line)
    if block:
        yield start, block


def tracked_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True)
    return [n for n in out.stdout.decode("utf-8").split("\0") if n]


def check(root, names):
    problems = []
    path = os.path.join(root, PERFORMANCE)
    if not os.path.isfile(path):
        return ["%s: missing" % PERFORMANCE]
    with open(path, encoding="utf-8") as f:
        today = todays_figures(f.read().splitlines())
    if today is None:
        return ["%s: no heading %r over today's figures" % (PERFORMANCE, TODAY)]
    if not today:
        return ["%s: no figure in the tables under %r" % (PERFORMANCE, TODAY)]
    for name in sorted(names):
        if name == PERFORMANCE or name.startswith(FIXTURES):
            continue
        guide = name.startswith(GUIDES)
        if not (guide or name.endswith(".md")):
            continue
        with open(os.path.join(root, name), encoding="utf-8") as f:
            lines = f.read().splitlines()
        if guide:
            for number, line in enumerate(lines, 1):
                for figure in sorted(figures_of(line) & today):
                    problems.append("%s:%d: %s is one of today's figures in %s; a guide states"
                                    " no figure" % (name, number, figure, PERFORMANCE))
            continue
        for start, block in blocks(lines):
            text = "\n".join(block)
            stray = sorted(figures_of(text) & today)
            if stray and not LINK_TO_PERFORMANCE.search(text):
                for figure in stray:
                    problems.append("%s:%d: %s is one of today's figures in %s; this paragraph"
                                    " states it without linking there" % (name, start, figure,
                                                                          PERFORMANCE))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=".")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    names = args.files or tracked_files(args.root)
    problems = check(args.root, names)
    for problem in problems:
        print(problem)
    if problems:
        print("check_figures: %d figures out of place" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
