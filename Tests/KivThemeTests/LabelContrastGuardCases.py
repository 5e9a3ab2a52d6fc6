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

# A view that reads its theme, drawing `label` on the theme's surfaces.
THEMED = 'Item {{\n    property var theme: ThemeEnvironment.theme\n    {label}\n}}\n'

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
    # On the theme's own surfaces: no hue reads on both White's near-white and the dark themes' greys.
    ("a destructive red on the theme's surfaces", THEMED.format(label='Text { text: "Delete"; color: "#ff3b30" }'), 1),
    ("a flat button's red label", THEMED.format(label='Button { text: "Forget"; palette.buttonText: "#FF3B30" }'), 1),
    ("a result's red in a read-only TextEdit", THEMED.format(label='TextEdit { readOnly: true; text: why; color: "#ff3b30" }'), 1),
    ("a red chosen for the theme it is drawn in", THEMED.format(label='Text { text: "Delete"; color: ThemeKit.legibleIn(theme.mode, "#ff3b30") }'), 0),
    ("a red error beside the theme's ink", THEMED.format(label='Text { text: why; color: failed ? "#ff3b30" : theme.textSecondary }'), 1),
    ("a hue held in a property", THEMED.format(label='readonly property color orange: "#ff9500"\n    Text { text: "Soon"; color: orange }'), 1),
    # The accent is judged by its value: it reads as a caption in every theme.
    ("the accent as a caption on a wash of it",
     THEMED.format(label='Rectangle {\n        color: Qt.rgba(theme.dotColor.r, theme.dotColor.g, theme.dotColor.b, 0.1)\n'
                         '        Text { text: "YOU"; color: theme.dotColor }\n    }'), 0),
    ("the theme's ink as the caption", THEMED.format(label='Text { text: "YOU"; color: theme.textPrimary[0] }'), 0),
    ("the accent held by the view, on a button made of a Text",
     THEMED.format(label='readonly property color dot: theme ? theme.dotColor : "#0A84FF"\n'
                         '    component PlainButton: Text { signal clicked() }\n    PlainButton { text: "Add"; color: dot }'), 0),
    ("the theme's ink on a button made of a Text",
     THEMED.format(label='component PlainButton: Text { signal clicked() }\n    PlainButton { text: "Add"; color: theme.textPrimary[0] }'), 0),
    ("a fallback drawn only before a theme is set", THEMED.format(label='Text { text: "Go"; color: theme ? theme.textPrimary[0] : "#0a84ff" }'), 0),
    ("a red icon, left to the rules for grounds of its own", THEMED.format(label='SymbolIcon { name: "trash"; color: "#ff3b30" }'), 0),
    # Marks in the theme's colours, judged by the use its table names for each, and fades.
    ("an icon in the theme's accent", THEMED.format(label='SymbolIcon { name: "pin.fill"; color: theme.dotColor }'), 0),
    ("a send button's symbol in the theme's accent", THEMED.format(label='RoundButton { symbolColor: theme.dotColor }'), 0),
    ("an icon in the theme's hairline", THEMED.format(label='SymbolIcon { name: "pin.fill"; color: theme.cardStroke }'), 1),
    ("a caption in a ground of the theme", THEMED.format(label='Text { text: "Full"; color: theme.inputBackground }'), 1),
    ("an icon in a faint wash of the accent", THEMED.format(label='SymbolIcon { name: "pin"; color: Qt.rgba(theme.dotColor.r, theme.dotColor.g, theme.dotColor.b, 0.6) }'), 1),
    ("a caption faded until the pointer is over it",
     THEMED.format(label='ToolButton {\n        opacity: hovered ? 1.0 : 0.55\n        contentItem: Text { text: "Full"; color: theme.textSecondary }\n    }'), 1),
    ("an icon faded until the pointer is over it", THEMED.format(label='SymbolIcon { name: "grip"; color: theme.textSecondary; opacity: hovered ? 0.85 : 0.4 }'), 1),
    ("a button faded while disabled", THEMED.format(label='RoundButton { symbolColor: theme.dotColor; opacity: enabled ? 1 : 0.4 }'), 0),
    ("a label given the theme's whole list of text colours", THEMED.format(label='Text { text: why; color: card.theme.textPrimary }'), 1),
    ("a label that fades in from nothing", THEMED.format(label='Text { text: "Hi"; color: theme.textSecondary; opacity: shown ? 1 : 0 }'), 0),
    ("a red in a view of its own dark colours, which reads no theme and writes in white",
     'Item {\n    Text { text: "Welcome"; color: Qt.rgba(1, 1, 1, 0.85) }\n    Text { text: "Failed"; color: "#ff453a" }\n}\n', 0),
    ("a red in a small view that reads no theme, laid on the theme's surfaces by its user",
     'Item {\n    Text { text: "Failed"; color: "#ff453a" }\n}\n', 1),
    # Fades of white or black meant for one ground, and colours made outside the QML.
    ("a caption component that reads no theme, in white at 35 %", 'Text {\n    width: 58\n    color: Qt.rgba(1, 1, 1, 0.35)\n}\n', 1),
    ("a caption in white at 35 %", THEMED.format(label='Text { text: "Node ID"; color: Qt.rgba(1, 1, 1, 0.35) }'), 1),
    ("black at 40 % on a light theme, white at 40 % on a dark one",
     THEMED.format(label='Text { text: "12:04"; color: theme.isLight ? Qt.rgba(0, 0, 0, 0.4) : Qt.rgba(1, 1, 1, 0.4) }'), 1),
    ("black on a light theme, white on a dark one", THEMED.format(label='Text { text: "12:04"; color: theme.isLight ? "black" : "white" }'), 0),
    ("a faint wash of white under the theme's ink",
     THEMED.format(label='Rectangle {\n        color: Qt.rgba(1, 1, 1, 0.04)\n        Text { text: "Row"; color: theme.textSecondary }\n    }'), 0),
    ("white on a dark gradient of its own",
     'Rectangle {\n    gradient: Gradient {\n        GradientStop { position: 0; color: "#2e3852" }\n        GradientStop { position: 1; color: "#141a2e" }\n    }\n'
     '    Text { text: "Audio"; color: Qt.rgba(1, 1, 1, 0.85) }\n    property var theme: ThemeEnvironment.theme\n}\n', 0),
    ("a script's fixed hue", {"View.qml": 'import "Inks.js" as Inks\n' + THEMED.format(label='Text { text: "INFO"; color: Inks.severity("INFO") }'),
                              "Inks.js": '.pragma library\nvar cyan = Qt.rgba(0.55, 0.85, 0.95, 1)\n\nfunction severity(pill) {\n    switch (pill) {\n'
                                         '    case "INFO": return cyan\n    default: return Qt.rgba(0.55, 0.55, 0.55, 1)\n    }\n}\n'}, 1),
    ("a script's fade of white", {"View.qml": 'import "Inks.js" as Inks\n' + THEMED.format(label='Text { text: "idle"; color: Inks.ink(theme, 0.42) }'),
                                  "Inks.js": '.pragma library\n\nfunction ink(theme, opacity) {\n    return theme.isLight ? Qt.rgba(0, 0, 0, opacity) : Qt.rgba(1, 1, 1, opacity)\n}\n'}, 1),
    ("a script's shade of the theme", {"View.qml": 'import "Inks.js" as Inks\n' + THEMED.format(label='Text { text: "INFO"; color: Inks.shade(theme, Inks.cyan) }'),
                                       "Inks.js": '.pragma library\nvar cyan = Qt.rgba(0.55, 0.85, 0.95, 1)\n\n'
                                                  'function shade(theme, hue) {\n    return Kit.ThemeKit.legibleIn(theme.mode, hue)\n}\n'}, 0),
    ("a colour a C++ model makes", {"View.qml": THEMED.format(label='Text { text: modelData.badge; color: modelData.badgeColor }'),
                                    "Model.cpp": 'QVariantMap row() { return { { "badgeColor", QString::fromUtf8(colorHex(badge.color)) } }; }\n'}, 1),
    ("a C++ model's colour in the theme's shade", {"View.qml": THEMED.format(label='Text { text: modelData.badge; color: ThemeKit.legibleIn(theme.mode, modelData.badgeColor) }'),
                                                   "Model.cpp": 'QVariantMap row() { return { { "badgeColor", QString::fromUtf8(colorHex(badge.color)) } }; }\n'}, 0),
    ("a C++ model's fixed hue", {"View.qml": THEMED.format(label='Text { text: modelData.name; color: modelData.tone }'),
                                 "Model.cpp": 'const QVariantMap tones { { "tone", "#ffcc00" } };\n'}, 1),
]


