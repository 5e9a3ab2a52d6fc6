#!/usr/bin/env python3
"""The texts a person reads name what this system has, not Apple's products.

Kiv runs on Linux: a text that says "this Mac", "your iPhone", "Bonjour",
"Keychain", "Mail.app", "Reveal in Finder" or a "⌘" key tells the person
about machines, programs and keys that are not there. This check reads every string literal of the view modules it is
given (their QML and the C++ whose texts their models hand the views) and
fails on one that holds such a word, also written as a backslash-u escape.

A literal that must keep one (a log marker matched against another part's
line, an include path) sits on a line that says why in a comment holding
"apple-word:".

usage: check-linux-words.py [root ...]   (default: Sources/KivDesktop of the checkout)
"""

import os
import re
import sys

WORDS = re.compile(r"\b(Macs?|macOS|iPhones?|iPads?|iOS|Apple ID|iCloud|Bonjour|Keychain|Mail\.app|Finder)\b|@icloud\b|[⌘⌥]|\\u2318|\\u2325")
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
# Properties that name a symbol or an object, not a text anyone reads.
NAME_PROPERTY = re.compile(r"\b(name|objectName|icon|symbol)\s*:")
TEXT_PROPERTY = re.compile(r"\b(text|title|body|label|help|subtitle|source)\s*:")
SOURCE_SUFFIXES = (".qml", ".cpp", ".h")


def offending_literals(line, suffix):
    stripped = line.strip()
    if stripped.startswith("//") or stripped.startswith("#include") or "apple-word:" in line:
        return []
    if suffix == ".qml" and NAME_PROPERTY.search(line) and not TEXT_PROPERTY.search(line):
        return []
    return [match.group(1) for match in LITERAL.finditer(line) if WORDS.search(match.group(1))]


def check(roots):
    failures = []
    for root in roots:
        for folder, _, files in os.walk(root):
            for file in sorted(files):
                suffix = os.path.splitext(file)[1]
                if suffix not in SOURCE_SUFFIXES:
                    continue
                path = os.path.join(folder, file)
                with open(path, encoding="utf-8") as source:
                    for number, line in enumerate(source, 1):
                        for literal in offending_literals(line, suffix):
                            failures.append(f"{path}:{number}: {literal[:120]}")
    return failures


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    roots = sys.argv[1:] or [os.path.join(here, "..", "Sources", "KivDesktop")]
    failures = check(roots)
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} text(s) name an Apple product or service this system does not have; say what is true on Linux.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
