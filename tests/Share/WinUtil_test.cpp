#include "WinUtil.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "qx/files.h"
#include "qx/testing.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

TEST(WinUtil, NativeArchCodes) {
  qx::test::TempMachine machine;
  const std::pair<const char*, int> cases[] = {{"amd64", 1}, {"x86", 0}, {"arm64", 3}, {"ia64", 4}};
  for (const auto& [arch, code] : cases) {
    SCOPED_TRACE(arch);
    machine.Set("windows.arch", arch);
    EXPECT_EQ(WinUtil::GetNativeArch(), code);
  }
}

TEST(WinUtil, VersionFromTheKernelAndTheUpdateRevision) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"windows": {"kernel32_revision": 3636}})"));
  struct Case {
    const char* what;
    qx::machine::Json windows;
    WinUtil::VersionInfo version;
    bool win10;
  } cases[] = {
      {"the registry's newer revision wins", qx::machine::Json::object(), {10, 0, 19045, 3803}, true},
      {"the kernel's newer revision stays", {{"kernel32_revision", 4000}}, {10, 0, 19045, 4000}, true},
      {"8.1: the kernel's own",
       {{"major", 6}, {"minor", 3}, {"build", 9600}, {"kernel32_revision", nullptr}},
       {6, 3, 9600, 3803},
       false},
      {"11", {{"major", 10}, {"minor", 0}, {"build", 22631}, {"ubr", 2861}}, {10, 0, 22631, 2861}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [key, value] : c.windows.items()) machine.Set("windows." + key, value);
    WinUtil::VersionInfo v = WinUtil::ReadWindowsVersion();
    EXPECT_EQ(v.major, c.version.major);
    EXPECT_EQ(v.minor, c.version.minor);
    EXPECT_EQ(v.build, c.version.build);
    EXPECT_EQ(v.revision, c.version.revision);
    EXPECT_EQ(WinUtil::IsWindows10OrLater(), c.win10);
  }
  WinUtil::VersionInfo none = WinUtil::GetFileVersion(L"C:\\Windows\\System32\\none.dll");
  EXPECT_EQ(none.major + none.minor + none.build + none.revision, 0);
}

