#!/usr/bin/env python3
"""Every view that shows text from outside shows it as plain text.

Qt reads a Text, a Label or a tooltip as markup when its format is left at
the default and the text looks like markup, so a note, a name or a label
that came from a model, a peer or a catalogue could draw as HTML and fetch
the images it names. The Qt Quick Controls that draw a label (every button
kind, menu items, check boxes, switches, delegates, a combo box's rows, a
dialog's title, a submenu's title) draw it through the style's own label,
which reads markup too and which an <img> in the text can crash. This check
walks the QML of Sources/ and Pkg/:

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
  fails;
- a control that draws a label and is given a `text` (or a Dialog or
  GroupBox a `title`, a Menu row an Action's text or a submenu's title, a
  ComboBox or Tumbler a model) that is not a literal, bound, aliased or set
  from script, draws it through a content item of its own (a `contentItem`,
  a Dialog's `header`, a GroupBox's `label`, a Menu's, ComboBox's or
  Tumbler's `delegate`): the theme kit's Plain controls do. A component of
  the tree whose root is such a control is such a control itself, plain
  where its root draws its own label;
- a text field or text area is given a `placeholderText` that is a literal
  only, since the style draws it through a text of its own that no binding
  replaces: PlainTextField draws a `hint` as its characters instead.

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
# A model of literal texts or a count: its rows are our own words or numbers.
LITERAL_MODEL = re.compile(r"^(?:\d+|\[\s*(?:" + STRING + r"\s*(?:,\s*" + STRING + r"\s*)*,?)?\])$")
ELEMENT_HEAD = re.compile(r"(?:^|[{};:\[,\n]|\bcomponent\s+(?P<component>" + NAME + r")\s*:)\s*(" + DOTTED + r")(?:\s+on\s+" + DOTTED + r")?\s*$")
STATEMENT = re.compile(r"[ \t]*(?:(?:readonly\s+)?property\s+alias\s+" + NAME + r"\s*:\s*(" + NAME + r")\.(text|title|action|placeholderText)\b|(" + DOTTED + r")\s*:(?!:))")
TEMPLATES_IMPORT = re.compile(r"^\s*import\s+QtQuick\.Templates(?:\s+[\d.]+)?\s+as\s+(" + NAME + r")", re.M)

# The Qt Quick Controls that draw a label through the style: for each, the
# property whose text is drawn and the binding with which a control draws it
# itself instead. Every AbstractButton kind draws its `text` through the
# style's icon label or a Text in its content item; IconLabel is that label.
LABEL_CONTROLS = {name: {"text": "contentItem"} for name in (
    "Button", "CheckBox", "CheckDelegate", "DelayButton", "ItemDelegate", "MenuBarItem", "MenuItem", "RadioButton",
    "RadioDelegate", "RoundButton", "SwipeDelegate", "Switch", "SwitchDelegate", "TabButton", "ToolButton")}
LABEL_CONTROLS.update({
    "IconLabel": {"text": None},
    "Dialog": {"title": "header"},
    "GroupBox": {"title": "label"},
    # A combo box's rows are the style's menu items showing the model, a
    # tumbler's the style's texts.
    "ComboBox": {"model": "delegate"},
    "Tumbler": {"model": "delegate"},
    # The style draws the placeholder through a text of its own, which no
    # binding replaces.
    "TextField": {"placeholderText": None},
    "TextArea": {"placeholderText": None},
    # A menu's rows for its actions and submenus, a menu bar's for its menus.
    "Menu": {"rows": "delegate"},
    "MenuBar": {"rows": "delegate"},
})
# Elements a menu's rows may sit in without being rows of something else.
ROW_HOLDERS = {"Repeater", "Instantiator"}


class Element:
    def __init__(self, type_name, line, is_root, parent=None):
        self.type_name = type_name
        self.line = line
        self.is_root = is_root
        self.parent = parent
        self.id = None
        self.bindings = {}  # name -> (line, expression)


class QmlFile:
    def __init__(self, path, elements, aliased, source_lines, templates, components):
        self.path = path
        self.elements = elements
        self.aliased = aliased  # (id, "text", "title" or "action") handed out or set from script
        self.source_lines = source_lines
        self.templates = templates  # the names QtQuick.Templates is imported as
        self.components = components  # inline component name -> its root element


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
    """The elements of one file, the ids whose text or title others bring,
    its lines, and the components it defines."""
    with open(path, encoding="utf-8") as file:
        source = file.read()
    code = blank_strings_and_comments(source)
    elements, aliased, components = [], set(), {}
    stack = []  # an Element, or None for a script block or object literal
    line, at, statement_start = 1, 0, True
    while at < len(code):
        inside = stack[-1] if stack else None
        match = STATEMENT.match(code, at) if inside is not None and statement_start else None
        statement_start = False
        if match:
            if match.group(1):
                aliased.add((match.group(1), match.group(2)))
            else:
                expression = expression_at(source, code, match.end())
                inside.bindings[match.group(3)] = (line, expression)
                if match.group(3) == "id":
                    inside.id = expression
            at = match.end()
            continue
        c = code[at]
        if c == "{":
            head = ELEMENT_HEAD.search(code, max(0, at - 160), at)
            opens_element = head and head.group(2).split(".")[-1][:1].isupper() and (inside is not None or not stack or head.group(0).lstrip().startswith(":"))
            if opens_element:
                parent = next((outer for outer in reversed(stack) if outer is not None), None)
                component = head.group("component")
                element = Element(head.group(2), line, is_root=not any(stack) or component is not None, parent=parent)
                if component:
                    components[component] = element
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
    aliased.update(re.findall(r"(?<![\w.])(" + NAME + r")\.(text|title|placeholderText)\s*=(?!=)", code))
    return QmlFile(path, elements, aliased, source.split("\n"), set(TEMPLATES_IMPORT.findall(code)), components)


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


def check_element(qml, element, report):
    path, source_lines = qml.path, qml.source_lines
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
    callers_bring_text = element.is_root or (element.id is not None and (element.id, "text") in qml.aliased)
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


class Controls:
    """What each control type of the tree still draws through the style's
    label: Qt's own from LABEL_CONTROLS, a component of the tree from its
    root, less what that root draws itself."""

    def __init__(self, files):
        self.roots = {}  # component name -> its root elements
        for qml in files:
            name = os.path.splitext(os.path.basename(qml.path))[0]
            if qml.elements and qml.elements[0].is_root:
                self.roots.setdefault(name, []).append((qml, qml.elements[0]))
            for component, root in qml.components.items():
                self.roots.setdefault(component, []).append((qml, root))
        self.known = {}

    def drawn_by_style(self, qml, type_name, seen=()):
        """{property: the binding that would draw it instead} for a label
        type, None for a type that draws no label."""
        qualifier, _, name = type_name.rpartition(".")
        if qualifier in qml.templates:
            return None  # a template draws nothing of its own
        if name in self.roots and name not in seen:
            drawn = None
            # A file's own inline component comes before any type of that name.
            roots = [(qml, qml.components[name])] if not qualifier and name in qml.components else self.roots[name]
            for root_file, root in roots:
                from_root = self.drawn_by_style(root_file, root.type_name, seen + (name,))
                if from_root is not None:
                    left = {prop: by for prop, by in from_root.items() if by is None or by not in root.bindings}
                    drawn = {**(drawn or {}), **left}
            return drawn
        return dict(LABEL_CONTROLS[name]) if name in LABEL_CONTROLS else None


def brought_label(qml, element, prop):
    """The line where a control is given a `text`, `title` or `model` that is
    not a literal, or None."""
    binding = element.bindings.get(prop)
    if prop == "model":
        return binding[0] if binding and not LITERAL_MODEL.match(binding[1]) else None
    if binding and not LITERAL_TEXT.match(binding[1]):
        return binding[0]
    if prop == "text" and "action" in element.bindings:
        return element.bindings["action"][0]
    handed_out = {prop, "action"} if prop == "text" else {prop}
    if element.id is not None and any((element.id, name) in qml.aliased for name in handed_out):
        return element.line
    return None


def check_control(qml, element, controls, report):
    drawn = controls.drawn_by_style(qml, element.type_name)
    for prop, drawn_by in (drawn or {}).items():
        if prop == "rows":
            continue
        line = brought_label(qml, element, prop)
        if line is None:
            continue
        report["checked"] += 1
        if drawn_by is not None and drawn_by in element.bindings:
            continue
        if prop == "placeholderText":
            report["failures"].append(f"{qml.path}:{line}: {element.type_name} draws a placeholderText that is not a literal"
                                      " through the style's own text, which reads markup (use PlainTextField from Kiv.Theme"
                                      " and give it as its hint)")
            continue
        kit = "Plain" + element.type_name.split(".")[-1]
        instead = f"use {kit} from Kiv.Theme, or give it" if kit in controls.roots else "give it"
        report["failures"].append(f"{qml.path}:{line}: {element.type_name} draws a {prop} that is not a literal through"
                                  f" the style's label, which reads markup ({instead} a {drawn_by or 'label'} of its own)")
    check_menu_row(qml, element, controls, drawn, report)


def check_menu_row(qml, element, controls, drawn, report):
    """An Action's text or a submenu's title is drawn by a row its menu makes."""
    base = element.type_name.split(".")[-1]
    prop = "text" if base == "Action" else "title" if drawn and "rows" in drawn else None
    binding = element.bindings.get(prop) if prop else None
    if binding is None or LITERAL_TEXT.match(binding[1]):
        return
    holder = element.parent
    while holder is not None and holder.type_name.split(".")[-1] in ROW_HOLDERS:
        holder = holder.parent
    holder_drawn = controls.drawn_by_style(qml, holder.type_name) if holder is not None else None
    if not holder_drawn or "rows" not in holder_drawn:
        return
    report["checked"] += 1
    if "delegate" not in holder.bindings:
        report["failures"].append(f"{qml.path}:{binding[0]}: a {base} in a {holder.type_name} whose rows are the style's"
                                  f" menu items, which read its {prop} as markup (make the menu a PlainMenu)")


def check(roots):
    report = {"checked": 0, "styled": [], "failures": []}
    files = [scan(path) for path in qml_files(roots)]
    controls = Controls(files)
    for qml in files:
        for element in qml.elements:
            check_element(qml, element, report)
            check_control(qml, element, controls, report)
    return report


def main(argv):
    checkout = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    roots = argv[1:] or [os.path.join(checkout, "Sources"), os.path.join(checkout, "Pkg")]
    report = check([os.path.relpath(root) for root in roots])
    print(f"{report['checked']} texts and labels checked, {len(report['styled'])} styled")
    for styled in report["styled"]:
        print(f"styled: {styled}")
    for failure in report["failures"]:
        print(failure, file=sys.stderr)
    if report["failures"]:
        print(f"{len(report['failures'])} texts and labels could read outside text as markup", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