def load(path):
    # The guard lives in the checkout, which a test run leaves as it found it.
    sys.dont_write_bytecode = True
    found = importlib.util.spec_from_file_location("check_label_contrast", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module, module.load_scanner(os.path.dirname(os.path.abspath(path)))


# ThemeMode.cpp's tokens as the guard reads them, and one it cannot read.
THEME_SOURCE = (
    'std::string_view displayName(ThemeMode mode)\n{\n    return byMode<std::string_view>(mode, "Light", "Dark");\n}\n'
    + "".join(f"Rgba {function}(ThemeMode mode)\n{{\n    return byMode(mode, {light}, {dark});\n}}\n"
              for function, light, dark in (("contentBackground", "rgb(0.98, 0.98, 0.99).withOpacity(0.45)", "grey(0.14)"),
                                            ("sheetBackground", "kWhite", "grey(0.16)"), ("canvasBackground", "kWhite", "kBlack"),
                                            ("opaqueBackground", "kWhite", "kClear"), ("sidebarBackground", "kWhite", "kBlack"),
                                            ("sidebarTint", "kClear", "kClear"), ("contentTint", "kClear", "kClear"),
                                            ("barBackground", "kClear", "kClear"), ("cardBackground", "kBlack.withOpacity(0.03)", "kClear"),
                                            ("inputBackground", "kClear", "kClear"))))


def theme_reading(guard):
    """What goes wrong in the guard's reading of ThemeMode.cpp's forms."""
    wrong = []
    themes, error = guard.read_themes(THEME_SOURCE + "Rgba dotColor(ThemeMode mode)\n{\n    return byMode(mode, grey(0.9), kBlack);\n}\n")
    if error or themes["Light"]["content"] != (0.98, 0.98, 0.99, 0.45) or themes["Light"]["card"] != (0, 0, 0, 0.03) or themes["Dark"]["accent"] != (0, 0, 0, 1):
        wrong.append(f"the tokens read as {themes} ({error})")
    themes, error = guard.read_themes(THEME_SOURCE + "Rgba dotColor(ThemeMode mode)\n{\n    return byMode(mode, accentOf(mode), kBlack);\n}\n")
    if not error or "dotColor" not in error:
        wrong.append(f"an accent in a form the guard cannot read gave {themes} ({error}), not an error naming dotColor")
    return wrong


def main(argv):
    guard, scanner = load(argv[1])
    themes, error = guard.checkout_themes(os.path.dirname(os.path.abspath(argv[1])))
    if error:
        print(error, file=sys.stderr)
        return 1
    wrong = theme_reading(guard)
    with tempfile.TemporaryDirectory() as folder:
        for number, (case, qml, failures) in enumerate(CASES):
            root = os.path.join(folder, str(number))
            os.makedirs(root)
            for name, text in (qml if isinstance(qml, dict) else {"View.qml": qml}).items():
                with open(os.path.join(root, name), "w", encoding="utf-8") as file:
                    file.write(text)
            report = guard.check([root], scanner, themes)
            if len(report["failures"]) != failures:
                wrong.append(f"{case}: {len(report['failures'])} failures, expected {failures}: {report['failures']}")
    for line in wrong:
        print(line, file=sys.stderr)
    print(f"{len(CASES) - len(wrong)} of {len(CASES)} cases as expected")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
