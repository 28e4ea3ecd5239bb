// The 7-Zip runner: its reading of the tool's output, and whole runs of the 7z.exe stand-in on the
// machine's drives and on a stick.
#include "UDiskRenew/SevenZipExtract.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "manual_clock.h"
#include "qx/disks.h"
#include "qx/machine.h"
#include "sizes.h"
#include "tool_machine.h"

namespace {

namespace fs = std::filesystem;
using qx::test::kMiB;
using qx::test::RunProgram;

TEST(SevenZipProgressParser, ReadsTheFirstFigureAndTheEnd) {
  struct Case {
    const char* what;
    std::string chunk;
    std::optional<int> expectedCall;  // none: no callback
    bool answer;                      // what the callback answers
    bool result;
  };
  const Case kCases[] = {
      {"a figure and the end: the end wins", " 45% 3 - pe\\winpe.wim\r\nEverything is Ok\r\n", 100, true, true},
      {"two blanks and 0", "  0%", 0, true, true},
      {"a one-digit figure", "  5% 1 - boot\\bcd", 5, true, true},
      {"two digits after text", "Extracting\r\n 45% 12 - x", 45, true, true},
      {"a full figure", "100%", 100, true, true},
      {"a longer number gives its last three digits", "1234%", 234, true, true},
      {"only the first percent counts", " 12% then 99%", 12, true, true},
      {"a repeated figure is passed again", " 12%", 12, true, true},
      {"percent at position 0", "% done", std::nullopt, true, true},
      {"percent at position 2", "12%", std::nullopt, true, true},
      {"no percent", "Scanning the drive for archives:", std::nullopt, true, true},
      {"no digits before the percent", "abc% x", std::nullopt, true, true},
      {"half of the end is not the end", "Everything is", std::nullopt, true, true},
      {"the callback's false is the result", " 40%", 40, false, false},
      {"the end's false too", "Everything is Ok", 100, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<int> calls;
    bool result = SevenZipProgressParser(c.chunk, [&](int32_t p) {
      calls.push_back(p);
      return c.answer;
    });
    EXPECT_EQ(result, c.result);
    if (c.expectedCall)
      EXPECT_EQ(calls, std::vector<int>{*c.expectedCall});
    else
      EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(SevenZipProgressParser(c.chunk, nullptr)) << "without a callback the following goes on";
  }
}

TEST(SevenZipProgressParser, AThrowingCallbackCountsAsGoOnExceptForTheEnd) {
  auto throwing = [](int32_t) -> bool { throw std::runtime_error("callback"); };
  EXPECT_TRUE(SevenZipProgressParser(" 40%", throwing));
  EXPECT_THROW(SevenZipProgressParser("Everything is Ok", throwing), std::runtime_error);
}

// A package of our own on C:, packed by the host's 7-Zip.
class SevenZipRun : public qx::test::ToolMachine {
 protected:
  void SetUp() override {
    ToolMachine::SetUp();
    std::mt19937 random(57);
    std::string filler(3 * kMiB, '\0');
    for (char& c : filler) c = static_cast<char>(random());
    fs::create_directories(Path("src/pe"));
    fs::create_directories(Path("src/boot"));
    std::ofstream(Path("src/pe/winpe.wim"), std::ios::binary) << filler;
    std::ofstream(Path("src/boot/bcd"), std::ios::binary) << "store";
    ASSERT_EQ(
        RunProgram("/usr/bin/7z", {"a", "-mx=0", Path("drives/C/pkg.7z"), Path("src/pe"), Path("src/boot")}).exitCode,
        0);
  }
  // The unpacked tree under a host folder equals the sources.
  void ExpectUnpacked(const std::string& host) {
    EXPECT_EQ(Slurp(host + "/pe/winpe.wim"), Slurp(Path("src/pe/winpe.wim")));
    EXPECT_EQ(Slurp(host + "/boot/bcd"), "store");
  }
  // Processes of this machine still running (the stand-ins carry its folder in their environment).
  std::vector<int> MachineProcesses() {
    std::vector<int> found;
    const std::string marker = "QX_MACHINE=" + Machine().Root();
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
      std::string environ = Slurp(entry.path().string() + "/environ");
      for (size_t at = 0; at < environ.size();) {
        size_t end = environ.find('\0', at);
        if (end == std::string::npos) end = environ.size();
        if (environ.compare(at, end - at, marker) == 0) found.push_back(std::stoi(name));
        at = end + 1;
      }
    }
    return found;
  }
};

TEST_F(SevenZipRun, AGoodArchiveUnpacksWithFiguresUpTo100) {
  std::vector<int> figures;
  int rc = SevenZipExtract(L"C:\\pkg.7z", L"C:\\out", [&](int32_t p) {
    figures.push_back(p);
    return true;
  });
  EXPECT_EQ(rc, 0);
  ASSERT_FALSE(figures.empty());
  EXPECT_EQ(figures.back(), 100);
  for (int f : figures) EXPECT_TRUE(f >= 0 && f <= 100) << f;
  ExpectUnpacked(Path("drives/C/out"));
  EXPECT_EQ(SevenZipExtract(L"C:\\pkg.7z", L"C:\\again", nullptr), 0) << "an empty callback";
  ExpectUnpacked(Path("drives/C/again"));
}

TEST_F(SevenZipRun, ATruncatedArchiveGivesTheToolsCode) {
  std::string whole = Slurp(Path("drives/C/pkg.7z"));
  std::ofstream(Path("drives/C/cut.7z"), std::ios::binary) << whole.substr(0, whole.size() / 2);
  EXPECT_EQ(SevenZipExtract(L"C:\\cut.7z", L"C:\\out", nullptr), 2);
}

TEST_F(SevenZipRun, AToolThatDoesNotStartGivesItsError) {
  Machine().Set("faults", qx::machine::Json::parse(R"([{"tool": "7z", "nostart": true}])"));
  bool called = false;
  EXPECT_EQ(SevenZipExtract(L"C:\\pkg.7z", L"C:\\out", [&](int32_t) { return called = true; }),
            static_cast<int>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(called);
}

TEST_F(SevenZipRun, FalseAtOnceStopsTheCallsAndTheToolRunsToItsEnd) {
  int calls = 0;
  int rc = SevenZipExtract(L"C:\\pkg.7z", L"C:\\out", [&](int32_t) {
    ++calls;
    return false;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(calls, 1);
  ExpectUnpacked(Path("drives/C/out"));
}

// A quote in a path reaches the tool behind a backslash: a rule that answers only that line says so.
TEST_F(SevenZipRun, AQuoteInThePathReachesTheToolEscaped) {
  Machine().Set("faults", qx::machine::Json::array({{{"tool", "7z"}, {"args", R"(pk\\"g\.7z)"}, {"exit", 7}}}));
  EXPECT_EQ(SevenZipExtract(L"C:\\pk\"g.7z", L"C:\\out", nullptr), 7);
}

TEST_F(SevenZipRun, AHungToolIsEndedAfterTenSilentMinutes) {
  Make(qx::test::ManualClock());
  Machine().Set("faults", qx::machine::Json::parse(R"([{"tool": "7z", "hang": true}])"));
  int rc = 0;
  bool called = false;
  uint64_t waited = qx::test::OnManualClock(
      60 * 1000, [&] { rc = SevenZipExtract(L"C:\\pkg.7z", L"C:\\out", [&](int32_t) { return called = true; }); });
  EXPECT_EQ(rc, static_cast<int>(ERROR_TIMEOUT));
  EXPECT_GE(waited, 10u * 60 * 1000);
  EXPECT_LT(waited, 12u * 60 * 1000);
  EXPECT_FALSE(called);
  EXPECT_TRUE(MachineProcesses().empty());
}

// A FAT32 stick lettered E, its one partition at 1 MiB.
class SevenZipStick : public SevenZipRun {
 protected:
  void SetUp() override {
    SevenZipRun::SetUp();
    qx::disks::NewDisk spec;
    spec.size = 66 * kMiB;
    spec.removable = true;
    spec.bus = "usb";
    std::string error;
    ASSERT_TRUE(qx::disks::AddDisk(qx::machine::Root(), spec, &disk_, &error)) << error;
    image_ = Path("disks/disk" + std::to_string(disk_) + ".img");
    ASSERT_EQ(RunProgram("/usr/sbin/sfdisk", {"-q", image_}, {}, "start=2048, type=c\n").exitCode, 0);
    ASSERT_EQ(RunProgram("/usr/sbin/mkfs.fat", {"-F", "32", "--offset", "2048", image_}).exitCode, 0);
    ASSERT_TRUE(qx::disks::Rescan(qx::machine::Root(), disk_, &error)) << error;
    ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), disk_, 1, 'E', &error)) << error;
  }
  // A file of the stick read by mtools.
  std::string Mread(const std::string& path) {
    return RunProgram("/usr/bin/mtype", {"-i", image_ + "@@1048576", "::" + path}, {"MTOOLS_SKIP_CHECK=1"}).out;
  }
  bool StagingLeft() {
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(Path("tmp"), e))
      if (entry.path().filename().string().rfind("staging-", 0) == 0) return true;
    return false;
  }
  uint32_t disk_ = 0;
  std::string image_;
};

TEST_F(SevenZipStick, UnpacksOntoTheStickOrFailsWhollyWhenItIsFull) {
  ASSERT_EQ(SevenZipExtract(L"C:\\pkg.7z", L"E:\\", nullptr), 0);
  EXPECT_EQ(Mread("/pe/winpe.wim"), Slurp(Path("src/pe/winpe.wim")));
  EXPECT_EQ(Mread("/boot/bcd"), "store");
  EXPECT_FALSE(StagingLeft());

  // Room for 1 MiB more: the 3 MiB image cannot be copied in.
  ULARGE_INTEGER caller{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"E:\\", &caller, &total, &free));
  Machine().Set("faults", qx::machine::Json::array(
                              {{{"disk", disk_}, {"partition", 1}, {"free", total.QuadPart - free.QuadPart + kMiB}}}));
  std::vector<int> figures;
  EXPECT_EQ(SevenZipExtract(L"C:\\pkg.7z", L"E:\\full",
                            [&](int32_t p) {
                              figures.push_back(p);
                              return true;
                            }),
            2);
  EXPECT_TRUE(std::find(figures.begin(), figures.end(), 100) == figures.end()) << "no summary before the copy-in";
  EXPECT_EQ(GetFileAttributesW(L"E:\\full\\pe\\winpe.wim"), INVALID_FILE_ATTRIBUTES) << "no half file";
  EXPECT_FALSE(StagingLeft());
}

}  // namespace
