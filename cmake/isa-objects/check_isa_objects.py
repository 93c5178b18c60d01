#!/usr/bin/env python3
"""Fails when an object compiled for an instruction set above SSE2 holds code that can run before
the processor check, or that the linker may pick for code built without that instruction set.

Every program must start on any x86 processor with SSE2. Files built with a higher instruction
set flag therefore may hold:
  - no initializer section (.init_array, .ctors, ...): its code runs before main, so before any
    processor check;
  - no weak or COMDAT definition of code (inline functions, templates): the linker keeps one
    copy of each, and it may be the one built for the higher instruction set, called from plain
    code.
The flags of each object come from the build's compile_commands.json.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys

# Flags that let the compiler use instructions beyond SSE2, the floor of every program.
ISA_FLAG = re.compile(
    r"^-m(sse3|ssse3|sse4(\.[12])?|sse4a|avx\S*|fma4?|f16c|bmi2?|lzcnt|popcnt|aes|pclmul|sha"
    r"|xop|tbm|adx|rdrnd|rdseed|movbe|vaes|vpclmulqdq|gfni|amx\S*)$")
BASELINE_ARCH = {"i386", "i486", "i586", "i686", "pentium4", "pentium-m", "x86-64", "k8",
                 "nocona"}
INIT_SECTION = re.compile(r"^\.(init_array|preinit_array|ctors)(\.|$)|^\.CRT\$X[CI]")
# Symbols that are data, not code, and identical in every object: the personality pointer.
HARMLESS_WEAK = re.compile(r"^DW\.ref\.")


def isa_flags(command):
    flags = []
    for arg in command:
        if ISA_FLAG.match(arg):
            flags.append(arg)
        elif arg.startswith("-march=") and arg[len("-march="):] not in BASELINE_ARCH:
            flags.append(arg)
    return flags


def load_commands(path):
    by_object = {}
    with open(path, encoding="utf-8") as f:
        for entry in json.load(f):
            command = entry.get("arguments") or shlex.split(entry["command"])
            output = entry.get("output")
            if output is None and "-o" in command:
                output = command[command.index("-o") + 1]
            if output is None:
                continue
            path_of = os.path.normpath(os.path.join(entry["directory"], output))
            by_object[path_of] = command
    return by_object


def objdump(tool, option, path):
    return subprocess.run([tool, option, path], check=True, capture_output=True,
                          text=True).stdout


def findings(tool, path):
    found = []
    # Sections: the name line is followed by a line of flags.
    lines = objdump(tool, "-h", path).splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"^\s*\d+\s+(\S+)\s+[0-9a-fA-F]+\s", line)
        if not m:
            continue
        name = m.group(1)
        flags = lines[i + 1] if i + 1 < len(lines) else ""
        if INIT_SECTION.match(name):
            found.append(f"initializer section {name}")
        elif "CODE" in flags and "LINK_ONCE" in flags:
            found.append(f"COMDAT code section {name}")
    # ELF symbols: weak (second flag character) or unique (first) definitions.
    for line in objdump(tool, "-t", path).splitlines():
        m = re.match(r"^[0-9a-fA-F]+ (.{7}) (\S+)\s+[0-9a-fA-F]+\s+(.*)$", line)
        if not m:
            continue
        flags, section, name = m.groups()
        name = re.sub(r"^\.(hidden|protected|internal) ", "", name)
        if section == "*UND*" or HARMLESS_WEAK.match(name):
            continue
        if flags[1] == "w" or flags[0] == "u":
            found.append(f"weak or unique definition {name} in {section}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--compile-commands", required=True)
    parser.add_argument("objects", nargs="+")
    args = parser.parse_args()
    commands = load_commands(args.compile_commands)
    failures = 0
    checked = 0
    for obj in args.objects:
        command = commands.get(os.path.normpath(os.path.abspath(obj)))
        if command is None:
            print(f"check_isa_objects: {obj}: not in {args.compile_commands}", file=sys.stderr)
            failures += 1
            continue
        flags = isa_flags(command)
        if not flags:
            continue
        checked += 1
        for finding in findings(args.objdump, obj):
            print(f"check_isa_objects: {obj} (built with {' '.join(flags)}): {finding}",
                  file=sys.stderr)
            failures += 1
    if failures:
        print("check_isa_objects: code built for a higher instruction set must run only after the "
              "processor check chose it", file=sys.stderr)
        return 1
    if checked == 0:
        print("check_isa_objects: none of the objects was built with an instruction-set flag",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
