#!/usr/bin/env python3
"""The texts a person reads name what this system has, not Apple's products.

Kiv runs on Linux: a text that says "this Mac", "your iPhone", "Bonjour",
"Keychain", "Mail.app", "Reveal in Finder" or a "⌘" key tells the person
about machines, programs and keys that are not there. This check reads every
string literal of the view modules it is given (their QML and the C++ whose
texts their models hand the views) and fails on one that holds a word of
linux-words.txt beside it, also written as a backslash-u escape. The tests
that read the program's tool catalogue and prompts read the same list.

A literal that must keep one (a log marker matched against another part's
line, an include path) sits on a line that says why in a comment holding
"apple-word:".

usage: check-linux-words.py [root ...]   (default: Sources/KivDesktop of the checkout)
"""

import os
import re
import sys

WORD_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "linux-words.txt")


def word_pattern(entry, spelling):
    """A spelling of an entry: whole words where the entry begins or ends with one."""
    start = r"\b" if entry[0].isalnum() else ""
    end = r"\b" if entry[-1].isalnum() else ""
    return start + re.escape(spelling) + end


def escaped(entry):
    """The entry as a C++ or QML literal writes it with backslash-u escapes."""
    return "".join(c if ord(c) < 0x80 else "\\u%04x" % ord(c) for c in entry)


def load_words(path=WORD_LIST):
    with open(path, encoding="utf-8") as listing:
        entries = [line.strip() for line in listing if line.strip() and not line.lstrip().startswith("#")]
    patterns = {word_pattern(entry, spelling) for entry in entries for spelling in (entry, escaped(entry))}
    return re.compile("|".join(sorted(patterns)))


WORDS = load_words()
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
