#!/usr/bin/env python3
"""The environment readers guard over small trees: a variable read in two
files is refused, however each reads it; one file reading it, or others
asking that file, passes.

usage: EnvironmentReadersGuardCases.py <path of check-environment-readers.py>
"""

import os
import subprocess
import sys
import tempfile

# (case, {file name: C++}, refused)
CASES = [
    ("one reader", {"a.cpp": 'auto v = base::environmentValue("KIV_X");\n'}, False),
    ("one file reading it twice", {"a.cpp": 'auto v = getenv("KIV_X");\nauto w = std::getenv("KIV_X");\n'}, False),
    ("two files, two calls", {"a.cpp": 'auto v = std::getenv("KIV_X");\n', "b.cpp": 'auto v = base::environmentValue("KIV_X");\n'}, True),
    ("through a constant", {"a.cpp": 'auto v = getenv("KIV_X");\n',
                             "b.cpp": 'constexpr std::string_view kSwitch = "KIV_X";\nauto v = base::environmentValue(kSwitch);\n'}, True),
    ("through a constant's data", {"a.cpp": 'auto v = getenv("KIV_X");\n',
                                    "b.h": 'static constexpr std::string_view name = "KIV_X";\nconst char* v = std::getenv(name.data());\n'}, True),
    ("Qt's readers", {"a.cpp": 'auto v = qEnvironmentVariableIsSet("KIV_X");\n', "b.cpp": 'auto v = qgetenv("KIV_X");\n'}, True),
    ("others ask the reader", {"a.cpp": 'std::optional<std::string> x() { return environmentValue("KIV_X"); }\n',
                                "b.cpp": 'auto v = base::x();\n', "c.cpp": 'auto w = base::x();\n'}, False),
    ("a name passed on to a child is no read", {"a.cpp": 'auto v = getenv("PATH");\n', "b.cpp": 'env["PATH"] = "/usr/bin";\n'}, False),
    ("through a helper of the file that takes the name", {"a.cpp": 'auto v = getenv("KIV_X");\n',
        "b.cpp": 'std::string overridden(const char* variable, std::string fallback)\n{\n    return base::environmentValue(variable).value_or(fallback);\n}\n'
                 'auto d = overridden("KIV_X", "/tmp");\n'}, True),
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
