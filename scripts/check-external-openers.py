#!/usr/bin/env python3
"""Links, files, folders and apps open through the one launcher, and its answer is used.

The launcher (UrlOpener) starts xdg-open without a shell, keeps what the
browser prints off Kiv's terminal, and answers why nothing opened (as root,
that browsers do not run as root). A second opener (Qt's QDesktopServices or
Qt.openUrlExternally, or xdg-open and its kin spawned directly) opens in
silence again. So no file but the launcher's own names such a program, and no
caller throws the launcher's answer away: a C++ call cast to void, or a QML
call of the canvas's openers whose answer is not kept, is refused.

usage: check-external-openers.py [source folder...]
"""
import pathlib
import re
import sys

LAUNCHER = 'Pkg/KivAppKit/Sources/KivAppKitQt/UrlOpener.cpp'

# Files that may name an opener program, and why.
ALLOWED = {
    LAUNCHER: 'the launcher itself',
    'Sources/KivAppleApps/SystemTools.h':
        "the assistant's system_open tool: the person approves its command, and its exit and output go back to the model",
}

OPENER_PROGRAMS = ('xdg-open', 'gio', 'kde-open', 'kde-open5', 'gnome-open', 'gvfs-open', 'exo-open', 'mimeopen',
                   'x-www-browser', 'gnome-www-browser', 'sensible-browser', 'www-browser')

QT_OPENERS = [
    (re.compile(r'\bQDesktopServices\b'), "Qt's QDesktopServices"),
    (re.compile(r'\bopenUrlExternally\s*\('), "Qt's Qt.openUrlExternally"),
]
PROGRAM = re.compile(r'"(' + '|'.join(re.escape(name) for name in OPENER_PROGRAMS) + r')"')

LAUNCHES = r'(?:openInBrowser|openLocal|openOwnPage|launchApp|showInFolder|urlOpener\s*\.\s*open|[oO]pener\s*(?:\.|->)\s*open)\s*\('
DROPPED_CPP = re.compile(r'\(\s*void\s*\)\s*[^;]*?' + LAUNCHES)
# The canvas kit answers why nothing opened; a QML statement that only calls it drops that.
DROPPED_QML = re.compile(r'(?:^|[{;:]|\)\s)\s*CanvasKit\s*\.\s*(openLink|showInFolder|share)\s*\(', re.M)

TOKENS = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)


def code_of(text):
    # Comments may name a program; only code opens one. Strings are kept.
    def keep(match):
        token = match.group(0)
        return token if token[0] in '"\'' else '\n' * token.count('\n')
    return TOKENS.sub(keep, text)


def line_of(text, index):
    return text.count('\n', 0, index) + 1


def faults(root, folders):
    found = []
    for folder in folders:
        for path in sorted((root / folder).rglob('*')):
            if path.suffix not in ('.cpp', '.h', '.hpp', '.cc', '.qml', '.js', '.mjs'):
                continue
            relative = path.relative_to(root).as_posix()
            code = code_of(path.read_text(encoding='utf-8', errors='replace'))
            for pattern, name in QT_OPENERS:
                for match in pattern.finditer(code):
                    found.append(f'{relative}:{line_of(code, match.start())}: {name} opens without saying why it did not; '
                                 'open through appkit::UrlOpener (a file or folder: canvas::views::XdgDesktopOpener)')
            if relative not in ALLOWED:
                for match in PROGRAM.finditer(code):
                    found.append(f'{relative}:{line_of(code, match.start())}: {match.group(1)} is started outside the launcher; '
                                 'open through appkit::UrlOpener (a file or folder: canvas::views::XdgDesktopOpener; an app: UrlOpener::launchApp)')
            dropped = DROPPED_QML if path.suffix in ('.qml', '.js', '.mjs') else DROPPED_CPP
            for match in dropped.finditer(code):
                found.append(f"{relative}:{line_of(code, match.start())}: the launcher's answer is thrown away; "
                             'show why nothing opened where the person clicked')
    return found


def main():
    root = pathlib.Path.cwd()
    folders = sys.argv[1:] or ['Sources', 'Pkg']
    found = faults(root, folders)
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
