#!/usr/bin/env python3
"""Every view that shows text from outside shows it as plain text.

Qt reads a Text, a Label or a tooltip as markup when its format is left at
the default and the text looks like markup, so a note, a name or a label
that came from a model, a peer or a catalogue could draw as HTML and fetch
the images it names. This check walks the QML of Sources/ and Pkg/:

- an element of a text type (Text, Label, TextEdit, TextArea, ToolTip)
  whose `text` is bound to anything but a string literal sets `textFormat`;
- so do the root of a component file that is a text type and a text element
  whose text is handed out through `property alias ...: id.text` or set
  from script (`id.text = ...`), since others bring the text (the component
  then states the default its callers get);
- an attached `ToolTip.text` bound to anything but a literal fails, since
  the one shared tooltip cannot be given a format: use PlainToolTip;
- an element set to any format but plain text is listed with the reason on
  a comment beside it (the same line or the line above); without one it
  fails.

usage: check-plain-text.py [root ...]   (default: Sources and Pkg of the checkout)
"""

import os
import re
import sys

TEXT_TYPES = {"Text", "Label", "TextEdit", "TextArea", "ToolTip"}
PLAIN_FORMATS = {"Text.PlainText", "TextEdit.PlainText", "Label.PlainText", "TextArea.PlainText"}
NAME = r"[A-Za-z_][A-Za-z0-9_]*"
DOTTED = NAME + r"(?:\." + NAME + r")*"
STRING = r'(?:"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\')'
LITERAL_TEXT = re.compile(r"^(?:" + STRING + r"|qsTr\(\s*" + STRING + r"\s*\))$")
ELEMENT_HEAD = re.compile(r"(?:^|[{};:\[,\n]|\bcomponent\s+" + NAME + r"\s*:)\s*(" + DOTTED + r")(?:\s+on\s+" + DOTTED + r")?\s*$")
STATEMENT = re.compile(r"[ \t]*(?:(?:readonly\s+)?property\s+alias\s+" + NAME + r"\s*:\s*(" + NAME + r")\.text\b|(" + DOTTED + r")\s*:(?!:))")


class Element:
    def __init__(self, type_name, line, is_root):
        self.type_name = type_name
        self.line = line
        self.is_root = is_root
        self.id = None
        self.bindings = {}  # name -> (line, expression)


def blank_strings_and_comments(source):
    """The source with comments blanked and string bodies filled, lengths
    and line breaks kept, so braces and colons inside them count for nothing."""
    out = []
    i, n = 0, len(source)
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            end = source.find("\n", i)
            end = n if end < 0 else end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif c in "\"'`":
            end = i + 1
            while end < n and source[end] != c:
                end += 2 if source[end] == "\\" else 1
            end = min(end + 1, n)
            out.append(c + re.sub(r"[^\n]", "_", source[i + 1:end - 1]) + (c if end - 1 > i else ""))
            i = end
            continue
        else:
            out.append(c)
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", source[i:end]))
        i = end
    return "".join(out)


def expression_at(source, code, start):
    """A binding's text from `start` to its line's end, a `;` or the `}` that
    closes its element, without a comment."""
    depth, end = 0, start
    while end < len(code) and code[end] != "\n":
        c = code[end]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                break
            depth -= 1
        elif c == ";" and depth == 0:
            break
        elif code.startswith("  ", end) and source.startswith("//", end):
            break
        end += 1
    return source[start:end].strip()


