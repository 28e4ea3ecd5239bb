#!/usr/bin/env python3
"""The product-sources check over a fixture tree in which every include line ends in a comment
saying whether the check must refuse it ("// refused") or let it pass ("// allowed")."""
import re
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURE = HERE / "fixtures" / "product_sources"
MARK = re.compile(r'//\s*(allowed|refused)\b')


def expected_refusals():
    refused, unmarked = set(), []
    for path in sorted(FIXTURE.rglob("*.cpp")):
        rel = path.relative_to(FIXTURE).as_posix()
        if rel.startswith("platform/"):
            continue
        for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if not line.lstrip().startswith("#"):
                continue
            mark = MARK.search(line)
            if not mark:
                unmarked.append(f"{rel}:{n}")
            elif mark.group(1) == "refused":
                refused.add(f"{rel}:{n}")
    return refused, unmarked


def main():
    refused, unmarked = expected_refusals()
    run = subprocess.run([sys.executable, str(HERE / "check_product_sources.py"), str(FIXTURE)],
                         capture_output=True, text=True)
    reported = {":".join(line.split(":")[:2]) for line in run.stdout.splitlines() if re.match(r"\S+:\d+: ", line)}
    problems = [f"{p}: include line without a mark" for p in unmarked]
    problems += [f"{p}: not refused" for p in sorted(refused - reported)]
    problems += [f"{p}: refused but marked allowed" for p in sorted(reported - refused)]
    if run.returncode != 1:
        problems.append(f"the check exited {run.returncode}, not 1")
    for p in problems:
        print(p)
    print(f"{len(problems)} problems" if problems else f"{len(refused)} refusals as marked")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
