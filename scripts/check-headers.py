#!/usr/bin/env python3
"""Checks that every header of the tree compiles on its own.

A unity batch or a precompiled header hands each source whatever the sources
and headers before it included, so a header that forgets an include of its
own still builds there and breaks the first build without them. This parses
each header alone (syntax only, no sanitizers, no precompiled header), with
the flags of a source beside it as the build folder's compile_commands.json
gives them, several at once, and stops at the first that fails.

Two things keep it cheap. A header whose first line of code includes another
header compiled with the same flags checks that one too, since it is parsed
first with nothing before it, exactly as alone. And a header that passed is
not parsed again while it and every file it included are unchanged (the
record is kept in the build folder).

  scripts/check-headers.py [build folder] [--jobs n] [header ...]

Given headers, it checks only those.

Exits with 1 and the compiler's message for the first header that fails.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import signal
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
HEADER_FOLDERS = ["Sources", "Pkg", "Tests", "bench"]
HEADER_PATTERNS = ["*.h", "*.hpp"]
UNITY_INCLUDE = re.compile(r'^#include\s+"([^"]+)"', re.MULTILINE)
FIRST_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
RECORD = "header-check.json"

# Flags of a compile that do not change whether a header parses, or that
# would hand it what it does not include (the precompiled header).
DROPPED_FLAGS = ("-fsanitize", "-fno-sanitize", "-g", "--param=ggc-min-heapsize")
DROPPED_WITH_VALUE = {"-o", "-MT", "-MF", "-MQ"}
DROPPED_EXACT = {"-c", "-MD", "-MMD", "-Winvalid-pch", "-fpch-preprocess"}


def compiled_sources(entry):
    """The sources one compile_commands.json entry compiles: a unity batch
    includes its sources by absolute path."""
    path = Path(entry["directory"], entry["file"]).resolve()
    if "/Unity/unity_" not in path.as_posix():
        return [path]
    try:
        text = path.read_text()
    except OSError:
        return []
    return [Path(source).resolve() for source in UNITY_INCLUDE.findall(text)]


def header_check_command(entry):
    """The entry's compiler and flags, set to parse standard input only."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    source = entry["file"]
    kept = []
    skip = False
    for index, word in enumerate(words):
        if skip:
            skip = False
            continue
        if word in DROPPED_WITH_VALUE:
            skip = True
            continue
        if word == "-include" and index + 1 < len(words) and "cmake_pch" in words[index + 1]:
            skip = True
            continue
        if word in DROPPED_EXACT or word.startswith(DROPPED_FLAGS) or word == source:
            continue
        kept.append(word)
    return kept + ["-fsyntax-only", "-x", "c++", "-"]


def commands_by_folder(build):
    """Maps each folder holding a compiled source to the commands of the
    sources there, keyed by file stem."""
    with open(build / "compile_commands.json") as file:
        entries = json.load(file)
    folders = {}
    for entry in entries:
        command = None
        for source in compiled_sources(entry):
            if command is None:
                command = (entry["directory"], header_check_command(entry))
            folders.setdefault(source.parent, {}).setdefault(source.stem, command)
    return folders


def command_for(header, folders):
    """The command of the source beside `header` with its name, else of any
    source in its folder or the nearest folder above that has one."""
    folder = header.parent
    while folder != ROOT and ROOT in folder.parents:
        commands = folders.get(folder)
        if commands:
            return commands.get(header.stem) or commands[sorted(commands)[0]]
        folder = folder.parent
    return None


def tracked_headers():
    listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "--"] +
                            [f"{folder}/{pattern}" for folder in HEADER_FOLDERS for pattern in HEADER_PATTERNS],
                            check=True, capture_output=True, text=True).stdout.split()
    return [ROOT / name for name in sorted(listed)]


def first_include(header):
    """What the header's first line of code includes, if it is an include."""
    in_comment = False
    for line in header.read_text(errors="replace").splitlines():
        text = line.strip()
        if in_comment:
            in_comment = "*/" not in text
            continue
        if not text or text.startswith("//") or text == "#pragma once":
            continue
        if text.startswith("/*"):
            in_comment = "*/" not in text
            continue
        match = FIRST_INCLUDE.match(text)
        return match.group(1) if match else None
    return None


