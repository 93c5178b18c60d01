#!/usr/bin/env python3
"""Fails when a delivered program or DLL imports a function that Windows XP lacks.

Reads each binary's import table with MinGW's objdump and compares every (DLL, function) with the
reviewed allow-list: one "DLL function" pair a line, '#' starts a comment, DLL names case-blind.
Imports by ordinal are written "DLL @ordinal", the ordinal as objdump prints it; "DLL *" allows
every function of one of our own DLLs. --list prints what the binaries import, in the list's form,
so that a reviewer can see what a change adds.
"""
import argparse
import re
import subprocess
import sys

# "\t<thunk>\t <hint> <name>", or "\t<thunk>\t <ordinal> <none>" for an import by ordinal.
ENTRY = re.compile(r"^\t[0-9a-fA-F]+\s+([0-9a-fA-F]+)\s+(\S+)")


def parse_imports(objdump_text):
    """Returns the set of (dll, function) pairs of one 'objdump -p' listing."""
    imports = set()
    dll = None
    in_tables = False
    for line in objdump_text.splitlines():
        if line.startswith("The Import Tables"):
            in_tables = True
            continue
        if not in_tables:
            continue
        # The import tables end where the next section of the listing starts at column 0.
        if line and not line[0].isspace() and not line.startswith("The Import Tables"):
            break
        stripped = line.strip()
        if stripped.startswith("DLL Name:"):
            dll = stripped.split(":", 1)[1].strip().lower()
            continue
        if dll is None:
            continue
        match = ENTRY.match(line)
        if match:
            name = match.group(2)
            imports.add((dll, "@" + match.group(1) if name == "<none>" else name))
    return imports


def read_allow_list(path):
    allowed = set()
    with open(path, encoding="utf-8") as listing:
        for number, raw in enumerate(listing, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) < 2:
                raise ValueError("%s:%d: expected 'DLL function'" % (path, number))
            allowed.add((parts[0].lower(), parts[1]))
    return allowed


def imports_of(objdump, binary):
    result = subprocess.run([objdump, "-p", binary], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("%s -p %s failed: %s" % (objdump, binary, result.stderr.strip()))
    return parse_imports(result.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--allow", help="the reviewed allow-list")
    parser.add_argument("--list", action="store_true", help="print the imports instead of checking")
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()

    found = {}
    for binary in args.binaries:
        found[binary] = imports_of(args.objdump, binary)
        if not found[binary]:
            print("%s: no import table read" % binary)
            return 1
    if args.list:
        for pair in sorted(set().union(*found.values())):
            print("%s %s" % pair)
        return 0

    allowed = read_allow_list(args.allow)
    failures = 0
    whole_dlls = {dll for dll, function in allowed if function == "*"}
    for binary, imports in found.items():
        for dll, function in sorted(imports - allowed):
            if dll in whole_dlls:
                continue
            print("%s imports %s from %s, which is not on the Windows XP list %s" %
                  (binary, function, dll, args.allow))
            failures += 1
    print("%d binaries read, %d imports not on the XP list" % (len(found), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
