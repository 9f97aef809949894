#!/usr/bin/env python3
"""The figure check on small trees of its own, one per case: each case writes
docs/performance.md (today's table holds `127 ms` and `48,128 bytes`) and one other
file, runs the check on the two and compares what it reports. Exits 1, saying which case
differed and how, otherwise."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_figures.py")

PERFORMANCE = """# Performance

## Today's figures

| path | converted text visible | size |
|---|---|---|
| selection | 127 ms | 48,128 bytes |

## History

| build | converted text visible |
|---|---|
| 2026-11-02 | 236 ms |
"""

OUT_OF_PLACE = "docs/performance.md; this paragraph states it without linking there"
IN_GUIDE = "docs/performance.md; a guide states no figure"

# (case, file, its text, the lines the check must print; [] when it must pass)
CASES = [
    ("a figure of today's table in a paragraph that links there", "README.md",
     "A selection shows in 127 ms\n([performance](docs/performance.md)).\n", []),
    ("a figure of today's table in a paragraph with no link", "README.md",
     "Intro.\n\nA selection shows in 127 ms.\n",
     ["README.md:3: 127 ms is one of today's figures in " + OUT_OF_PLACE]),
    ("the link in the paragraph before does not count", "docs/behaviour.md",
     "See [the figures](performance.md).\n\nIt is 48,128 bytes.\n",
     ["docs/behaviour.md:3: 48,128 bytes is one of today's figures in " + OUT_OF_PLACE]),
    ("a list item of its own, with a link to an anchor there", "CHANGELOG.md",
     "- fast\n- 127 ms to the text ([today](docs/performance.md#todays-figures))\n", []),
    ("a figure of the history only, and a longer number that holds today's", "README.md",
     "It took 236 ms before, 1127 ms with a picture and 127 s in the suite.\n", []),
    ("any figure of today's table in a guide, link or not", "docs/guide/guide-en.html.in",
     "<p>Shown in 127 ms.</p>\n<p>48,128 bytes (<a href=\"performance.md\">x</a>).</p>\n",
     ["docs/guide/guide-en.html.in:1: 127 ms is one of today's figures in " + IN_GUIDE,
      "docs/guide/guide-en.html.in:2: 48,128 bytes is one of today's figures in " + IN_GUIDE]),
    ("a figure in fenced code is an example, not a statement", "CONTRIBUTING.md",
     "Run it:\n\n```\nselection 127 ms\n```\n", []),
    ("a table row stands alone", "docs/development.md",
     "| what | time |\n|---|---|\n| the text | 127 ms |\n| see | [it](performance.md) |\n",
     ["docs/development.md:3: 127 ms is one of today's figures in " + OUT_OF_PLACE]),
]


def run_case(name, text):
    with tempfile.TemporaryDirectory() as root:
        for path, content in (("docs/performance.md", PERFORMANCE), (name, text)):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(content)
        out = subprocess.run([sys.executable, CHECK, "--root", root, "docs/performance.md", name],
                             capture_output=True, text=True, timeout=60)
    lines = [l for l in out.stdout.splitlines() if not l.startswith("check_figures: ")]
    return out.returncode, lines


def main():
    failures = []
    for case, name, text, expected in CASES:
        code, lines = run_case(name, text)
        if code != (1 if expected else 0):
            failures.append("%s: exit code %d, expected %d; it printed: %s"
                            % (case, code, 1 if expected else 0, lines))
        elif lines != expected:
            failures.append("%s: it printed %s, expected %s" % (case, lines, expected))
    for failure in failures:
        print("check_figures_test: " + failure)
    if failures:
        return 1
    print("check_figures_test: %d cases as expected" % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
