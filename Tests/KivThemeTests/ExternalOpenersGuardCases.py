#!/usr/bin/env python3
"""The external openers guard over small trees: a new direct opener (Qt's,
or xdg-open and its kin started by hand) is refused anywhere but the
launcher, and so is a caller that throws the launcher's answer away; the
launcher itself, an app started through it, a name in a comment and a kept
answer pass.

usage: ExternalOpenersGuardCases.py <path of check-external-openers.py>
"""

import os
import subprocess
import sys
import tempfile

LAUNCHER = "Pkg/KivAppKit/Sources/KivAppKitQt/UrlOpener.cpp"

# (case, {file path: text}, refused)
CASES = [
    ("the launcher starts xdg-open", {LAUNCHER: 'auto child = spawn({ .program = "xdg-open", .arguments = { url } });\n'}, False),
    ("QDesktopServices::openUrl", {"Sources/A/Link.cpp": "#include <QDesktopServices>\nvoid f(const QUrl& u) { QDesktopServices::openUrl(u); }\n"}, True),
    ("Qt.openUrlExternally in QML", {"Sources/A/Link.qml": 'Text { onLinkActivated: function (link) { Qt.openUrlExternally(link) } }\n'}, True),
    ("xdg-open started by QProcess", {"Sources/A/Open.cpp": 'QProcess::startDetached(QStringLiteral("xdg-open"), { target });\n'}, True),
    ("gio open started by hand", {"Sources/A/Open.cpp": 'run({ "gio", "open", path });\n'}, True),
    ("the browser started by name", {"Sources/A/Open.cpp": 'spawn({ .program = "x-www-browser", .arguments = { url } });\n'}, True),
    ("an app launched by its desktop entry by hand", {"Sources/A/Launch.cpp": 'QProcess::startDetached(QStringLiteral("gio"), { QStringLiteral("launch"), entry });\n'}, True),
    ("an app launched through the launcher", {"Sources/A/Launch.cpp": 'return appkit::UrlOpener::launchApp(entry.string());\n'}, False),
    ("a name in a comment", {"Sources/A/Note.cpp": '// Without a desktop session xdg-open runs the browser.\nint x = 0;\n'}, False),
    ("the launcher's answer cast away", {"Sources/A/Call.cpp": 'void f() { (void)appkit::UrlOpener::openInBrowser(url); }\n'}, True),
    ("the desktop opener's answer cast away", {"Sources/A/Call.cpp": 'void f() { (void)m_opener.open(path); }\n'}, True),
    ("the launcher's answer kept", {"Sources/A/Call.cpp": 'auto opened = core.urlOpener.open(url);\nif (!opened) show(opened.error());\n'}, False),
    ("a QML click that drops the canvas's answer", {"Sources/A/Button.qml": 'ToolButton { onClicked: CanvasKit.showInFolder(url) }\n'}, True),
    ("a QML navigation that drops the canvas's answer", {"Sources/A/Web.qml": 'Item {\n    function go(u) {\n        if (u)\n            CanvasKit.openLink(u)\n    }\n}\n'}, True),
    ("a QML click that keeps the canvas's answer", {"Sources/A/Button.qml": 'ToolButton { onClicked: refusal = CanvasKit.share(path, title, text) }\n'}, False),
]


def guard_refuses(guard, files):
    """Whether the guard refuses a tree of `files`, and what it said."""
    with tempfile.TemporaryDirectory() as tree:
        for name, text in files.items():
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(text)
        folders = sorted({name.split("/")[0] for name in files})
        run = subprocess.run([sys.executable, guard, *folders], capture_output=True, text=True, cwd=tree)
        return run.returncode != 0, run.stdout.strip()


def main():
    guard = os.path.abspath(sys.argv[1])
    wrong = [(case, said) for case, files, refused in CASES for got, said in [guard_refuses(guard, files)] if got != refused]
    for case, said in wrong:
        print(f"{case}: the guard judged it the other way: {said or 'nothing said'}")
    print(f"{len(CASES) - len(wrong)} of {len(CASES)} cases hold")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
