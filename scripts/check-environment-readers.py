#!/usr/bin/env python3
"""Each environment variable is read in one source file.

A variable read in two places drifts: one reader trims, the other does not;
one falls back to the account's entry, the other to a fixed path. Every read
goes through the file that owns the variable, which the others call.

Reads are the C and Qt calls that take a variable's name (getenv,
environmentValue, qEnvironmentVariable..., qgetenv), with the name written
out or held in a constant of the same file.

usage: check-environment-readers.py [--names] [source folder...]
  --names  prints each variable the sources read, one a line, and checks nothing
"""
import pathlib
import re
import sys

READ = re.compile(r'\b(?:std::getenv|::getenv|getenv|secure_getenv|environmentValue|qEnvironmentVariable(?:IsSet|IsEmpty|IntValue)?|qgetenv)'
                  r'\(\s*(?:"([A-Za-z_][A-Za-z0-9_]*)"|([A-Za-z_][A-Za-z0-9_:]*)(?:\.data\(\))?\s*\))')


def constants(text):
    found = {}
    for name, value in re.findall(r'\b(k?[A-Za-z_][A-Za-z0-9_]*)\s*(?:=|\{)\s*"([A-Z_][A-Z0-9_]*)"', text):
        found.setdefault(name, value)
    return found


# A helper of the file that takes the variable's name and reads it, such as
# `value(const char* name) { return environmentValue(name); }`: each call of
# it with a name written out reads that variable.
HELPER = re.compile(r'\b([A-Za-z_][A-Za-z0-9_]*)\s*\(\s*(?:const\s+)?(?:char\s*\*|std::string_view|std::string\s*&|'
                    r'const\s+std::string\s*&|QByteArrayView|const\s+char\s*\*)\s*([A-Za-z_][A-Za-z0-9_]*)[^)]*\)[^{;]*\{')


def forwarding_helpers(text):
    names = set()
    for match in HELPER.finditer(text):
        body = text[match.end():match.end() + 400]
        body = body[:body.find('\n}') if '\n}' in body else len(body)]
        for literal, constant in READ.findall(body):
            if not literal and constant.split('::')[-1] == match.group(2):
                names.add(match.group(1))
    return names


def readers(folders):
    seen = {}
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob('*')):
            if path.suffix not in ('.cpp', '.h', '.hpp', '.cc'):
                continue
            text = path.read_text(encoding='utf-8', errors='replace')
            named = constants(text)
            for literal, constant in READ.findall(text):
                name = literal or named.get(constant.split('::')[-1])
                if name:
                    seen.setdefault(name, set()).add(str(path))
            for helper in forwarding_helpers(text):
                for name in re.findall(r'\b' + re.escape(helper) + r'\s*\(\s*"([A-Za-z_][A-Za-z0-9_]*)"', text):
                    seen.setdefault(name, set()).add(str(path))
    return seen


def main():
    arguments = sys.argv[1:]
    if arguments[:1] == ['--names']:
        for name in sorted(readers(arguments[1:] or ['Sources'])):
            print(name)
        return 0
    folders = arguments or ['Sources']
    twice = {name: files for name, files in readers(folders).items() if len(files) > 1}
    for name in sorted(twice):
        print(f'{name} is read in {len(twice[name])} files: ' + ', '.join(sorted(twice[name])) +
              '; read it in one and have the others ask that one')
    return 1 if twice else 0


if __name__ == '__main__':
    sys.exit(main())