def checked_by_others(checks):
    """Headers that another header's check parses first, with the same flags."""
    by_suffix = {}
    for header in checks:
        parts = header.relative_to(ROOT).parts
        for start in range(len(parts)):
            by_suffix.setdefault("/".join(parts[start:]), []).append(header)
    covered = set()
    for header, (directory, command) in checks.items():
        included = first_include(header)
        found = by_suffix.get(included, []) if included else []
        if len(found) == 1 and found[0] != header and checks[found[0]][1] == command:
            covered.add(found[0])
    return covered


class Record:
    """The headers that passed, with what each was parsed with, so one that
    has not changed is not parsed again."""

    def __init__(self, path):
        self.path = path
        self.signatures = {}
        try:
            with open(path) as file:
                self.passed = json.load(file)
        except (OSError, ValueError):
            self.passed = {}

    def signature(self, name):
        if name not in self.signatures:
            try:
                with open(name, "rb") as file:
                    self.signatures[name] = hashlib.sha1(file.read()).hexdigest()
            except OSError:
                self.signatures[name] = ""
        return self.signatures[name]

    def unchanged(self, header, command):
        entry = self.passed.get(str(header))
        return bool(entry) and entry["command"] == command and all(
            self.signature(name) == signature for name, signature in entry["files"].items())

    def add(self, header, command, files):
        self.passed[str(header)] = {"command": command, "files": {name: self.signature(name) for name in files}}

    def save(self):
        with open(self.path, "w") as file:
            json.dump(self.passed, file)


def dependencies(text):
    """The files of a make rule as the compiler's -MD writes it."""
    words = text.replace("\\\n", " ").split()
    return [word for word in words[1:] if not word.endswith(":")]


def check(header, directory, command, depfile):
    result = subprocess.run(command + ["-MD", "-MT", "header", "-MF", depfile], cwd=directory,
                            input=f'#include "{header}"\n', capture_output=True, text=True)
    files = []
    if result.returncode == 0:
        try:
            files = dependencies(Path(depfile).read_text())
        except OSError:
            files = []
    return header, result.returncode, result.stderr, files


def main():
    parser = argparse.ArgumentParser(description="Compile every header of the tree on its own.")
    parser.add_argument("build", nargs="?", default="build/test", help="a configured build folder")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KIV_BUILD_JOBS") or os.cpu_count() or 2))
    parser.add_argument("headers", nargs="*", help="check only these headers")
    args = parser.parse_intermixed_args()
    build = Path(args.build).resolve()
    if not (build / "compile_commands.json").exists():
        print(f"[headers] no {build}/compile_commands.json: configure the build first", file=sys.stderr)
        return 1
    folders = commands_by_folder(build)
    checks = {}
    unowned = []
    only = {Path(header).resolve() for header in args.headers}
    for header in tracked_headers():
        if only and header not in only:
            continue
        found = command_for(header, folders)
        if found is None:
            unowned.append(header)
        else:
            checks[header] = found
    covered = checked_by_others(checks)
    record = Record(build / RECORD)
    pending = [header for header in checks if header not in covered and not record.unchanged(header, checks[header][1])]
    started = time.monotonic()
    failed = None
    depfiles = build / "header-check"
    depfiles.mkdir(exist_ok=True)
    # What passed is kept even when the check is stopped halfway.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(1))
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs))
    try:
        futures = [pool.submit(check, header, *checks[header], str(depfiles / f"{index}.d"))
                   for index, header in enumerate(pending)]
        for future in concurrent.futures.as_completed(futures):
            header, code, output, files = future.result()
            if code != 0:
                failed = (header, output)
                break
            record.add(header, checks[header][1], files)
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
        record.save()
    if failed:
        header, output = failed
        print(f"[headers] {header.relative_to(ROOT)} does not compile on its own; "
              "include what it uses in it:", file=sys.stderr)
        print(output, file=sys.stderr, end="")
        return 1
    seconds = time.monotonic() - started
    print(f"[headers] {len(checks)} headers compile on their own: {len(pending)} parsed ({seconds:.0f} s, "
          f"{args.jobs} at once), {len(covered)} first in another's check, "
          f"{len(checks) - len(pending) - len(covered)} unchanged since they passed")
    for header in unowned:
        print(f"[headers] not checked, no source of the build beside it: {header.relative_to(ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
