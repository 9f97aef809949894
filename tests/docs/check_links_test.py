#!/usr/bin/env python3
"""The link check on its own examples: tests/docs/fixtures/good, whose every kind of link
resolves (pictures, headings with code, Hebrew and repeated headings, HTML anchors and
tags, references, folders, links from the root, link texts over two lines), must pass;
tests/docs/fixtures/broken must fail with exactly the broken links it holds, each named
with its file and line. Exits 1, saying what differed, otherwise."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_links.py")
FIXTURES = os.path.join(HERE, "fixtures")
FILES = ["README.md", "docs/details.md"]

BROKEN = [
    "README.md:3: picture 'docs/missing.png': no file docs/missing.png in the tree",
    "README.md:4: link 'docs/behavior.md': no file docs/behavior.md in the tree",
    "README.md:5: link 'docs/details.md#the-clipboard': docs/details.md has no heading with"
    " the anchor #the-clipboard",
    "README.md:6: link '#installation': README.md has no heading with the anchor #installation",
    "README.md:6: link '../../README.md' points outside the tree (../../README.md)",
    "README.md:7: picture 'docs/picture-missing.png': no file docs/picture-missing.png in the"
    " tree",
    "README.md:10: link 'docs/details.md#limits-1': docs/details.md has no heading with the"
    " anchor #limits-1",
    "README.md:13: link 'docs/details.md#the-limits': docs/details.md has no heading with"
    " the anchor #the-limits",
    "check_links: 8 broken of the links in 2 markdown files",
]


def run(example):
    out = subprocess.run([sys.executable, CHECK, "--root", os.path.join(FIXTURES, example)]
                         + FILES, capture_output=True, text=True, timeout=60)
    return out.returncode, out.stdout.splitlines()


def main():
    failures = []
    code, lines = run("good")
    if code != 0:
        failures.append("fixtures/good: expected to pass, exit code %d:\n  %s"
                        % (code, "\n  ".join(lines)))
    code, lines = run("broken")
    if code != 1:
        failures.append("fixtures/broken: expected exit code 1, got %d" % code)
    missing = [line for line in BROKEN if line not in lines]
    extra = [line for line in lines if line not in BROKEN]
    for line in missing:
        failures.append("fixtures/broken: the check did not report: %s" % line)
    for line in extra:
        failures.append("fixtures/broken: the check reported what is no fault: %s" % line)
    for failure in failures:
        print("check_links_test: " + failure)
    if failures:
        return 1
    print("check_links_test: the good example passes, the broken one fails with its %d links"
          % (len(BROKEN) - 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
