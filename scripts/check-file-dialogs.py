#!/usr/bin/env python3
"""Every file or folder dialog is opened through the desktop's own one.

Qt's Quick file dialog fills the window it shows in. Declared in a window
that hangs on another (the workbench's, whose top lies above the screen) it
shows there, cut off and under the window's other parts; declared where no
window stands aside for it, the workbench lies over its buttons. The
desktop's SheetFileDialog and SheetFolderDialog show it in the window at the
top of the chain, which the workbench stands aside for. A widget file
dialog is its own window: it hangs on the window that asked for it and is
opened window-modal, so that window's workbench stands aside too.

Refused: a QML FileDialog or FolderDialog (of any module, under any import
name) declared outside those two files; a C++ QFileDialog in a file that
gives it no transient parent; QFileDialog's static get... functions, which
open an application-modal dialog of their own loop.

usage: check-file-dialogs.py [source folder...]
"""
import pathlib
import re
import sys

MECHANISM = {'SheetFileDialog.qml', 'SheetFolderDialog.qml'}
QML_DIALOG = re.compile(r'(?<![\w.])(?:[A-Za-z_]\w*\.)?(FileDialog|FolderDialog)\s*\{')
WIDGET_DIALOG = re.compile(r'\bQFileDialog\b(?!\s*;)')
STATIC_DIALOG = re.compile(r'\bQFileDialog::get\w+\s*\(')
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)


def refusals(folders):
    found = []
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob('*')):
            if not path.is_file():
                continue
            text = COMMENT.sub('', path.read_text(encoding='utf-8', errors='replace'))
            if path.suffix == '.qml' and path.name not in MECHANISM:
                for match in QML_DIALOG.finditer(text):
                    line = text.count('\n', 0, match.start()) + 1
                    found.append(f'{path}:{line}: a {match.group(1)} of its own; declare Sheet{match.group(1)} (Kiv.Theme) instead')
            elif path.suffix in ('.cpp', '.h', '.hpp', '.cc'):
                for match in STATIC_DIALOG.finditer(text):
                    line = text.count('\n', 0, match.start()) + 1
                    found.append(f'{path}:{line}: QFileDialog\'s static dialog; make one, give it the asking window as its transient parent and open() it')
                if WIDGET_DIALOG.search(text) and 'setTransientParent(' not in text and path.suffix != '.h':
                    found.append(f'{path}: a QFileDialog with no transient parent; give it the window that asked for it')
    return found


def main():
    found = refusals(sys.argv[1:] or ['Sources', 'Pkg'])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
