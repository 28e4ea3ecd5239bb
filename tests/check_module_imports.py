#!/usr/bin/env python3
"""A platform module uses only what it defines itself or what a module it imports defines.

The build writes the manifest (platform/win32/CMakeLists.txt): one line per module, tab-separated:
name, the names it imports (space-separated), its object files (';'-separated). A module whose
imports are "*" only defines symbols for the others (the machine core, the toolkit); its own uses
are not checked. The symbols come from nm: a use is an undefined symbol, a definition a strong
global one. Weak and unique definitions (inline functions, templates) are in every object that
uses them, so they belong to nobody.
"""
import subprocess
import sys
from collections import defaultdict

UNCHECKED = "*"
STRONG = set("TDBRCGS")


class Module:
    def __init__(self, name, imports, objects):
        self.name = name
        self.checked = imports != [UNCHECKED]
        self.imports = set(imports) if self.checked else set()
        self.objects = objects
        self.defines = set()
        self.uses = set()


def read_manifest(path):
    modules = {}
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 3:
                raise ValueError(f"{path}:{n}: expected name, imports and objects")
            name, imports, objects = fields
            if name in modules:
                raise ValueError(f"{path}:{n}: module {name} listed twice")
            # A module's precompiled header (the sanitizer trees) is listed with its objects; it
            # holds no code.
            objects = [o for o in objects.split(";") if o and not o.endswith(".gch")]
            modules[name] = Module(name, imports.split(), objects)
    return modules


def read_symbols(*modules):
    """Fills each module's undefined and strongly defined global symbols (one nm for all)."""
    owner = {obj: m for m in modules for obj in m.objects}
    if not owner:
        return
    out = subprocess.run(["nm", "-P", "-g", "-A", *owner], capture_output=True, text=True)
    if out.returncode != 0:
        raise ValueError(f"nm: {out.stderr.strip() or 'failed'}")
    for line in out.stdout.splitlines():
        obj, _, rest = line.partition(": ")
        parts = rest.split()
        if obj not in owner or len(parts) < 2:
            continue
        symbol, kind = parts[0], parts[1]
        if kind == "U":
            owner[obj].uses.add(symbol)
        elif kind in STRONG:
            owner[obj].defines.add(symbol)


def undeclared_uses(modules):
    """(user, definer) -> symbols the user takes from a module it does not import."""
    problems = []
    for m in modules.values():
        for name in sorted(m.imports - set(modules)):
            problems.append(f"{m.name} imports {name}, which is no module")
    owner = {}
    for m in modules.values():
        for symbol in m.defines:
            owner.setdefault(symbol, m.name)
    found = defaultdict(set)
    for m in modules.values():
        if not m.checked:
            continue
        for symbol in m.uses - m.defines:
            definer = owner.get(symbol)
            if definer and definer != m.name and definer not in m.imports:
                found[(m.name, definer)].add(symbol)
    return problems, found


def demangle(symbols):
    out = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True)
    return out.stdout.split("\n")[: len(symbols)] if out.returncode == 0 else list(symbols)


def main():
    if len(sys.argv) != 2:
        print("usage: check_module_imports.py <manifest>", file=sys.stderr)
        return 2
    try:
        modules = read_manifest(sys.argv[1])
        read_symbols(*modules.values())
    except (OSError, ValueError) as e:
        print(e, file=sys.stderr)
        return 2
    problems, found = undeclared_uses(modules)
    for p in problems:
        print(p)
    for (user, definer), symbols in sorted(found.items()):
        names = sorted(demangle(sorted(symbols)))
        shown = ", ".join(names[:5]) + (f" and {len(names) - 5} more" if len(names) > 5 else "")
        print(f"{user} uses {definer} without importing it: {shown}")
    bad = len(problems) + len(found)
    print(f"{bad} problems" if bad else f"{len(modules)} modules: every use imported")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