// The cache is the process's: each case runs in a fresh copy of this test program.
class WinUtilDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WinUtilDeathTest, TheVersionIsReadOnceForTheProcess) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"windows": {"kernel32_revision": 3636}})"));
  auto run = [&machine] {
    const WinUtil::VersionInfo* first = WinUtil::GetWindowsVersion();
    bool read = first->major == 10 && first->build == 19045 && first->revision == 3803;
    machine.Set("windows.ubr", 4000);
    const WinUtil::VersionInfo* again = WinUtil::GetWindowsVersion();
    std::exit(read && again == first && again->revision == 3803 ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST_F(WinUtilDeathTest, TheShaderCompilerNeedsItsModuleAndBuild18362) {
  struct Case {
    const char* what;
    unsigned build;
    bool module;
    bool supported;
  } cases[] = {
      {"17763 with module 47", 17763, true, false},
      {"18362 without a module", 18362, false, false},
      {"18362 with module 47", 18362, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::machine::Json modules = qx::machine::Json::array();
    if (c.module) modules.push_back({{"name", "D3DCompiler_47.dll"}, {"system", true}});
    qx::test::TempMachine machine(qx::machine::Json{{"windows", {{"build", c.build}}}, {"modules", modules}});
    EXPECT_EQ(WinUtil::HasD3DCompiler(), c.module);
    EXPECT_EXIT(std::exit(WinUtil::SupportsD3DCompiler() == c.supported ? 0 : 1), testing::ExitedWithCode(0), "");
  }
}

TEST(WinUtil, AShaderCompilerPlantedBesideTheProgramDoesNotCount) {
  std::string planted = fs::temp_directory_path().string() + "/qx-planted-" + std::to_string(getpid());
  fs::create_directories(planted);
  fs::copy_file(qx::test::BinDir() + "/qxloadtest.dll", planted + "/D3DCompiler_47.dll",
                fs::copy_options::overwrite_existing);
  qx::test::TempMachine machine(qx::machine::Json{
      {"mounts",
       qx::machine::Json::array({{{"path", "C:\\Program Files\\QXReNewSystem\\bin"}, {"target", planted}}})}});
  HMODULE plant = LoadLibraryW(L"D3DCompiler_47");
  EXPECT_NE(plant, nullptr);  // reachable by a plain load
  FreeLibrary(plant);
  EXPECT_FALSE(WinUtil::HasD3DCompiler());
  fs::remove_all(planted);
}

TEST(WinUtil, FolderTreesAndParents) {
  qx::test::TempMachine machine;
  EXPECT_TRUE(WinUtil::CreateFolderTree(L"C:\\a\\b/c"));
  EXPECT_TRUE(fs::is_directory(machine.Path("drives/C/a/b/c")));
  EXPECT_TRUE(WinUtil::CreateFolderTree(L"C:\\a\\b\\"));
  std::ofstream(machine.Path("drives/C/file")) << "x";
  EXPECT_FALSE(WinUtil::CreateFolderTree(L"C:\\file\\sub"));
  EXPECT_FALSE(WinUtil::CreateFolderTree(L"Q:\\x"));

  std::wstring deep = L"C:\\" + std::wstring(300, L'd');
  const std::pair<std::wstring, std::wstring> parents[] = {
      {L"C:\\", L"C:\\"}, {L"C:\\a.txt", L"C:\\"},   {L"C:\\a\\b.txt", L"C:\\a"},
      {L"ab", L"ab"},     {deep + L"\\x.txt", deep},
  };
  for (const auto& [path, parent] : parents) EXPECT_EQ(WinUtil::GetParentFolder(path), parent);
}

std::wstring RunValue(const wchar_t* name) {
  wchar_t text[2048] = {};
  DWORD size = sizeof text / 2;
  if (RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", name, RRF_RT_REG_SZ,
                   nullptr, text, &size) != ERROR_SUCCESS)
    return L"<none>";
  return text;
}

TEST(WinUtil, AutoStartValue) {
  qx::test::TempMachine machine;
  const std::wstring line = L"\"C:\\Program Files\\QX\\qx.exe\" /auto";
  EXPECT_FALSE(WinUtil::SetAutoStart(true, L"", line));
  EXPECT_FALSE(WinUtil::IsAutoStart(L"QX"));
  EXPECT_TRUE(WinUtil::SetAutoStart(true, L"QX", line));
  EXPECT_EQ(RunValue(L"QX"), line);
  EXPECT_TRUE(WinUtil::IsAutoStart(L"qx"));
  std::wstring longLine(700, L'x');  // 1,400 bytes: more than the query's buffer
  EXPECT_TRUE(WinUtil::SetAutoStart(true, L"Long", longLine));
  EXPECT_TRUE(WinUtil::IsAutoStart(L"Long"));
  EXPECT_TRUE(WinUtil::SetAutoStart(false, L"QX", L""));
  EXPECT_FALSE(WinUtil::IsAutoStart(L"QX"));
  EXPECT_TRUE(WinUtil::SetAutoStart(false, L"QX", L""));  // already gone

  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"), ERROR_SUCCESS);
  EXPECT_FALSE(WinUtil::SetAutoStart(true, L"QX", line));
  EXPECT_FALSE(WinUtil::IsAutoStart(L"Long"));
}

TEST(WinUtil, ScaleAndRandomNumbers) {
  const std::tuple<int, int, int> scales[] = {{460, 125, 575}, {161, 125, 201}, {3, 150, 5},
                                              {7, 100, 7},     {0, 175, 0},     {1, 50, 1}};
  for (const auto& [value, percent, scaled] : scales) EXPECT_EQ(WinUtil::ScaleByPercent(value, percent), scaled);
  EXPECT_EQ(WinUtil::RandomInt(4, 4), 4);
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) seen.insert(WinUtil::RandomInt(1, 3));
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
}

TEST(WinUtil, ActivateWindowRestoresAndBringsForward) {
  qx::test::TempMachine machine;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QxWinUtilTest";
  RegisterClassW(&wc);
  HWND other = CreateWindowExW(0, L"QxWinUtilTest", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                               nullptr, nullptr, nullptr);
  HWND window = CreateWindowExW(0, L"QxWinUtilTest", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  SetForegroundWindow(other);
  EXPECT_TRUE(WinUtil::ActivateWindow(window));
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(GetForegroundWindow(), window);
  DestroyWindow(window);
  EXPECT_TRUE(WinUtil::ActivateWindow(window));  // gone: nothing to do
  EXPECT_EQ(GetForegroundWindow() == window, false);
  DestroyWindow(other);
}

}  // namespace
