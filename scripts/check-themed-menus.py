#!/usr/bin/env python3
"""Every menu draws in its theme's colours.

The controls style's Menu frames itself and its separators in the
palette's strongest shades, which on the theme's grounds stand out as a
frame of the ink's own strength. PlainMenu (Kiv.Theme) draws a menu in the
theme's colours; this check walks the QML of Sources/ and Pkg/ and refuses a
Menu element that is neither a PlainMenu, a component made of one, nor a
submenu inside one (a submenu takes its menu's colours).

usage: check-themed-menus.py [root ...]   (default: Sources and Pkg of the checkout)
"""

import os
import re
import sys

HOME = "PlainMenu"
NAME = r"[A-Za-z_][A-Za-z0-9_]*"
HEAD = re.compile(r"(?:\bcomponent\s+(" + NAME + r")\s*:\s*)?\b((?:" + NAME + r"\.)?" + NAME + r")\s*\{")


def blank(source):
    """The source with its comments and strings blanked, lines kept."""
    out = re.sub(r"//[^\n]*", "", source)
    out = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), out, flags=re.S)
    return re.sub(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', '""', out)


def elements(code):
    """(line, type, inline component name, ancestor types) of each element."""
    stack = []
    found = []
    at = 0
    while at < len(code):
        match = HEAD.match(code, at) if code[at].isalpha() and (at == 0 or not (code[at - 1].isalnum() or code[at - 1] in "_.")) else None
        if match and match.group(2)[0].isupper():
            kind = match.group(2).split(".")[-1]
            found.append((code.count("\n", 0, at) + 1, kind, match.group(1), [t for t in stack if t]))
            stack.append(kind)
            at = match.end()
            continue
        if code[at] == "{":
            stack.append(None)
        elif code[at] == "}" and stack:
            stack.pop()
        at += 1
    return found


def qml_files(roots):
    for root in roots:
        for folder, _, names in os.walk(root):
            for name in sorted(names):
                if name.endswith(".qml"):
                    yield os.path.join(folder, name)


def check(roots):
    files = {path: elements(blank(open(path, encoding="utf-8").read())) for path in qml_files(roots)}
    # The menus made of PlainMenu: files whose root is one, and inline components.
    menus = {HOME}
    grew = True
    while grew:
        grew = False
        for path, found in files.items():
            stem = os.path.splitext(os.path.basename(path))[0]
            for index, (_, kind, component, _) in enumerate(found):
                name = component or (stem if index == 0 else None)
                if name and kind in menus and name not in menus:
                    menus.add(name)
                    grew = True
    failures = []
    for path, found in files.items():
        if os.path.basename(path) == HOME + ".qml":
            continue
        for line, kind, _, ancestors in found:
            if kind == "Menu" and not any(a in menus or a == "Menu" for a in ancestors):
                failures.append(f"{path}:{line}: a Menu in the controls style's colours (make it a {HOME}, or a submenu of one)")
    return failures


def main(argv):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    roots = argv[1:] or [os.path.join(here, "Sources"), os.path.join(here, "Pkg")]
    failures = check(roots)
    for failure in failures:
        print(failure)
    print(f"{sum(1 for _ in qml_files(roots))} QML files checked, {len(failures)} menus out of the theme")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
