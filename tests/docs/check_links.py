#!/usr/bin/env python3
"""Every relative link and picture in the project's markdown files resolves in the tree.

For each markdown file (by default every one that git tracks: the README, docs/, ...),
each link `[text](target)`, picture `![alt](target)`, reference `[name]: target` and
HTML `href="..."` / `src="..."` whose target is relative must name a file or folder of
the tree (tracked by git, in a git checkout, so that a file left untracked does not pass
here and fail on a fresh clone). A target's `#anchor` into a markdown file (or `#anchor`
alone, into the file itself) must be one of that file's headings, as GitHub makes their
anchors, or an `id`/`name` of an HTML tag there. Links in code (fenced blocks and
`code spans`) are text, not links. Absolute URLs (`https:`, `mailto:`, ...) are left alone.

    check_links.py [--root DIR] [FILE...]

Without FILE, every markdown file git tracks but the check's own examples
(tests/docs/fixtures/, where some links are broken on purpose).

Prints one line per broken link, `FILE:LINE: ...`, and exits 1 if there is any.
"""

import argparse
import os
import re
import subprocess
import sys
import unicodedata
import urllib.parse

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)[ \t]*#*[ \t]*$")
SETEXT = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
# [text](target "title") and ![alt](target): the target up to a space or the closing
# parenthesis (one level of parentheses inside it allowed), or in <angle brackets>.
INLINE = re.compile(r"(!?)\[((?:[^\[\]]|\[[^\]]*\])*)\]\(\s*(<[^>]*>|(?:[^()\s]|\([^()\s]*\))*)"
                    r"(?:\s+(?:\"[^\"]*\"|'[^']*'|\([^)]*\)))?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[([^\]]+)\]:\s*(<[^>]*>|\S+)")
HTML_ATTR = re.compile(r"<[A-Za-z][^>]*?\b(href|src)\s*=\s*(\"[^\"]*\"|'[^']*')", re.I)
HTML_ANCHOR = re.compile(r"<[A-Za-z][^>]*?\b(?:id|name)\s*=\s*(\"[^\"]*\"|'[^']*')", re.I)
# The check's own examples, broken links among them on purpose.
FIXTURES = "tests/docs/fixtures/"
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def tracked_files(root):
    """The files git tracks under root, relative to it; None outside a git checkout."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached"],
                             capture_output=True, check=True, timeout=60)
    except (OSError, subprocess.SubprocessError):
        return None
    return {p for p in out.stdout.decode("utf-8").split("\0") if p}


class Tree:
    """What a link may name: the tracked files and the folders that hold them, or, outside
    a git checkout, whatever is on disk."""

    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.files = tracked_files(self.root)
        self.folders = set()
        if self.files is not None:
            for path in self.files:
                parts = path.split("/")
                for n in range(1, len(parts)):
                    self.folders.add("/".join(parts[:n]))

    def has(self, relative):
        if relative in ("", "."):
            return True
        if self.files is None:
            return os.path.exists(os.path.join(self.root, relative))
        return relative in self.files or relative in self.folders

    def is_file(self, relative):
        if self.files is None:
            return os.path.isfile(os.path.join(self.root, relative))
        return relative in self.files


def strip_code_spans(line):
    return CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)


def heading_text(raw):
    """A heading's text as GitHub reads it for its anchor: code spans keep their text,
    links and pictures their text, emphasis marks and HTML tags go."""
    text = CODE_SPAN.sub(lambda m: m.group(2).strip(), raw)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    text = re.sub(r"[*_]{1,3}(\S(?:.*?\S)?)[*_]{1,3}", r"\1", text)
    return text


def slug(text):
    """GitHub's anchor for a heading: lower case, every character but letters, digits,
    spaces, hyphens and underscores dropped, each space a hyphen."""
    text = text.strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_" or _is_mark(c))
    return text.replace(" ", "-")


def _is_mark(c):
    return unicodedata.category(c).startswith("M")


def lines_outside_code(text):
    """(line number, line) of the lines outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        m = FENCE.match(line)
        if fence is None and m:
            fence = m.group(1)[0] * len(m.group(1))
            continue
        if fence is not None:
            if line.strip().startswith(fence) and set(line.strip()) <= {fence[0]}:
                fence = None
            continue
        yield number, line


