#!/usr/bin/env python3
"""Product code is Windows code: no Linux header, no host clock, no layer internals; and the pieces of
the business layer include downwards only.

An include must name the product's own header, a header of the layer's public folders (named like
the Windows SDK's or the toolkit's, and the maker's module interfaces), a standard C++ or C header or a header of a dependency the
product calls as it is. Anything else (the layer's qx/ headers, the module folders under platform/win32, the toolkit's
testing folder, a layer header of its own name) is the layer's business, not the product's.
The business layer's disk pieces stand on each other in the order of BLL_LAYERS, lowest first: a
source includes the headers of its own piece and of those below it, never of one above."""
import re
import sys
from pathlib import Path

PRODUCT_DIRS = ["Share", "Utility", "BLL", "app", "UI"]
LINUX_HEADERS = re.compile(
    r'#\s*include\s*[<"]((sys|linux|asm|bits|netinet|arpa|qx)/[^>"]*|unistd\.h|pthread\.h|fcntl\.h|'
    r'dirent\.h|iconv\.h|dlfcn\.h|spawn\.h|poll\.h|termios\.h|semaphore\.h|pwd\.h|grp\.h|'
    r'syslog\.h|glob\.h|fnmatch\.h|sched\.h|execinfo\.h|netdb\.h|ifaddrs\.h|mntent\.h|'
    r'langinfo\.h|libgen\.h|utime\.h|wordexp\.h)[>"]')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
PUBLIC_LAYER_DIRS = ["platform/win32/include", "platform/soui/include", "platform/maker/include", "platform/wke"]
# The layer's own headers are named qx...; the rest of its public folders carry SDK names.
LAYER_OWN_NAME = re.compile(r'^qx', re.I)
STANDARD_HEADERS = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution filesystem format forward_list fstream
functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list
locale map memory memory_resource mutex new numbers numeric optional ostream queue random ranges
ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg cstddef
cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
assert.h ctype.h errno.h fenv.h float.h inttypes.h limits.h locale.h math.h setjmp.h signal.h
stdarg.h stddef.h stdint.h stdio.h stdlib.h string.h time.h uchar.h wchar.h wctype.h
""".split())
# Dependencies the product calls as they are (see the architecture's list): folders and headers.
DEPENDENCY_DIRS = ("spdlog/", "fmt/", "boost/", "json/", "nlohmann/", "curl/", "rapidjson/", "openssl/",
                   "minizip/", "stb/", "libpng16/")
DEPENDENCY_HEADERS = {"sqlite3.h", "zlib.h", "zconf.h", "unzip.h", "zip.h", "ioapi.h", "pugixml.hpp",
                      "pugiconfig.hpp", "png.h", "pngconf.h"}
# Byte arrays the build makes from the product's own boot code sources (BLL/bootrecord/asm).
GENERATED_BOOT_CODE = re.compile(r'^bootcode/bootcode_\w+\.h$')
# The resource-name and widget-name tables the build makes from the resource index (tools/resgen).
GENERATED_NAME_TABLES = {"R.h", "R.cpp"}
# The disk pieces of the business layer, lowest first.
BLL_LAYERS = ["BLL/diskio", "BLL/bootrecord", "BLL/drive"]
HOST_CLOCK = re.compile(
    r'(?<![\w.>])(time|mktime|localtime|gmtime|clock_gettime|gettimeofday|usleep|nanosleep)\s*\(|'
    r'\b(system_clock|steady_clock|high_resolution_clock|sleep_for|sleep_until)\b')


def strip(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'//[^\n]*', ' ', text)
    return re.sub(r'L?"(\\.|[^"\\\n])*"', '""', text)


def inside(path, folder):
    try:
        path.resolve().relative_to(folder.resolve())
        return True
    except ValueError:
        return False


def product_header(root, source, name):
    """The product header a quoted include names, as the compiler finds it; None when none does."""
    near = source.parent / name
    if near.is_file():
        return near
    for d in PRODUCT_DIRS:
        if (root / d / name).is_file():
            return root / d / name
    return None


def layer_of(root, path):
    """The position of the disk piece that holds the file in BLL_LAYERS, or None."""
    for n, folder in enumerate(BLL_LAYERS):
        if inside(path, root / folder):
            return n
    return None


def includes_upwards(root, source, quote, name):
    """Whether a quoted include reaches from a disk piece into one above it."""
    if quote != '"':
        return False
    header = product_header(root, source, name)
    own, theirs = layer_of(root, source), header and layer_of(root, header)
    return own is not None and theirs is not None and theirs > own


def include_allowed(root, source, quote, name):
    """Whether a product file may include `name` (written with `quote`)."""
    products = [root / d for d in PRODUCT_DIRS]
    if quote == '"' and GENERATED_BOOT_CODE.match(name):
        return (root / "BLL/bootrecord/asm").is_dir()
    if quote == '"' and name in GENERATED_NAME_TABLES:
        return (root / "resources/index.xml").is_file()
    if quote == '"':
        near = source.parent / name
        if near.is_file():
            return any(inside(near, p) for p in products)
        if any((p / name).is_file() for p in products):
            return True
    if any((root / d / name).is_file() for d in PUBLIC_LAYER_DIRS):
        return not LAYER_OWN_NAME.match(Path(name).name)
    return name in STANDARD_HEADERS or name.startswith(DEPENDENCY_DIRS) or name in DEPENDENCY_HEADERS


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
                    continue
                m = INCLUDE.match(line)
                if m and not include_allowed(root, path, m.group(1), m.group(2)):
                    bad.append(f"{path.relative_to(root)}:{n}: layer-private or unknown header: {line.strip()}")
                elif m and includes_upwards(root, path, m.group(1), m.group(2)):
                    bad.append(f"{path.relative_to(root)}:{n}: includes a piece above its own: {line.strip()}")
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
