#!/usr/bin/env python3
"""Keeps the simulated machine below the Windows API layer.

The machine core (platform/machine) includes no Windows header and calls nothing that the layer
above it defines: every symbol its objects leave undefined must come from elsewhere (the C and
C++ runtimes, SQLite, OpenSSL...), never from the layer's objects.

usage: check_machine_core.py --sources DIR --core OBJ[;OBJ...] --layer FILE[;FILE...]
  --core   the machine core's object files
  --layer  the layer's objects or archives (the core's own definitions are set aside)
"""
import argparse
import re
import subprocess
import sys
from pathlib import Path

WINDOWS_HEADER = re.compile(r'^\s*#\s*include\s*[<"](windows|winbase|fileapi|winuser|winreg|winnt|winerror)\.h[>"]',
                            re.MULTILINE)


def files(arguments):
    return [f for a in arguments for f in a.split(";") if f]


def symbols(paths, defined):
    flag = "--defined-only" if defined else "--undefined-only"
    out = subprocess.run(["nm", "-P", "-A", flag, *paths], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        # "archive[member.o]: name type ..." or "file.o: name type ..."
        where, _, rest = line.partition(": ")
        fields = rest.split()
        if len(fields) < 2:
            continue
        # Only global strong definitions count: local ones (the linker's own __dso_handle and
        # _GLOBAL_OFFSET_TABLE_ in a shared library) and weak template copies belong to no module.
        if defined and (not fields[1].isupper() or fields[1] in "WV"):
            continue
        found.setdefault(fields[0], where)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sources", required=True)
    parser.add_argument("--core", nargs="+", required=True)
    parser.add_argument("--layer", nargs="+", required=True)
    args = parser.parse_args()

    failures = []
    for source in sorted(Path(args.sources).rglob("*")):
        if source.suffix in (".cpp", ".h") and WINDOWS_HEADER.search(source.read_text(errors="replace")):
            failures.append(f"{source}: includes a Windows header")

    core = files(args.core)
    core_defined = symbols(core, defined=True)
    layer_defined = {name: where for name, where in symbols(files(args.layer), defined=True).items()
                     if name not in core_defined}
    for name, where in sorted(symbols(core, defined=False).items()):
        if name in layer_defined:
            demangled = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
            failures.append(f"{Path(where).name}: uses {demangled}, defined in {layer_defined[name]}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