def anchors_of(text):
    """The anchors that a markdown text's headings (and HTML ids) give, as GitHub makes
    them: a repeated heading's anchor gets -1, -2, ..."""
    anchors = set()
    seen = {}
    previous = None
    for _, line in lines_outside_code(text):
        title = None
        m = HEADING.match(line)
        if m:
            title = m.group(2)
        elif previous is not None and previous.strip() and SETEXT.match(line) \
                and not HEADING.match(previous) and not previous.lstrip().startswith(("|", "-", "*")):
            title = previous.strip()
        if title is not None:
            base = slug(heading_text(title))
            n = seen.get(base, 0)
            anchors.add(base if n == 0 else "%s-%d" % (base, n))
            seen[base] = n + 1
        for a in HTML_ANCHOR.finditer(line):
            anchors.add(a.group(1)[1:-1])
        previous = line
    return anchors


def links_of(text):
    """(line number, kind, target) of every link and picture outside code; a link's text
    may run over lines, and its line is that of its target."""
    kept = text.splitlines()
    outside = dict(lines_outside_code(text))
    bare = "\n".join(strip_code_spans(line) if n in outside else ""
                     for n, line in enumerate(kept, 1))

    def line_of(offset):
        return bare.count("\n", 0, offset) + 1

    for m in INLINE.finditer(bare):
        target = m.group(3)
        if target.startswith("<") and target.endswith(">"):
            target = target[1:-1]
        yield line_of(m.start(3)), "picture" if m.group(1) else "link", target
    for number, line in enumerate(bare.split("\n"), 1):
        m = REFERENCE.match(line)
        if m:
            target = m.group(2)
            if target.startswith("<") and target.endswith(">"):
                target = target[1:-1]
            yield number, "link", target
    for m in HTML_ATTR.finditer(bare):
        yield line_of(m.start(2)), "picture" if m.group(1).lower() == "src" else "link", \
            m.group(2)[1:-1]


class Checker:
    def __init__(self, root):
        self.tree = Tree(root)
        self.root = self.tree.root
        self.anchor_cache = {}
        self.problems = []

    def anchors(self, relative):
        if relative not in self.anchor_cache:
            with open(os.path.join(self.root, relative), encoding="utf-8") as f:
                self.anchor_cache[relative] = anchors_of(f.read())
        return self.anchor_cache[relative]

    def check_file(self, relative):
        with open(os.path.join(self.root, relative), encoding="utf-8") as f:
            text = f.read()
        folder = os.path.dirname(relative)
        for number, kind, target in sorted(links_of(text), key=lambda link: link[0]):
            if not target or SCHEME.match(target) or target.startswith("//"):
                continue
            where = "%s:%d: %s %r" % (relative, number, kind, target)
            path, _, anchor = target.partition("#")
            path = urllib.parse.unquote(path.split("?", 1)[0])
            anchor = urllib.parse.unquote(anchor)
            if path:
                joined = path.lstrip("/") if path.startswith("/") else os.path.join(folder, path)
                resolved = os.path.normpath(joined).replace(os.sep, "/")
                if resolved == ".." or resolved.startswith("../"):
                    self.problems.append("%s points outside the tree (%s)" % (where, resolved))
                    continue
                if not self.tree.has(resolved):
                    self.problems.append("%s: no file %s in the tree" % (where, resolved))
                    continue
            else:
                resolved = relative
            own = resolved == relative
            if anchor and resolved.endswith(".md") and (own or self.tree.is_file(resolved)):
                if anchor not in self.anchors(resolved):
                    self.problems.append("%s: %s has no heading with the anchor #%s"
                                         % (where, resolved, anchor))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("files", nargs="*", help="markdown files, relative to the root")
    args = parser.parse_args()
    checker = Checker(args.root)
    files = args.files
    if not files:
        if checker.tree.files is None:
            print("check_links: %s is no git checkout: name the files" % checker.root)
            return 2
        files = sorted(p for p in checker.tree.files
                       if p.endswith(".md") and not p.startswith(FIXTURES))
    for relative in files:
        checker.check_file(relative)
    for problem in checker.problems:
        print(problem)
    if checker.problems:
        print("check_links: %d broken of the links in %d markdown files"
              % (len(checker.problems), len(files)))
        return 1
    print("check_links: every relative link and picture in %d markdown files resolves"
          % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
