// Bad command lines of qxdev and qxmachine: each is refused (2) or fails (1) with one line on
// stderr, and leaves the machine folder as it was, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qx/testing.h"
#include "folder_snapshot.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

using qx::test::Changes;
using qx::test::Snapshot;

const std::string kLong(100000, 'a');
const std::string kKey = "HKEY_CURRENT_USER\\Software\\T";

struct Row {
  const char* what;
  std::string program;
  std::vector<std::string> args;  // "@M" stands for the machine folder
  int exit;
  std::string message;  // a fragment of the one line on stderr; empty: stderr is empty
};

const Row kRows[] = {
    // The named faults.
    {"a DWORD past 32 bits",
     "qxdev",
     {"reg", "set", kKey, "d", "REG_DWORD", "4294967296"},
     2,
     "REG_DWORD value '4294967296' is out of range (0 to 4294967295)"},
    {"a negative DWORD", "qxdev", {"reg", "set", kKey, "d", "REG_DWORD", "-1"}, 2, "out of range"},
    {"a DWORD with trailing text", "qxdev", {"reg", "set", kKey, "d", "REG_DWORD", "12x"}, 2, "'12x' is not a number"},
    {"an empty DWORD", "qxdev", {"reg", "set", kKey, "d", "REG_DWORD", ""}, 2, "is not a number"},
    {"hex past 32 bits", "qxdev", {"reg", "set", kKey, "d", "REG_DWORD", "0x100000000"}, 2, "out of range"},
    {"a QWORD past 64 bits",
     "qxdev",
     {"reg", "set", kKey, "q", "REG_QWORD", "18446744073709551616"},
     2,
     "out of range (0 to 18446744073709551615)"},
    {"a type that does not exist", "qxdev", {"reg", "set", kKey, "d", "REG_WORD", "1"}, 2, "unknown value type"},
    {"a read of a missing ini file", "qxdev", {"ini", "get", "C:\\none\\x.ini", "S", "k"}, 0, ""},
    {"a read of a long ini path", "qxdev", {"ini", "get", "C:\\" + kLong + ".ini", "S", "k", "d"}, 0, ""},
    {"a string conversion of a number",
     "qxdev",
     {"text", "format", "%s", "i:5"},
     2,
     "argument 1: %s needs a wide string (s:), got 'i:5'"},
    {"a narrow string conversion of a wide one",
     "qxdev",
     {"text", "format", "%d|%hs", "i:1", "s:x"},
     2,
     "argument 2: %hs needs a narrow string (S:)"},
    {"a 64-bit conversion of a 32-bit number",
     "qxdev",
     {"text", "format", "%I64d", "i:5"},
     2,
     "argument 1: %I64d needs a 64-bit number"},
    {"a star width of a string", "qxdev", {"text", "format", "%*d", "s:x", "i:1"}, 2, "argument 1: the * of %*d"},
    {"a missing argument", "qxdev", {"text", "format", "%d %s", "i:1"}, 2, "argument 2: missing; %s needs"},
    {"an extra argument", "qxdev", {"text", "format", "%d", "i:1", "i:2"}, 2, "argument 2: 'i:2' is not read"},
    {"an argument of no kind", "qxdev", {"text", "format", "%d", kLong}, 2, "argument 1: 'aaaa"},
    {"a field as wide as INT_MAX", "qxdev", {"text", "format", "%.2147483647d", "i:1"}, 2, "is over 100000"},
    {"a star field as wide as INT_MAX",
     "qxdev",
     {"text", "format", "%*d", "i:2147483647", "i:1"},
     2,
     "argument 1: the * of %*d is wider"},
    {"an empty Wi-Fi name", "qxmachine", {"wlan", "add", "@M", "", "--key", "x"}, 2, "is empty or blank"},
    {"a blank Wi-Fi name", "qxmachine", {"wlan", "add", "@M", "   ", "--key", "x"}, 2, "is empty or blank"},
    {"a long Wi-Fi name", "qxmachine", {"wlan", "add", "@M", kLong, "--key", "x"}, 2, "32 bytes"},
    {"a long Wi-Fi key", "qxmachine", {"wlan", "add", "@M", "Net", "--key", kLong}, 2, "1 to 63 characters"},
    // One of each kind per family.
    {"no family", "qxdev", {}, 2, "usage: qxdev FAMILY"},
    {"no command", "qxdev", {"reg"}, 2, "usage: qxdev reg "},
    {"a missing value name", "qxdev", {"reg", "get", kKey}, 2, "usage: qxdev reg "},
    {"a long key", "qxdev", {"reg", "get", "HKEY_CURRENT_USER\\" + kLong, "n"}, 1, ""},
    {"a key name past 255 characters",
     "qxdev",
     {"reg", "set", kKey + "\\" + std::string(256, 'k'), "n", "REG_SZ", "x"},
     2,
     "longer than 255"},
    {"a value name past 16383 characters", "qxdev", {"reg", "set", kKey, kLong, "REG_SZ", "x"}, 2, "longer than 16383"},
    {"an empty ini file name", "qxdev", {"ini", "set", "", "S", "k", "v"}, 2, "the FILE is empty"},
    {"an extra ini argument", "qxdev", {"ini", "get", "C:\\a.ini", "S", "k", "d", "x"}, 2, "usage: qxdev ini "},
    {"a code page past 32 bits", "qxdev", {"text", "encode", "4294967296", "abc"}, 2, "the code page"},
    {"a byte count that is no number", "qxdev", {"text", "bytesize", "1e3"}, 2, "is not a number"},
    {"a drive number past 32 bits", "qxdev", {"disk", "read-sector", "4294967296", "0"}, 2, "the drive number"},
    {"a sector past the file pointer",
     "qxdev",
     {"disk", "read-sector", "0", "18014398509481984"},
     2,
     "the sector position"},
    {"a raw read too long", "qxdev", {"disk", "read-raw", "0", "0", "268435457"}, 2, "the length"},
    {"an empty sector file", "qxdev", {"disk", "write-sector", "0", "0", ""}, 2, "the FILE is empty"},
    {"too many log lines", "qxdev", {"log", "write", "10000001", "x"}, 2, "the line count"},
    {"no tasks", "qxdev", {"sched", "stress", "0"}, 2, "out of range (1 to 999999)"},
    {"too many tasks", "qxdev", {"pool", "stress", "1000000"}, 2, "the task count"},
    {"a negative resume offset", "qxdev", {"http", "get", "https://127.0.0.1:1/x", "--from", "-1"}, 2, "--from"},
    {"an empty URL", "qxdev", {"http", "get", ""}, 2, "the URL is empty"},
    {"a scale of 0", "qxdev", {"soui", "layout", "x.xml", "--scale", "0"}, 2, "the --scale percentage"},
    {"a size without height", "qxdev", {"soui", "layout", "x.xml", "--size", "10xabc"}, 2, "the height"},
    {"an empty digest path", "qxdev", {"file", "md5", ""}, 2, "the PATH is empty"},
    {"an empty unzip target", "qxdev", {"file", "unzip", "C:\\a.zip", ""}, 2, "the TARGET is empty"},
    {"a long file path", "qxdev", {"file", "md5", "C:\\" + kLong}, 1, "GetFileMD5 failed"},
    {"an empty database path", "qxdev", {"sqlite", "demo", ""}, 2, "the PATH is empty"},
    {"an empty command line", "qxdev", {"run", ""}, 2, "the COMMAND-LINE is empty"},
    {"a long JSON text", "qxdev", {"json", "obj", kLong, "k"}, 0, ""},
    {"an argument to a demonstration", "qxdev", {"ui", "send-demo", "x"}, 2, "usage: qxdev ui "},
    {"an argument to base64", "qxdev", {"base64", "encode", "x"}, 2, "usage: qxdev base64 "},
    {"a stick of no size", "qxdev", {"udisk", "page", "--plug", "0"}, 2, "the stick size"},
    {"a stick size past 64 bits", "qxdev", {"udisk", "page", "--plug", "16777216T"}, 2, "the stick size"},
    {"a stick that is no number", "qxdev", {"udisk", "page", "--unplug", "x"}, 2, "the disk number"},
    {"a text wait without time",
     "qxdev",
     {"udisk", "page", "--wait-text", "text_select_system", "x"},
     2,
     "the --wait-text milliseconds"},
    {"a text wait of no widget", "qxdev", {"udisk", "page", "--wait-text", "", "10"}, 2, "the widget name is empty"},
    {"an unknown USB page step", "qxdev", {"udisk", "page", "--plugin"}, 2, "usage: qxdev udisk "},
    {"an error kind past the page's", "qxdev", {"udisk", "page", "--error", "5"}, 2, "the error kind"},
    {"a disk-space error without its size", "qxdev", {"udisk", "page", "--error", "2", "D"}, 2, "usage: qxdev udisk "},
    {"an empty picture path", "qxdev", {"draw", "testcard", ""}, 2, "the OUT.png is empty"},
    {"a stick number that is no number", "qxdev", {"udisk", "prepare", "x"}, 2, "the disk number 'x' is not a number"},
    {"a stick number past the drive layer's", "qxdev", {"udisk", "prepare", "65"}, 2, "out of range (0 to 64)"},
    {"an empty instance id", "qxdev", {"udisk", "prepare", "1", "--instance", ""}, 2, "the instance id is empty"},
    {"an instance option without its id", "qxdev", {"udisk", "prepare", "1", "--instance"}, 2, "usage: qxdev udisk "},
    {"an extraction without its folder", "qxdev", {"udisk", "extract", "C:\\pe.7z"}, 2, "usage: qxdev udisk "},
    {"an extraction of no archive", "qxdev", {"udisk", "extract", "", "C:\\pe"}, 2, "the ARCHIVE is empty"},
    {"an extraction into no folder", "qxdev", {"udisk", "extract", "C:\\pe.7z", ""}, 2, "the FOLDER is empty"},
    {"a copy of three paths", "qxdev", {"udisk", "copy", "C:\\a", "C:\\b", "C:\\c"}, 2, "usage: qxdev udisk "},
    {"a copy of no source", "qxdev", {"udisk", "copy", "", "C:\\b"}, 2, "the SRC is empty"},
    {"a copy to no destination", "qxdev", {"udisk", "copy", "C:\\a", ""}, 2, "the DST is empty"},
    {"a road without its stick", "qxdev", {"udisk", "road"}, 2, "usage: qxdev udisk "},
    {"a road stick that is no number", "qxdev", {"udisk", "road", "x"}, 2, "the disk number 'x' is not a number"},
    {"a road stick past the drive layer's", "qxdev", {"udisk", "road", "65"}, 2, "out of range (0 to 64)"},
    {"a road to no system", "qxdev", {"udisk", "road", "1", "--system", ""}, 2, "the MIRROR_VAL is empty"},
    {"a road system option without its value", "qxdev", {"udisk", "road", "1", "--system"}, 2, "usage: qxdev udisk "},
    {"a road shot into no file", "qxdev", {"udisk", "road", "1", "--shot", ""}, 2, "the PNG is empty"},
    {"an unknown road option", "qxdev", {"udisk", "road", "1", "--fast"}, 2, "usage: qxdev udisk "},
    {"no command", "qxmachine", {}, 2, "usage: qxmachine init|"},
    {"an unknown command", "qxmachine", {"paint", "@M"}, 2, "usage: qxmachine init|"},
    {"an empty machine folder", "qxmachine", {"init", ""}, 2, "the DIR is empty"},
    {"a long machine folder", "qxmachine", {"show", kLong}, 2, "longer than a host path can be"},
    {"a code page that is no number",
     "qxmachine",
     {"init", "@M", "--acp", "x"},
     2,
     "the code page 'x' is not a number"},
    {"a code page past 16 bits", "qxmachine", {"init", "@M", "--oemcp", "65536"}, 2, "out of range (0 to 65535)"},
    {"an unsupported code page", "qxmachine", {"init", "@M", "--acp", "1234"}, 2, "unsupported code page 1234"},
    {"an extra argument to show", "qxmachine", {"show", "@M", "x"}, 2, "usage: qxmachine show DIR"},
    {"a boot without its machine", "qxmachine", {"boot"}, 2, "usage: qxmachine boot DIR"},
    {"an extra argument to boot", "qxmachine", {"boot", "@M", "x"}, 2, "usage: qxmachine boot DIR"},
    {"a boot of a folder without a machine",
     "qxmachine",
     {"boot", "/nonexistent/qx-machine"},
     1,
     "holds no machine.json"},
    {"an empty key", "qxmachine", {"set", "@M", "", "1"}, 2, "the KEY is empty"},
    {"an unknown key", "qxmachine", {"set", "@M", kLong, "1"}, 2, "unknown key"},
    {"an empty registry file", "qxmachine", {"reg", "import", "@M", ""}, 2, "the FILE is empty"},
    {"a long registry key", "qxmachine", {"reg", "export", "@M", "HKEY_CURRENT_USER\\" + kLong}, 1, "qxmachine: "},
    {"a size that is no number",
     "qxmachine",
     {"disk", "add", "@M", "--size", "1x"},
     2,
     "the --size '1x' is not a number"},
    {"a size past 64 bits", "qxmachine", {"disk", "add", "@M", "--size", "16777216T"}, 2, "the --size '16777216T'"},
    {"a sector size out of range",
     "qxmachine",
     {"disk", "add", "@M", "--size", "8M", "--sector", "7"},
     2,
     "the --sector size"},
    {"an unknown bus", "qxmachine", {"disk", "add", "@M", "--size", "8M", "--bus", "floppy"}, 2, "unknown bus"},
    {"no size", "qxmachine", {"disk", "add", "@M"}, 2, "usage: qxmachine disk "},
    {"a letter that is a digit", "qxmachine", {"disk", "letter", "@M", "0", "1", "1"}, 2, "no drive letter"},
    {"a disk number that is no number", "qxmachine", {"disk", "letter", "@M", "x", "1", "E"}, 2, "the DISK"},
    {"a disk that does not exist", "qxmachine", {"disk", "letter", "@M", "7", "1", "E"}, 1, "no disk 7"},
    {"a tool that does not exist",
     "qxmachine",
     {"tools", "install", "@M", "--into", "C:\\new", "paint"},
     2,
     "no tool named 'paint'"},
    {"a tool name with a path",
     "qxmachine",
     {"tools", "install", "@M", "--into", "C:\\new", "../cmd.exe"},
     2,
     "no tool named"},
    {"an empty target folder", "qxmachine", {"tools", "install", "@M", "--into", ""}, 2, "the --into folder is empty"},
    {"a folder that is no machine", "qxmachine", {"wlan", "list", "/nonexistent"}, 1, "holds no machine.json"},
    {"no dashboard ticks", "qxdev", {"online", "dashboard", "--ticks", "0"}, 2, "--ticks '0'"},
    {"dashboard ticks that are no number", "qxdev", {"online", "dashboard", "--ticks", "x"}, 2, "is not a number"},
    {"an empty dashboard shot", "qxdev", {"online", "dashboard", "--shot", ""}, 2, "--shot"},
    {"an online command that does not exist", "qxdev", {"online", "nothing"}, 2, "usage: qxdev online"},
    {"an online run's wait for nothing", "qxdev", {"online", "run", "--until"}, 2, "--until needs page N"},
    {"an online run's wait for a page past the error page",
     "qxdev",
     {"online", "run", "--until", "page", "5"},
     2,
     "the page '5'"},
    {"an online run's wait for an unknown state", "qxdev", {"online", "run", "--until", "later"}, 2, "not a state"},
    {"an online run's wait of no seconds", "qxdev", {"online", "run", "--until", "error", "0"}, 2, "the seconds '0'"},
    {"an online run's unknown step", "qxdev", {"online", "run", "--fly"}, 2, "usage: qxdev online"},
    // qxdev online apply|pe: refused before any tool starts.
    {"an apply with a tool that is neither",
     "qxdev",
     {"online", "apply", "imagex", "C:\\a.wim", "1", "C:\\t"},
     2,
     "apply dism|wimlib IMAGE INDEX DIR"},
    {"an apply of image 0",
     "qxdev",
     {"online", "apply", "wimlib", "C:\\a.wim", "0", "C:\\t"},
     2,
     "the index '0' is out of range"},
    {"an apply without a folder", "qxdev", {"online", "apply", "dism", "C:\\a.wim", "1", ""}, 2, "the folder is empty"},
    {"an apply of a long image name", "qxdev", {"online", "apply", "dism", kLong, "x", "C:\\t"}, 2, "is not a number"},
    {"a PE command that does not exist", "qxdev", {"online", "pe", "erase"}, 2, "pe cmd TEXT | dism ARGS"},
    {"boot files for another firmware", "qxdev", {"online", "pe", "bootfiles", "efi", "C"}, 2, "bootfiles bios|uefi"},
    {"boot files onto two letters at once",
     "qxdev",
     {"online", "pe", "bootfiles", "uefi", "CD"},
     2,
     "the drive letter 'CD' is not one letter A-Z"},
    {"a partition that is no number",
     "qxdev",
     {"online", "pe", "partition", "0", "one", "W"},
     2,
     "the partition 'one' is not a number"},
    {"a format onto a digit", "qxdev", {"online", "pe", "format", "1", "NTFS", "4096", "W"}, 2, "the drive letter '1'"},
    {"an answer file for a fifth architecture",
     "qxdev",
     {"online", "pe", "unattend", "W", "5", "0x48"},
     2,
     "the architecture '5' is out of range (0 to 4)"},
    {"answer-file bits past 32",
     "qxdev",
     {"online", "pe", "unattend", "W", "2", "0x100000000"},
     2,
     "the option bits '0x100000000' is out of range"},
    {"an online selection without a family", "qxdev", {"online", "run", "--select"}, 2, "--select needs a family"},
    {"an online selection of an unknown family", "qxdev", {"online", "run", "--select", "vista"}, 2, "not 'vista'"},
    {"an online selection of a family in capitals",
     "qxdev",
     {"online", "run", "--select", "WIN10", "first"},
     2,
     "not 'WIN10'"},
    {"an identifier without a file", "qxdev", {"online", "identifier"}, 2, "identifier needs FILE"},
    {"an identifier file that is not there", "qxdev", {"online", "identifier", "C:\\none"}, 2, "cannot read"},
    {"a dism command of neither kind", "qxdev", {"online", "dism", "apply", "a", "1", "b"}, 2, "dism needs mount"},
    {"a dism mount of index 0", "qxdev", {"online", "dism", "mount", "C:\\a.wim", "0", "C:\\m"}, 2, "the index '0'"},
    {"a dism unmount that neither commits nor discards",
     "qxdev",
     {"online", "dism", "unmount", "C:\\m", "keep"},
     2,
     "dism needs mount"},
    {"an online run's kill without its text", "qxdev", {"online", "run", "--kill-on-log"}, 2, "--kill-on-log needs"},
    {"an online run's kill on an empty text",
     "qxdev",
     {"online", "run", "--kill-on-log", ""},
     2,
     "--kill-on-log needs"},
    {"an efi query with an argument", "qxdev", {"online", "efi", "x"}, 2, "usage: qxdev online"},
    {"a boot entry without its ramdisk file", "qxdev", {"online", "bootentry", "pe.wim"}, 2, "usage: qxdev online"},
    {"a boot entry with an empty PE file", "qxdev", {"online", "bootentry", "", "boot.sdi"}, 2, "the PE file"},
};

TEST(ToolArguments, BadCommandLinesAreRefusedOnOneLineAndChangeNothing) {
  qx::test::TempMachine made;
  // A disk, so that disk commands reach the layer (and its lock file exists before any row).
  auto disk = qx::test::RunTool("qxmachine", {"disk", "add", made.Root(), "--size", "1M"});
  ASSERT_EQ(disk.exitCode, 0) << disk.err;
  const fs::path copy = made.Root() + "-copy";
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(copy);
    auto copied = qx::test::RunProgram("/bin/cp", {"-a", "--sparse=always", made.Root(), copy.string()});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    auto before = Snapshot(copy);
    std::vector<std::string> args = row.args;
    for (auto& a : args)
      if (a == "@M") a = copy.string();
    auto r = qx::test::RunTool(row.program, args, {"QX_MACHINE=" + copy.string()});
    EXPECT_EQ(r.exitCode, row.exit) << r.err.substr(0, 300);
    if (row.exit == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err.substr(0, 300);
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err.substr(0, 300);
      EXPECT_LT(r.err.size(), 400u) << "a long argument is shown cut short";
    }
    EXPECT_EQ(Changes(before, Snapshot(copy)), "");
  }
  fs::remove_all(copy);
}

}  // namespace
