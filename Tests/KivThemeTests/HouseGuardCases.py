#!/usr/bin/env python3
"""The house guard over small trees: two brain folders that include each
other, a file below the root that includes Brain.h, and a file over its line
limit are refused; a one-way tree passes.

usage: HouseGuardCases.py <path of check-house.py>
"""

import os
import subprocess
import sys
import tempfile

ONE_WAY = {
    "Sources/KivBrain/Brain.h": "#pragma once\n",
    "Sources/KivBrain/Brain.cpp": '#include "KivBrain/Brain.h"\n#include "KivBrain/Chat/Turn.h"\n',
    "Sources/KivBrain/Chat/Turn.h": '#include "KivBrain/Agents/Registry.h"\n',
    "Sources/KivBrain/Agents/Registry.h": '#include "KivBrain/Policy/Names.h"\n',
    "Sources/KivBrain/Policy/Names.h": "#pragma once\n",
    "Pkg/KivTheme/View.qml": "Item {}\n",
}

# (case, files changed from the one-way tree, refused)
CASES = [
    ("a one-way tree", {}, False),
    ("two folders that include each other", {"Sources/KivBrain/Agents/Choice.cpp": '#include "KivBrain/Chat/Turn.h"\n'}, True),
    ("a file below the root that includes Brain.h", {"Sources/KivBrain/Routes/Routes.cpp": '#include "KivBrain/Brain.h"\n'}, True),
    ("a source over 800 lines", {"Sources/KivMemory/Store.cpp": "int x;\n" * 801}, True),
    ("a view over 800 lines", {"Pkg/KivTheme/View.qml": "Item {}\n" * 801}, True),
    ("the desktop root over 250 lines", {"Sources/KivDesktop/Program/KivDesktopApp.cpp": "int x;\n" * 251}, True),
    ("the desktop root at 250 lines", {"Sources/KivDesktop/Program/KivDesktopApp.cpp": "int x;\n" * 250}, False),
    ("a layout width bound to a bare implicit width", {"Pkg/KivTheme/View.qml": "Text {\n    Layout.maximumWidth: implicitWidth\n}\n"}, True),
    ("a layout width bound to another item's implicit width", {"Pkg/KivTheme/View.qml": "Text { Layout.preferredWidth: label.implicitWidth }\n"}, True),
    ("a layout width bound to the rounded-up implicit width", {"Pkg/KivTheme/View.qml": "Text {\n    Layout.maximumWidth: Math.ceil(implicitWidth)\n}\n"}, False),
]


def main():
    guard = sys.argv[1]
    failed = 0
    for case, changes, refused in CASES:
        with tempfile.TemporaryDirectory() as tree:
            for name, text in {**ONE_WAY, **changes}.items():
                path = os.path.join(tree, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as out:
                    out.write(text)
            run = subprocess.run([sys.executable, guard, tree], capture_output=True, text=True)
            if (run.returncode != 0) != refused:
                failed += 1
                print(f"{case}: expected {'refused' if refused else 'passed'}, exit {run.returncode}: {run.stdout.strip()}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases hold")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
