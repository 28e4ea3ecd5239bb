#include "pe/DismImage.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "host_files.h"
#include "manual_clock.h"
#include "qx/environment.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"
#include "wim_mount.h"

namespace {

// A machine with the tool stand-ins in its System32.
class DismMachine {
 public:
  explicit DismMachine(const qx::machine::Json& patch = qx::machine::Json::object()) : machine_(patch) {
    std::string error;
    EXPECT_TRUE(
        qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
        << error;
  }

 private:
  qx::test::TempMachine machine_;
};

// A one-image WIM at C:\pe\boot.wim holding /Windows/System32/readme.txt.
void MakeImage() {
  hostfs::Put("tmp/tree/Windows/System32/readme.txt", "pe\n");
  std::filesystem::create_directories(hostfs::Path("drives/C/pe"));
  auto r = qx::test::RunProgram("/usr/bin/wimlib-imagex",
                                {"capture", hostfs::Path("tmp/tree"), hostfs::Path("drives/C/pe/boot.wim"), "PE"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::string Listing() {
  return qx::test::RunProgram("/usr/bin/wimlib-imagex", {"dir", hostfs::Path("drives/C/pe/boot.wim"), "1"}).out;
}

TEST(ParseDismPercent, TheFiveCharactersBeforeTheFirstPercentSign) {
  const struct {
    const char* what;
    const char* text;
    int percent;
  } cases[] = {
      {"a bar at 100", "\r[==========================100.0%==========================]", 100},
      {"equals sign first", "[=========15.0%", 15},
      {"a blank first", "[         15.0%   ]", 15},
      {"two equals signs", "[======= ==5.0%", -1},
      {"the first percent sign counts", "  42.0% then 77.0%", 42},
      {"fewer than five characters before it", "5.0%", -1},
      {"no digits", "[abcde%", -1},
      {"no percent sign", "Mounting image", -1},
      {"a whole number", "  7%", -1},
      {"a wide number", "  100%", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseDismPercent(c.text), c.percent);
  }
}

TEST(DismMountImage, MountsCommitsAndLeavesNoRecord) {
  DismMachine machine;
  MakeImage();
  hostfs::Put("drives/C/mnt/keep", "");
  std::filesystem::remove(hostfs::Path("drives/C/mnt/keep"));
  std::vector<int> mounted;
  ASSERT_EQ(DismMountImage("C:\\pe\\boot.wim", 1, "C:\\mnt", [&](int p) { mounted.push_back(p); }), 0u);
  EXPECT_EQ(GetLastError(), 0u);
  ASSERT_FALSE(mounted.empty());
  EXPECT_EQ(mounted.back(), 100);
  EXPECT_EQ(hostfs::Get("drives/C/mnt/Windows/System32/readme.txt"), "pe\n");
  EXPECT_TRUE(qx::test::WimMountRecorded());

  hostfs::Put("drives/C/mnt/Program Files/QXPE/identifier", "abc");
  std::vector<int> unmounted;
  ASSERT_EQ(DismUnmountImage("C:\\mnt", true, [&](int p) { unmounted.push_back(p); }), 0u);
  EXPECT_EQ(unmounted, std::vector<int>{100});  // the save's bar up to 100 is not passed on
  EXPECT_FALSE(qx::test::WimMountRecorded());
  EXPECT_NE(Listing().find("/Program Files/QXPE/identifier"), std::string::npos) << Listing();
  EXPECT_TRUE(std::filesystem::is_empty(hostfs::Path("drives/C/mnt")));
}

TEST(DismUnmountImage, DiscardDropsTheChanges) {
  DismMachine machine;
  MakeImage();
  std::filesystem::create_directories(hostfs::Path("drives/C/mnt"));
  ASSERT_EQ(DismMountImage("C:\\pe\\boot.wim", 1, "C:\\mnt", nullptr), 0u);
  hostfs::Put("drives/C/mnt/extra.txt", "x");
  ASSERT_EQ(DismUnmountImage("C:\\mnt", false, nullptr), 0u);
  EXPECT_EQ(Listing().find("/extra.txt"), std::string::npos);
  EXPECT_FALSE(qx::test::WimMountRecorded());
  // Nothing mounted there any more: the tool's own refusal comes back.
  EXPECT_NE(DismUnmountImage("C:\\mnt", true, nullptr), 0u);
}

TEST(DismMountImage, FailuresComeBackAsCodes) {
  DismMachine machine;
  MakeImage();
  std::filesystem::create_directories(hostfs::Path("drives/C/mnt"));
  std::vector<int> seen;
  // The tool refuses an index the image does not have.
  EXPECT_NE(DismMountImage("C:\\pe\\boot.wim", 2, "C:\\mnt", [&](int p) { seen.push_back(p); }), 0u);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_FALSE(qx::test::WimMountRecorded());
  // A line that would not fit its buffer starts nothing.
  EXPECT_EQ(DismMountImage("C:\\pe\\" + std::string(500, 'a') + ".wim", 1, "C:\\mnt", nullptr),
            static_cast<uint32_t>(ERROR_FILENAME_EXCED_RANGE));
  // No child at all: the start's error, never success.
  qx::faults::Add({{"tool", "dism"}, {"nostart", true}, {"error", ERROR_ACCESS_DENIED}});
  EXPECT_EQ(DismMountImage("C:\\pe\\boot.wim", 1, "C:\\mnt", nullptr), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
}

// A dism that stays silent is ended after ten minutes of the clock, its caller told so.
TEST(DismMountImage, AHungToolIsEndedAfterTenSilentMinutes) {
  DismMachine machine(qx::test::ManualClock());
  MakeImage();
  std::filesystem::create_directories(hostfs::Path("drives/C/mnt"));
  qx::faults::Add({{"tool", "dism"}, {"hang", true}});
  uint32_t code = 0;
  DWORD error = 0;
  const uint64_t waited = qx::test::OnManualClock(60 * 1000, [&] {
    code = DismMountImage("C:\\pe\\boot.wim", 1, "C:\\mnt", nullptr);
    error = GetLastError();
  });
  EXPECT_EQ(code, static_cast<uint32_t>(ERROR_TIMEOUT));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(waited, 10u * 60 * 1000);
  EXPECT_LT(waited, 12u * 60 * 1000);
  EXPECT_FALSE(qx::test::WimMountRecorded());
}

TEST(DismMountImage, System32FirstThenSysWow64ElseNoTool) {
  DismMachine machine;
  MakeImage();
  std::filesystem::create_directories(hostfs::Path("drives/C/mnt"));
  // With both, System32's: a SysWOW64 file that cannot run is never tried.
  hostfs::Put("drives/C/Windows/SysWOW64/dism.exe", "not a program");
  EXPECT_EQ(DismMountImage("C:\\pe\\boot.wim", 1, "C:\\mnt", nullptr), 0u);
  EXPECT_EQ(DismUnmountImage("C:\\mnt", false, nullptr), 0u);
  std::filesystem::remove(hostfs::Path("drives/C/Windows/SysWOW64/dism.exe"));
  std::filesystem::rename(hostfs::Path("drives/C/Windows/System32/dism.exe"),
                          hostfs::Path("drives/C/Windows/SysWOW64/dism.exe"));
  EXPECT_EQ(DismMountImage("C:\\pe\\boot.wim", 1, "C:\\mnt", nullptr), 0u);
  EXPECT_EQ(DismUnmountImage("C:\\mnt", false, nullptr), 0u);
  std::filesystem::remove(hostfs::Path("drives/C/Windows/SysWOW64/dism.exe"));
  EXPECT_THROW(DismMountImage("C:\\pe\\boot.wim", 1, "C:\\mnt", nullptr), std::runtime_error);
  EXPECT_THROW(DismUnmountImage("C:\\mnt", true, nullptr), std::runtime_error);
}

}  // namespace
