// The image tools run for real through the stand-ins: an image made by wimlib applied by DISM
// and by wimlib, a package added, and the ways a run fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "pe/ApplyTools.h"
#include "pe_support.h"
#include "untouched.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

using qx::test::kUntouched;

class ApplyTools : public petest::ToolsMachine {
 protected:
  void SetUp() override {
    Make(qx::machine::Json::object());
    // A small image: two folders and two files of known content.
    std::string src = Path("src");
    fs::create_directories(src + "/Windows/System32");
    std::ofstream(src + "/Windows/win.ini") << "[fonts]\r\n";
    std::ofstream(src + "/Windows/System32/config.txt") << std::string(70000, 'x');
    auto made = qx::test::RunProgram("/usr/bin/wimlib-imagex", {"capture", src, Path("drives/C/img.wim"), "Win"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    fs::remove_all(src);
  }

  // Every percentage the run told.
  ApplyProgress Into(std::vector<int32_t>* told) {
    return [told](int32_t percent) { told->push_back(percent); };
  }

  static void ExpectEndsAt100(const std::vector<int32_t>& told) {
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 100);
    for (size_t i = 0; i + 1 < told.size(); ++i) {
      EXPECT_GE(told[i], 0);
      EXPECT_LE(told[i], 100);
    }
  }

  void ExpectApplied(const std::string& folder) {
    EXPECT_EQ(ReadHost(Path(folder + "/Windows/win.ini")), "[fonts]\r\n");
    EXPECT_EQ(ReadHost(Path(folder + "/Windows/System32/config.txt")), std::string(70000, 'x'));
  }

  static std::string ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ApplyTools, WimlibAppliesTheImageWithWeightedProgressEndingAt100) {
  std::vector<int32_t> told;
  SetLastError(kUntouched);
  EXPECT_EQ(WimlibApplyImage("C:\\img.wim", 1, "C:\\target", Into(&told)), 0u);
  EXPECT_EQ(GetLastError(), 0u);
  ExpectApplied("drives/C/target");
  ExpectEndsAt100(told);
  for (size_t i = 0; i + 1 < told.size(); ++i) EXPECT_LE(told[i], 99) << "only the end reports 100";
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
}

TEST_F(ApplyTools, DismAppliesTheImageAndReadsItsBars) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\target", nullptr));
  std::vector<int32_t> told;
  EXPECT_EQ(DismApplyImage("C:\\img.wim", 1, "C:\\target", Into(&told)), 0u);
  ExpectApplied("drives/C/target");
  ExpectEndsAt100(told);
  EXPECT_EQ(ToolRuns(),
            std::vector<std::string>{"dism /apply-image /imagefile:\"C:\\img.wim\" /index:1 /applydir:C:\\target"});
}

TEST_F(ApplyTools, DismAddsAPackageToAnImageFolder) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\mount", nullptr));
  std::ofstream(Path("drives/C/kb.cab")) << "cab";
  std::vector<int32_t> told;
  EXPECT_EQ(DismAddPackage("C:\\mount", "C:\\kb.cab", Into(&told)), 0u);
  ExpectEndsAt100(told);
  EXPECT_EQ(Records("packages.jsonl", {"image", "package"}), std::vector<std::string>{"C:\\mount C:\\kb.cab"});
}

TEST_F(ApplyTools, WideTextsGoThroughTheAnsiCodePage) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\镜像", nullptr));
  ASSERT_TRUE(MoveFileExW(L"C:\\img.wim", L"C:\\镜像\\系统.wim", 0));
  EXPECT_EQ(WimlibApplyImage(L"C:\\镜像\\系统.wim", 1, L"C:\\目标", nullptr), 0u);
  ExpectApplied("drives/C/目标");
}

TEST_F(ApplyTools, AFailingToolGivesItsExitCodeWithoutACallback) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\target", nullptr));
  SetLastError(kUntouched);
  EXPECT_EQ(DismApplyImage("C:\\img.wim", 5, "C:\\target", nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::vector<int32_t> told;
  DWORD code = WimlibApplyImage("C:\\none.wim", 1, "C:\\target", Into(&told));
  EXPECT_NE(code, 0u);
  EXPECT_EQ(GetLastError(), code);
  EXPECT_EQ(told, std::vector<int32_t>{100}) << "the end is told even when the tool failed";
}

TEST_F(ApplyTools, AToolThatDoesNotStartGivesTheStartsError) {
  Machine().Set("faults", qx::machine::Json::array({{{"tool", "wimlib-imagex"}, {"nostart", true}, {"error", 1260}},
                                                    {{"tool", "dism"}, {"nostart", true}}}));
  std::vector<int32_t> told;
  EXPECT_EQ(WimlibApplyImage("C:\\img.wim", 1, "C:\\target", Into(&told)),
            static_cast<DWORD>(ERROR_ACCESS_DISABLED_BY_POLICY));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DISABLED_BY_POLICY));
  EXPECT_TRUE(told.empty());
  DWORD code = DismAddPackage("C:\\mount", "C:\\kb.cab", Into(&told));
  EXPECT_NE(code, 0u) << "a start that failed is never a success";
  EXPECT_TRUE(told.empty());
}

TEST_F(ApplyTools, ALineLongerThanItsBufferStartsNothing) {
  std::string image = "C:\\" + std::string(1100, 'a') + ".wim";
  SetLastError(kUntouched);
  EXPECT_EQ(WimlibApplyImage(image.c_str(), 1, "C:\\target", nullptr), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  std::string package = "C:\\" + std::string(480, 'p') + ".cab";
  EXPECT_EQ(DismAddPackage("C:\\mount", package.c_str(), nullptr), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(ToolRuns().empty());
}

TEST_F(ApplyTools, OnlyTheSysWow64CopyIsUsedWhenSystem32HasNone) {
  std::string error;
  ASSERT_TRUE(qx::toolsinstall::RemoveModule(L"C:\\Windows\\System32\\wimlib-imagex.exe", &error)) << error;
  ASSERT_TRUE(qx::toolsinstall::RemoveModule(L"C:\\Windows\\System32\\dism.exe", &error)) << error;
  ASSERT_TRUE(qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", L"C:\\Windows\\SysWOW64",
                                        {"wimlib-imagex.exe"}, &error))
      << error;
  EXPECT_EQ(WimlibApplyImage("C:\\img.wim", 1, "C:\\target", nullptr), 0u);
  ExpectApplied("drives/C/target");
  try {
    DismApplyImage("C:\\img.wim", 1, "C:\\target", nullptr);
    ADD_FAILURE() << "no dism.exe, yet it ran";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "找不到Dism.exe");
  }
  ASSERT_TRUE(qx::toolsinstall::RemoveModule(L"C:\\Windows\\SysWOW64\\wimlib-imagex.exe", &error)) << error;
  try {
    WimlibApplyImage("C:\\img.wim", 1, "C:\\target", nullptr);
    ADD_FAILURE() << "no wimlib-imagex.exe, yet it ran";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "找不到wimlib-imagex.exe") << "UTF-8, as every error text";
  }
}

}  // namespace
