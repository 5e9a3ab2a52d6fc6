#!/usr/bin/env python3
"""The label contrast guard over small views: what it must refuse and what
it must let through.

usage: LabelContrastGuardCases.py <path of check-label-contrast.py>
"""

import importlib.util
import os
import sys
import tempfile

BUTTON = 'Button {{\n    background: Rectangle {{ color: {ground} }}\n    contentItem: Row {{\n        Text {{ text: "Open"; color: {ink} }}\n    }}\n}}\n'

# (case, QML of View.qml, failures expected)
CASES = [
    ("white on a light blue button", BUTTON.format(ground='"#0a84ff"', ink='"white"'), 1),
    ("white on a deep blue button", BUTTON.format(ground='"#0062cc"', ink='"white"'), 0),
    ("a fixed label on the theme's accent", BUTTON.format(ground="theme.dotColor", ink='"white"'), 1),
    ("a theme's ink on the theme's accent", BUTTON.format(ground="theme.dotColor", ink="theme.textPrimary[0]"), 1),
    ("the ink chosen for the accent", BUTTON.format(ground="theme.dotColor", ink="ThemeKit.inkOn(theme.dotColor)"), 0),
    ("white on each state of a blue", BUTTON.format(ground="parent.down ? Qt.rgba(0.03, 0.42, 0.85, 1) : Qt.rgba(0.04, 0.52, 1, 1)", ink='"white"'), 1),
    ("a theme's ink on the theme's surface", BUTTON.format(ground="theme.sheetBackground", ink="theme.textPrimary[0]"), 0),
    ("a faint wash of the accent", BUTTON.format(ground="Qt.rgba(theme.dotColor.r, theme.dotColor.g, theme.dotColor.b, 0.1)", ink="theme.textSecondary"), 0),
    ("a translucent ink on a fixed fill",
     'Rectangle {\n    color: "#0a84ff"\n    Text { text: "Link"; color: Qt.rgba(1, 1, 1, 0.7) }\n}\n', 1),
    ("a selected row's ink and fill on one condition",
     'Rectangle {\n    color: selected ? "#0a84ff" : "transparent"\n    Text { text: name; color: row.selected ? ThemeKit.inkOn("#0a84ff") : theme.textPrimary[0] }\n}\n', 0),
    ("a selected row's white on its blue",
     'Rectangle {\n    color: selected ? "#0a84ff" : "transparent"\n    Text { text: name; color: row.selected ? "white" : theme.textPrimary[0] }\n}\n', 1),
    ("a pill of a table of colours",
     'Rectangle {\n    readonly property var colours: ({ "green": "#34c759", "red": "#ff3b30" })\n    color: colours[tone] || colours.red\n'
     '    Text { text: "OK"; color: "white" }\n}\n', 1),
    ("a fill drawn before the label", 'Item {\n    Rectangle { anchors.fill: parent; color: accent }\n    SymbolIcon { name: "xmark"; color: "black" }\n}\n', 1),
    ("a label bound to a property that holds the ink",
     'Rectangle {\n    readonly property color ink: ThemeKit.inkOn(accent)\n    color: accent\n    Text { text: "Go"; color: ink }\n}\n', 0),
    ("a control's highlighted text on its highlight", 'Item {\n    palette.highlight: theme.dotColor\n    palette.highlightedText: "white"\n}\n', 1),
    ("white on a dark fill", 'Rectangle {\n    color: "#1c1c1e"\n    Text { text: "Done"; color: "white" }\n}\n', 0),
]


def load(path):
    # The guard lives in the checkout, which a test run leaves as it found it.
    sys.dont_write_bytecode = True
    found = importlib.util.spec_from_file_location("check_label_contrast", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module, module.load_scanner(os.path.dirname(os.path.abspath(path)))


def main(argv):
    guard, scanner = load(argv[1])
    wrong = []
    with tempfile.TemporaryDirectory() as folder:
        for number, (case, qml, failures) in enumerate(CASES):
            root = os.path.join(folder, str(number))
            os.makedirs(root)
            with open(os.path.join(root, "View.qml"), "w", encoding="utf-8") as file:
                file.write(qml)
            report = guard.check([root], scanner)
            if len(report["failures"]) != failures:
                wrong.append(f"{case}: {len(report['failures'])} failures, expected {failures}: {report['failures']}")
    for line in wrong:
        print(line, file=sys.stderr)
    print(f"{len(CASES) - len(wrong)} of {len(CASES)} cases as expected")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
