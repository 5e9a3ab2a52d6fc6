#!/usr/bin/env python3
"""The code keeps its shape.

- No two folders of the brain include each other: an arrow that runs back up
  turns two rooms into one.
- Nothing below the brain's composition root includes `Brain.h`.
- No source file of the program holds more than 800 lines, and the desktop's
  root, which only wires the assemblies, stays under 250.
- No view gives a layout's width bound as an item's bare implicit width: the
  layout rounds a fractional width down, and an eliding text then cuts its
  last letters with room to spare ("Map…" for "Maple"); Math.ceil() it.

usage: check-house.py [repository root]
"""
import collections
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"KivBrain/([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = ('.cpp', '.h', '.qml')
LINE_LIMIT = 800
ROOT_LIMITS = {'Sources/KivDesktop/Program/KivDesktopApp.cpp': 250}
# Files that include the composition root as its own part or from above it.
BRAIN_ROOT_FILES = {'Brain.cpp'}
ROUNDED_DOWN_WIDTH = re.compile(r'Layout\.(?:maximum|preferred|minimum)Width\s*:\s*(?:\w+\.)?implicitWidth\s*(?:$|;|\})', re.MULTILINE)


def brain_arrows(brain):
    arrows = collections.defaultdict(list)
    for path in sorted(brain.rglob('*')):
        if path.suffix not in ('.cpp', '.h'):
            continue
        parts = path.relative_to(brain).parts
        if len(parts) < 2:
            continue
        for included in INCLUDE.findall(path.read_text(encoding='utf-8', errors='replace')):
            target = included.split('/')
            if len(target) > 1 and target[0] != parts[0]:
                arrows[(parts[0], target[0])].append(f'{path} includes KivBrain/{included}')
    return arrows


def faults(root):
    found = []
    brain = root / 'Sources/KivBrain'
    arrows = brain_arrows(brain)
    for (a, b), lines in sorted(arrows.items()):
        if a < b and (b, a) in arrows:
            found.append(f'KivBrain/{a} and KivBrain/{b} include each other: {lines[0]}; and {arrows[(b, a)][0]}')
    for path in sorted(brain.rglob('*')):
        if path.suffix in ('.cpp', '.h') and path.name not in BRAIN_ROOT_FILES and path.name != 'Brain.h':
            if re.search(r'#\s*include\s+"KivBrain/Brain\.h"', path.read_text(encoding='utf-8', errors='replace')):
                found.append(f'{path} includes KivBrain/Brain.h, the composition root above it')
    for folder in ('Sources', 'Pkg'):
        for path in sorted((root / folder).rglob('*')):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = str(path.relative_to(root))
            limit = ROOT_LIMITS.get(relative, LINE_LIMIT)
            lines = path.read_text(encoding='utf-8', errors='replace').count('\n')
            if lines > limit:
                found.append(f'{relative} has {lines} lines, more than {limit}; split it where its parts fall apart')
            if path.suffix == '.qml':
                for match in ROUNDED_DOWN_WIDTH.finditer(path.read_text(encoding='utf-8', errors='replace')):
                    found.append(f'{relative}: "{match.group(0).strip()}" is rounded down by its layout and cuts an elided text; '
                                 'bind Math.ceil(implicitWidth)')
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.')
    found = faults(root)
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
