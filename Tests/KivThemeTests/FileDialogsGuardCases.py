#!/usr/bin/env python3
"""The file dialogs guard over small trees: a file or folder dialog declared
or made outside the desktop's own is refused, however it is named; the
desktop's own, and a widget dialog that hangs on the asking window, pass.

usage: FileDialogsGuardCases.py <path of check-file-dialogs.py>
"""

import os
import subprocess
import sys
import tempfile

# (case, {file name: text}, refused)
CASES = [
    ("the desktop's own", {"SheetFileDialog.qml": "import QtQuick.Dialogs\nFileDialog {\n}\n",
                           "SheetFolderDialog.qml": "import QtQuick.Dialogs\nFolderDialog {\n}\n",
                           "View.qml": "import Kiv.Theme\nItem {\n    SheetFileDialog { id: chooser }\n    SheetFolderDialog {}\n}\n"}, False),
    ("a file dialog of its own", {"View.qml": "import QtQuick.Dialogs\nItem {\n    FileDialog { id: chooser }\n}\n"}, True),
    ("a folder dialog as a file's root", {"Picker.qml": "import QtQuick.Dialogs\nFolderDialog {\n    title: \"Pick\"\n}\n"}, True),
    ("under an import name", {"View.qml": "import QtQuick.Dialogs as D\nItem {\n    D.FileDialog {}\n}\n"}, True),
    ("Qt.labs' dialog", {"View.qml": "import Qt.labs.platform as P\nItem {\n    P.FolderDialog{}\n}\n"}, True),
    ("an enum, a comment and a request are no dialog",
     {"View.qml": "// a FileDialog { } of old\nItem {\n    property int mode: FileDialog.OpenFiles\n    function f(request) { return request.mode === FileDialogRequest.FileModeOpen }\n}\n"}, False),
    ("a widget dialog hanging on the asking window",
     {"Model.cpp": "#include <QFileDialog>\nvoid f(QWindow* over) {\n    auto d = std::make_unique<QFileDialog>(nullptr);\n    d->winId();\n    d->windowHandle()->setTransientParent(over);\n    d->open();\n}\n",
      "Model.h": "class QFileDialog;\nstd::unique_ptr<QFileDialog> m;\n"}, False),
    ("a widget dialog hanging on nothing", {"Model.cpp": "#include <QFileDialog>\nvoid f() {\n    QFileDialog d;\n    d.open();\n}\n"}, True),
    ("a static dialog", {"Model.cpp": "#include <QFileDialog>\nvoid f(QWindow* w) {\n    w->setTransientParent(nullptr);\n    auto file = QFileDialog::getSaveFileName(nullptr, \"Save\");\n}\n"}, True),
]


def main():
    guard = sys.argv[1]
    failed = 0
    for case, files, refused in CASES:
        with tempfile.TemporaryDirectory() as tree:
            for name, text in files.items():
                with open(os.path.join(tree, name), "w") as out:
                    out.write(text)
            run = subprocess.run([sys.executable, guard, tree], capture_output=True, text=True)
            if (run.returncode != 0) != refused:
                failed += 1
                print(f"{case}: expected {'refused' if refused else 'passed'}, exit {run.returncode}: {run.stdout.strip()}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases hold")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
