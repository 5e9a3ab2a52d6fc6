#!/usr/bin/env python3
"""No QML property is named as a handler of another property.

Qt 6.4 reads a declared property `onFoo` beside a declared property `foo`
as a handler rather than a binding: its initial value is never set and the
property keeps its type's default (black, for a colour). A label ink named
`onAccent` beside `accent` thus stayed black on every accent, however dark.
This check reads every QML file and fails on a declared property whose name
is "on" followed by the capitalised name of another property the same file
declares.

usage: check-qml-property-names.py [root ...]   (default: Sources and Pkg of the checkout)
"""

import os
import re
import sys

DECLARATION = re.compile(r"^\s*(?:(?:readonly|required|default)\s+)*property\s+[\w.<>]+\s+(\w+)")


def clashes(path):
    with open(path, encoding="utf-8") as source:
        lines = source.readlines()
    declared = {}
    for number, line in enumerate(lines, 1):
        match = DECLARATION.match(line)
        if match:
            declared.setdefault(match.group(1), number)
    found = []
    for name, number in declared.items():
        if len(name) > 2 and name.startswith("on") and name[2].isupper():
            shadowed = name[2].lower() + name[3:]
            if shadowed in declared:
                found.append(f"{path}:{number}: property '{name}' reads as the handler of '{shadowed}' (line {declared[shadowed]}): rename it")
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    roots = sys.argv[1:] or [os.path.join(here, "..", "Sources"), os.path.join(here, "..", "Pkg")]
    failures = []
    checked = 0
    for root in roots:
        for folder, _, files in os.walk(root):
            for file in sorted(files):
                if file.endswith(".qml"):
                    checked += 1
                    failures += clashes(os.path.join(folder, file))
    for failure in failures:
        print(failure)
    print(f"{checked} QML files checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
