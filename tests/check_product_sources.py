#!/usr/bin/env python3
"""Product code is Windows code: no Linux header, no host clock, no layer internals."""
import re
import sys
from pathlib import Path

PRODUCT_DIRS = ["Share", "Utility", "BLL", "app", "UI"]
LINUX_HEADERS = re.compile(
    r'#\s*include\s*[<"]((sys|linux|asm|bits|netinet|arpa|qx)/[^>"]*|unistd\.h|pthread\.h|fcntl\.h|'
    r'dirent\.h|iconv\.h|dlfcn\.h|spawn\.h|poll\.h|termios\.h|semaphore\.h|pwd\.h|grp\.h|'
    r'syslog\.h|glob\.h|fnmatch\.h|sched\.h|execinfo\.h|netdb\.h|ifaddrs\.h|mntent\.h|'
    r'langinfo\.h|libgen\.h|utime\.h|wordexp\.h)[>"]')
HOST_CLOCK = re.compile(
    r'(?<![\w.>])(time|mktime|localtime|gmtime|clock_gettime|gettimeofday|usleep|nanosleep)\s*\(|'
    r'\b(system_clock|steady_clock|high_resolution_clock|sleep_for|sleep_until)\b')


def strip(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'//[^\n]*', ' ', text)
    return re.sub(r'L?"(\\.|[^"\\\n])*"', '""', text)


def main():
    root = Path(sys.argv[1])
    bad = []
    for d in PRODUCT_DIRS:
        for path in sorted((root / d).rglob("*")):
            if path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".inl"):
                continue
            raw = path.read_text(encoding="utf-8", errors="replace")
            for n, line in enumerate(raw.splitlines(), 1):
                if LINUX_HEADERS.search(line):
                    bad.append(f"{path.relative_to(root)}:{n}: Linux or layer-internal header: {line.strip()}")
            for n, line in enumerate(strip(raw).splitlines(), 1):
                m = HOST_CLOCK.search(line)
                if m:
                    bad.append(f"{path.relative_to(root)}:{n}: host clock call: {m.group(0)}")
    for b in bad:
        print(b)
    print(f"{len(bad)} problems" if bad else "product sources: clean")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
