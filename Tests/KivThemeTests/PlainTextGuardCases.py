#!/usr/bin/env python3
"""The plain-text guard over small views: what it must refuse, what it must
let through, and what it lists as styled.

usage: PlainTextGuardCases.py <path of check-plain-text.py>
"""

import importlib.util
import os
import sys
import tempfile

# (case, QML of View.qml or {file name: QML}, failures expected, styled elements expected)
CASES = [
    ("a bound text without a format", 'Item {\n    Text { text: model.name }\n}\n', 1, 0),
    ("a bound text set to plain", 'Item {\n    Text {\n        text: model.name\n        textFormat: Text.PlainText\n    }\n}\n', 0, 0),
    ("a literal text", 'Item {\n    Text { text: "Save" }\n    Label { text: qsTr("Cancel") }\n}\n', 0, 0),
    ("a one-line element set to plain", 'Item {\n    Label { id: l; textFormat: Text.PlainText; text: a + b; color: "red" }\n}\n', 0, 0),
    ("rich text with no reason", 'Item {\n    TextEdit {\n        text: html\n        textFormat: TextEdit.RichText\n    }\n}\n', 1, 0),
    ("rich text with a reason above",
     'Item {\n    TextEdit {\n        text: html\n        // Built from escaped text.\n        textFormat: TextEdit.RichText\n    }\n}\n', 0, 1),
    ("styled text with a reason beside",
     'Item {\n    Text {\n        text: lead\n        textFormat: Text.StyledText // the lead is escaped\n    }\n}\n', 0, 1),
    ("an attached tooltip with bound text", 'Item {\n    ToolTip.visible: hovered\n    ToolTip.text: help\n}\n', 1, 0),
    ("an attached tooltip with a literal", 'Item {\n    ToolTip.visible: hovered\n    ToolTip.text: "Close"\n}\n', 0, 0),
    ("a tooltip drawn by the style", 'Item {\n    ToolTip { visible: true; text: name }\n}\n', 1, 0),
    ("a tooltip with a content item of its own",
     'Item {\n    ToolTip {\n        id: tip\n        text: name\n        contentItem: Text { text: tip.text; textFormat: Text.PlainText }\n    }\n}\n', 0, 0),
    ("a text type as a component's root", 'Text {\n    color: "white"\n}\n', 1, 0),
    ("an inline text component", 'Item {\n    component Caption: Text { font.pixelSize: 9 }\n}\n', 1, 0),
    ("a text handed out by an alias",
     'Item {\n    property alias text: label.text\n    Text { id: label; elide: Text.ElideRight }\n}\n', 1, 0),
    ("a text set from script",
     'Item {\n    function show(x) { label.text = x }\n    Text { id: label }\n}\n', 1, 0),
    ("braces and colons in script and strings are no elements",
     'Item {\n    onClicked: { if (a) { b = { text: 1 } } }\n    property string s: "Text { text: x }"\n    // Text { text: y }\n    Text { text: "}{" }\n}\n', 0, 0),
    ("a delegate", 'ListView {\n    delegate: Text { required property string name; text: name }\n}\n', 1, 0),
    ("a markdown hint without a reason", 'Item {\n    Hint { text: hint; textFormat: Text.MarkdownText }\n}\n', 1, 0),
    # The controls that draw a label through the style's own, which reads markup.
    ("a menu item with bound text", 'Menu {\n    MenuItem { text: model.name }\n}\n', 1, 0),
    ("a dialog with a bound title", 'Item {\n    Dialog { title: model.title }\n}\n', 1, 0),
    ("controls with literal labels",
     'Item {\n    Button { text: "Save" }\n    Switch { text: qsTr("On") }\n    Dialog { title: "Delete?" }\n    ComboBox { model: ["A", "B"] }\n}\n', 0, 0),
    ("every button kind with bound text",
     'Column {\n    Button { text: a }\n    ToolButton { text: a }\n    RoundButton { text: a }\n    CheckBox { text: a }\n'
     '    RadioButton { text: a }\n    Switch { text: a }\n    ItemDelegate { text: a }\n    TabButton { text: a }\n'
     '    SwitchDelegate { text: a }\n    DelayButton { text: a }\n}\n', 10, 0),
    ("a button given an action", 'Item {\n    Button { action: app.openAction }\n}\n', 1, 0),
    ("a button that draws its own label",
     'Item {\n    Button {\n        id: b\n        text: model.name\n        contentItem: Text { text: b.text; textFormat: Text.PlainText }\n    }\n}\n', 0, 0),
    ("a dialog with a header of its own",
     'Item {\n    Dialog {\n        id: d\n        title: model.title\n        header: Label { text: d.title; textFormat: Text.PlainText }\n    }\n}\n', 0, 0),
    ("a group box with a bound title", 'Item {\n    GroupBox { title: name }\n}\n', 1, 0),
    ("a label handed out by an alias", 'Item {\n    property alias label: b.text\n    Button { id: b }\n}\n', 1, 0),
    ("an action handed out by an alias", 'Item {\n    property alias action: m.action\n    MenuItem { id: m }\n}\n', 1, 0),
    ("a label set from script", 'Item {\n    function show(x) { b.text = x }\n    Button { id: b }\n}\n', 1, 0),
    ("a template draws nothing of its own",
     'import QtQuick.Templates as T\nItem {\n    T.Button { text: name }\n}\n', 0, 0),
    ("an action in a menu", 'Menu {\n    Action { text: name }\n}\n', 1, 0),
    ("an action in a menu with rows of its own",
     'Menu {\n    delegate: Row {}\n    Repeater { model: 2; Action { text: name } }\n}\n', 0, 0),
    ("a submenu's title", 'Menu {\n    title: outer\n    Menu { title: name }\n}\n', 1, 0),
    ("a combo box over a model", 'Item {\n    ComboBox { model: voices }\n}\n', 1, 0),
    ("a combo box whose rows are plain",
     'Item {\n    ComboBox {\n        model: voices\n        delegate: ItemDelegate {\n            id: row\n            text: modelData\n'
     '            contentItem: Text { text: row.text; textFormat: Text.PlainText }\n        }\n    }\n}\n', 0, 0),
    ("a combo box whose rows are the style's", 'Item {\n    ComboBox {\n        model: voices\n        delegate: MenuItem { text: modelData }\n    }\n}\n', 1, 0),
    ("a component of the tree whose root is a button",
     {"Kind.qml": 'Button {\n    flat: true\n}\n', "View.qml": 'Item {\n    Kind { text: model.name }\n}\n'}, 1, 0),
    ("a component of the tree whose root draws its own label",
     {"PlainKind.qml": 'Button {\n    id: b\n    contentItem: Text { text: b.text; textFormat: Text.PlainText }\n}\n',
      "Wrapped.qml": 'PlainKind {\n    flat: true\n}\n',
      "View.qml": 'Item {\n    PlainKind { text: model.name }\n    Wrapped { text: model.name }\n}\n'}, 0, 0),
    # A placeholder is drawn through the style's own text, which nothing replaces.
    ("a text field and a text area with bound placeholders",
     'Item {\n    TextField { placeholderText: name }\n    TextArea { placeholderText: model.title }\n}\n', 2, 0),
    ("a literal placeholder", 'Item {\n    TextField { placeholderText: "Search" }\n}\n', 0, 0),
    ("a placeholder handed out by an alias", 'Item {\n    property alias hint: f.placeholderText\n    TextField { id: f }\n}\n', 1, 0),
    ("a field of the tree that draws its hint itself",
     {"PlainTextField.qml": 'TextField {\n    id: f\n    property string hint\n    Text { text: f.hint; textFormat: Text.PlainText }\n}\n',
      "View.qml": 'Item {\n    PlainTextField { hint: name }\n    PlainTextField { placeholderText: name }\n}\n'}, 1, 0),
    ("a tumbler over a model", 'Item {\n    Tumbler { model: names }\n}\n', 1, 0),
    ("a menu of the tree whose rows are plain",
     {"RowsMenu.qml": 'Menu {\n    delegate: Row {}\n}\n', "View.qml": 'RowsMenu {\n    Menu { title: name }\n    Action { text: name }\n}\n'}, 0, 0),
]


def load(path):
    # The guard lives in the checkout, which a test run leaves as it found it:
    # no byte-code cache beside the script.
    sys.dont_write_bytecode = True
    found = importlib.util.spec_from_file_location("check_plain_text", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def main(argv):
    guard = load(argv[1])
    wrong = []
    with tempfile.TemporaryDirectory() as folder:
        for number, (case, qml, failures, styled) in enumerate(CASES):
            root = os.path.join(folder, str(number))
            os.makedirs(root)
            for name, content in (qml if isinstance(qml, dict) else {"View.qml": qml}).items():
                with open(os.path.join(root, name), "w", encoding="utf-8") as file:
                    file.write(content)
            report = guard.check([root])
            got = (len(report["failures"]), len(report["styled"]))
            if got != (failures, styled):
                wrong.append(f"{case}: {got[0]} failures and {got[1]} styled, expected {failures} and {styled}: {report}")
    for line in wrong:
        print(line, file=sys.stderr)
    print(f"{len(CASES) - len(wrong)} of {len(CASES)} cases as expected")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
