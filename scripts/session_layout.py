#!/usr/bin/env python3
"""Writes the list of functions a session runs, for each client library.

Reads callgrind profiles (--dump-instr=yes --demangle=no) of runs that
connect, log in, stay idle and stop, finds every function of each library
that executed, and writes cmake/<library>.order: one section name stem per
line, sorted. The build places those functions together (see
cmake/SessionLayout.cmake), so that an idle session keeps few pages of code
resident. Names from several profiles (builds of other optimisation levels)
are merged.

Usage: session_layout.py OUTPUT_DIR PROFILE...
"""
import bisect
import collections
import os
import re
import subprocess
import sys

LIBRARIES = ("libmirelquorltraderapi_se", "libmirelquorlmduserapi_se")


def executed_addresses(profile):
    """Object file -> set of instruction offsets that executed."""
    objects, current, position = {}, None, 0
    executed = collections.defaultdict(set)
    with open(profile) as lines:
        for line in lines:
            line = line.rstrip("\n")
            m = re.match(r"^(c?)ob=\((\d+)\)(?: (.*))?$", line)
            if m:
                if m.group(3):
                    objects[m.group(2)] = m.group(3)
                if not m.group(1):
                    current = objects[m.group(2)]
                continue
            if not line or line[0] not in "0123456789+-*":
                continue
            token = line.split()[0]
            if token.startswith("0x"):
                position = int(token, 16)
            elif token[0] in "+-":
                position += int(token)
            elif token != "*":
                continue
            executed[current].add(position)
    return executed


def section_stems(library, addresses):
    """Names of the input sections (.text.<name>) holding those addresses."""
    at, size = collections.defaultdict(list), {}
    symbols = subprocess.run(["nm", "-S", "--defined-only", library], capture_output=True, text=True,
                             check=True).stdout
    for line in symbols.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tTwW":
            start = int(parts[0], 16)
            at[start].append(parts[3])
            size[start] = max(size.get(start, 0), int(parts[1], 16))
    starts = sorted(at)
    stems = set()
    for address in addresses:
        i = bisect.bisect_right(starts, address) - 1
        if i < 0 or address >= starts[i] + size[starts[i]]:
            continue
        for name in at[starts[i]]:
            # Clones (.constprop.0, .isra.0, .part.0, .localalias) live in
            # sections named after the clone; the layout matches them by stem.
            stem = name.split(".")[0]
            stems.add(stem)
            # Complete and base constructors (destructors) share the base's
            # section.
            stems.add(re.sub(r"([CD])[0-4](E|I)", r"\g<1>2\2", stem, count=1))
    return stems


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    output, profiles = sys.argv[1], sys.argv[2:]
    stems = {name: set() for name in LIBRARIES}
    for profile in profiles:
        for obj, addresses in executed_addresses(profile).items():
            base = os.path.basename(obj).split(".so")[0]
            if base in stems:
                stems[base] |= section_stems(obj, addresses)
    for name, found in stems.items():
        if not found:
            sys.exit(f"no function of {name} in the profiles")
        path = os.path.join(output, name.replace("lib", "", 1) + ".order")
        with open(path, "w") as out:
            out.write("".join(stem + "\n" for stem in sorted(found)))
        print(f"{path}: {len(found)} functions")


if __name__ == "__main__":
    main()