def scan(path):
    """The elements of one file, the ids whose text others bring, and its lines."""
    with open(path, encoding="utf-8") as file:
        source = file.read()
    code = blank_strings_and_comments(source)
    elements, aliased = [], set()
    stack = []  # an Element, or None for a script block or object literal
    line, at, statement_start = 1, 0, True
    while at < len(code):
        inside = stack[-1] if stack else None
        match = STATEMENT.match(code, at) if inside is not None and statement_start else None
        statement_start = False
        if match:
            if match.group(1):
                aliased.add(match.group(1))
            else:
                expression = expression_at(source, code, match.end())
                inside.bindings[match.group(2)] = (line, expression)
                if match.group(2) == "id":
                    inside.id = expression
            at = match.end()
            continue
        c = code[at]
        if c == "{":
            head = ELEMENT_HEAD.search(code, max(0, at - 160), at)
            opens_element = head and head.group(1).split(".")[-1][:1].isupper() and (inside is not None or not stack or head.group(0).lstrip().startswith(":"))
            if opens_element:
                element = Element(head.group(1), line, is_root=not any(stack) or "component" in head.group(0))
                elements.append(element)
                stack.append(element)
            else:
                stack.append(None)
        elif c == "}" and stack:
            stack.pop()
        if c == "\n":
            line += 1
        statement_start = c in "{;\n"
        at += 1
    # Text set from script is brought by others just as an alias's is.
    aliased.update(re.findall(r"(?<![\w.])(" + NAME + r")\.text\s*=(?!=)", code))
    return elements, aliased, source.split("\n")


def reason_beside(source_lines, line):
    """The comment on the line of `textFormat`, or on the line above it."""
    here = source_lines[line - 1]
    if "//" in here:
        return here.split("//", 1)[1].strip()
    above = source_lines[line - 2].strip() if line >= 2 else ""
    return above[2:].strip() if above.startswith("//") else None


def qml_files(roots):
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(".qml"):
                    yield os.path.join(folder, name)


def check_styled(path, element, source_lines, report):
    """An element set to a format that reads markup, listed with its reason."""
    text_format = element.bindings.get("textFormat")
    if text_format is None or text_format[1] in PLAIN_FORMATS:
        return
    line, expression = text_format
    reason = reason_beside(source_lines, line)
    if reason:
        report["styled"].append(f"{path}:{line}: {expression}: {reason}")
    else:
        report["failures"].append(f"{path}:{line}: {element.type_name} is set to {expression} with no comment beside"
                                  " it saying why outside text cannot turn into markup there")


def check_element(path, element, aliased, source_lines, report):
    tooltip = element.bindings.get("ToolTip.text")
    if tooltip and not LITERAL_TEXT.match(tooltip[1]):
        report["checked"] += 1
        report["failures"].append(f"{path}:{tooltip[0]}: an attached ToolTip.text that is not a literal; the shared"
                                  " tooltip takes no format, so show it through PlainToolTip")
    check_styled(path, element, source_lines, report)
    type_name = element.type_name.split(".")[-1]
    if type_name not in TEXT_TYPES:
        return
    text = element.bindings.get("text")
    brings_text = text is not None and not LITERAL_TEXT.match(text[1])
    callers_bring_text = element.is_root or (element.id is not None and element.id in aliased)
    if not brings_text and not callers_bring_text:
        return
    report["checked"] += 1
    line = text[0] if text else element.line
    # A tooltip has no format of its own: its content item shows the text.
    if type_name == "ToolTip":
        if "contentItem" not in element.bindings:
            report["failures"].append(f"{path}:{line}: a ToolTip that shows text that is not a literal through the"
                                      " style's own label; use PlainToolTip")
        return
    if "textFormat" not in element.bindings:
        plain = "TextEdit.PlainText" if type_name in ("TextEdit", "TextArea") else "Text.PlainText"
        report["failures"].append(f"{path}:{line}: {element.type_name} shows text that is not a literal and sets no"
                                  f" textFormat (add textFormat: {plain})")


def check(roots):
    report = {"checked": 0, "styled": [], "failures": []}
    for path in qml_files(roots):
        elements, aliased, source_lines = scan(path)
        for element in elements:
            check_element(path, element, aliased, source_lines, report)
    return report


def main(argv):
    checkout = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    roots = argv[1:] or [os.path.join(checkout, "Sources"), os.path.join(checkout, "Pkg")]
    report = check([os.path.relpath(root) for root in roots])
    print(f"{report['checked']} text elements checked, {len(report['styled'])} styled")
    for styled in report["styled"]:
        print(f"styled: {styled}")
    for failure in report["failures"]:
        print(failure, file=sys.stderr)
    if report["failures"]:
        print(f"{len(report['failures'])} text elements could read outside text as markup", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
