// The first start after a reinstall, run by `qxdev start first-start` on a machine whose program
// folder is a small folder of the test's own, and read back here.
#include "FirstStart.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "FileIni.h"
#include "FileUtility.h"
#include "host_files.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "qxdev_child.h"
#include "run_tool.h"
#include "untouched.h"

namespace {

namespace fs = std::filesystem;
using qx::machine::Json;
using qx::test::kUntouched;

const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QXReNewSystem";
const wchar_t kTsfKey[] = L"SOFTWARE\\Microsoft\\Input\\TSF\\Tsf3Override\\{81d4e9c9-1d3b-41bc-9e6c-4b40bf79e35e}";
const wchar_t kCtfKey[] = L"SOFTWARE\\Microsoft\\CTF\\TIP\\{81D4E9C9-1D3B-41BC-9E6C-4B40BF79E35E}";
const wchar_t kProductName[] = L"栖云重装助手";

// The program folder C:\Apps\QX\Program on the machine's "prog" folder, with files in two subfolders.
Json ProgramFolderPatch() {
  return Json{{"program_folder", "C:\\Apps\\QX\\Program"},
              {"mounts", Json::array({{{"path", "C:\\Apps\\QX\\Program"}, {"target", "prog"}}})}};
}

Json Merge(Json a, const Json& b) {
  a.merge_patch(b);
  return a;
}

void FillProgramFolder(const qx::test::TempMachine& m) {
  fs::create_directories(m.Path("prog"));
  hostfs::Put("prog/QXReNewSystem.exe", std::string(5000, 'x'));
  hostfs::Put("prog/res/a.png", std::string(70000, 'a'));
  hostfs::Put("prog/res/deep/b.xml", std::string(1234, 'b'));
  hostfs::Put("prog/logs/QXLog.log", std::string(300000, 'l'));
}

// What a host walk counts: every regular file below the folder.
uint64_t HostBytes(const std::string& folder) {
  uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

// The shell's desktop windows, made in this process: the child finds them in the window directory.
class Desktop {
 public:
  Desktop() {
    progman_ = Make(L"Progman", nullptr);
    view_ = Make(L"SHELLDLL_DefView", progman_);
  }
  ~Desktop() { DestroyWindow(progman_); }

 private:
  static HWND Make(const wchar_t* cls, HWND parent) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    return CreateWindowExW(0, cls, L"", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
  }
  HWND progman_ = nullptr;
  HWND view_ = nullptr;
};

std::string RunFirstStart() {
  Desktop desktop;
  auto r = qx::test::RunTool("qxdev", {"start", "first-start"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

struct Value {
  DWORD type = kUntouched;
  DWORD bytes = kUntouched;
  std::wstring text;
  DWORD number = kUntouched;
};

Value Read(HKEY root, const wchar_t* key, const wchar_t* name) {
  Value v;
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return v;
  wchar_t buffer[600] = {};
  DWORD bytes = sizeof buffer;
  if (RegQueryValueExW(h, name, nullptr, &v.type, reinterpret_cast<BYTE*>(buffer), &bytes) == ERROR_SUCCESS) {
    v.bytes = bytes;
    if (v.type == REG_DWORD) v.number = static_cast<DWORD>(buffer[0]);
    if (v.type == REG_SZ) v.text.assign(buffer, bytes / 2);
  }
  RegCloseKey(h);
  return v;
}

TEST(FirstStart, UninstallEntryAndApplicationKeyReadBack) {
  qx::test::TempMachine m(ProgramFolderPatch());
  FillProgramFolder(m);
  EXPECT_EQ(RunFirstStart(), "desktop: ready\nuninstall: 12 values\nshortcuts: 3\n");
  const std::wstring folder = L"C:\\Apps\\QX\\Program";
  struct Text {
    const wchar_t* name;
    std::wstring text;
  } texts[] = {
      {L"DisplayName", kProductName},
      {L"InstallLocation", folder + L"\\"},
      {L"Path", folder},
      {L"UninstallString", folder + L"\\uninstx.exe"},
      {L"DisplayIcon", folder + L"\\QXReNewSystem.exe"},
      {L"DisplayVersion", L"3.5.0.0"},
      {L"Publisher", L"沐岚信息科技有限公司"},
      {L"Ver", L"2"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(qx::utf8::Encode(t.name));
    Value v = Read(HKEY_LOCAL_MACHINE, kUninstall, t.name);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v.bytes, t.text.size() * 2);  // no terminator stored
    EXPECT_EQ(v.text, t.text);
  }
  // The product's registry classes read those texts too, as qxdev reg does.
  auto get =
      qx::test::RunTool("qxdev", {"reg", "get", "HKEY_LOCAL_MACHINE\\" + qx::utf8::Encode(kUninstall), "DisplayName"});
  EXPECT_EQ(get.out, "REG_SZ 栖云重装助手\n") << get.err;
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kUninstall, L"NoModify").number, 1u);
  Value size = Read(HKEY_LOCAL_MACHINE, kUninstall, L"EstimatedSize");
  EXPECT_EQ(size.type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(size.number, HostBytes(m.Path("prog")) / 1024);
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"Applications\\QXReNewSystem.App", L"").text, kProductName);
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"Applications\\QXReNewSystem.App", L"FriendlyAppName").text, kProductName);
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"Applications\\QXReNewSystem.App", L"DefaultIcon").text,
            folder + L"\\QXReNewSystem.exe");
  // A second first start overwrites without error.
  EXPECT_EQ(RunFirstStart(), "desktop: ready\nuninstall: 12 values\nshortcuts: 3\n");
}

TEST(FirstStart, InputMethodOverridesOnlyBeforeWindows11AndOnlyOnExistingKeys) {
  struct Case {
    const char* what;
    int build;
    bool keys;
    DWORD expected;
  } cases[] = {
      {"Windows 11 with the keys", 22000, true, kUntouched},
      {"Windows 10 with the keys", 19045, true, 1},
      {"Windows 10 without them", 19045, false, kUntouched},
      {"Windows 11 without them", 22000, false, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine m(Merge(ProgramFolderPatch(), Json{{"windows", {{"major", 10}, {"build", c.build}}}}));
    FillProgramFolder(m);
    for (const wchar_t* key : {kTsfKey, kCtfKey}) {
      HKEY h = nullptr;
      if (c.keys && RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) == 0)
        RegCloseKey(h);
    }
    RunFirstStart();
    EXPECT_EQ(Read(HKEY_CURRENT_USER, kTsfKey, L"NoTsf3Override2").number, c.expected);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, kCtfKey, L"DummyValue").number, c.expected);
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kTsfKey, 0, KEY_READ, &h) == ERROR_SUCCESS, c.keys);
    if (h) RegCloseKey(h);
  }
}

// A user without elevation cannot write under HKLM: both keys are refused and logged, the user's
// own input-method value is still set.
TEST(FirstStart, WithoutElevationTheMachineKeysAreSkipped) {
  qx::test::TempMachine m(Merge(ProgramFolderPatch(), Json{{"user", {{"elevated", false}}}}));
  FillProgramFolder(m);
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kTsfKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
  RegCloseKey(h);
  auto out = RunFirstStart();
  EXPECT_NE(out.find("uninstall: 0 values"), std::string::npos);
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"Applications\\QXReNewSystem.App", L"").type, kUntouched);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, kTsfKey, L"NoTsf3Override2").number, 1u);
}

// A file where the company's start-menu folder belongs: the desktop shortcut alone.
TEST(FirstStart, AStartMenuFolderThatCannotBeMadeLeavesTheDesktopShortcut) {
  qx::test::TempMachine m(ProgramFolderPatch());
  FillProgramFolder(m);
  const std::wstring programs = Utility::GetSpecialFolder(CSIDL_COMMON_PROGRAMS);
  const std::wstring blocker = programs + L"沐岚信息科技有限公司";
  HANDLE f = CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  EXPECT_NE(RunFirstStart().find("shortcuts: 1\n"), std::string::npos);
  const std::wstring desktopLink = Utility::GetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + kProductName + L".lnk";
  EXPECT_TRUE(PathFileExistsW(desktopLink.c_str()));
}

TEST(FirstStart, TheDesktopIsReadyOnceTheShellsViewExists) {
  qx::test::TempMachine m;
  EXPECT_FALSE(BLLWin::IsDesktopReady());
  for (const char* layout : {"progman", "workerw"}) {
    SCOPED_TRACE(layout);
    std::vector<std::string> args;
    if (std::string(layout) == "workerw") args.push_back("--workerw");
    qx::test::QxdevChild desktop("qx-desktop", args);
    ASSERT_EQ(desktop.Line(), "desktop ready");
    EXPECT_TRUE(BLLWin::IsDesktopReady());
    desktop.Kill();
    EXPECT_FALSE(BLLWin::IsDesktopReady());
  }
}

// --- the machine id ----------------------------------------------------------------------------

struct MidMachine {
  qx::test::TempMachine m;
  std::wstring ini;
  MidMachine() {
    ini = L"C:\\ProgramData\\QXReNewSystem\\config.ini";
    CreateDirectoryW(L"C:\\ProgramData\\QXReNewSystem", nullptr);
  }
  void Put(const wchar_t* key, const std::wstring& text) {
    CFileIni f;
    f.SetFilePath(ini.c_str());
    f.SetSection(L"App");
    f.WriteStringW(key, text);
  }
  std::wstring Get(const wchar_t* key) {
    CFileIni f;
    f.SetFilePath(ini.c_str());
    f.SetSection(L"App");
    return f.GetString(key, L"<none>");
  }
};

void SetRegistryMid(const std::wstring& text, bool withTerminator) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\WvMid", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            0);
  RegSetValueExW(h, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + (withTerminator ? 1 : 0)) * 2));
  RegCloseKey(h);
}

TEST(MachineMid, SavedFromConfigIniIntoTheRegistry) {
  MidMachine mm;
  BLLWin::SaveMachineMid(mm.ini);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, L"Software\\WvMid", L"").type, kUntouched);  // no file: nothing
  mm.Put(L"wvmid", L"");
  BLLWin::SaveMachineMid(mm.ini);
  HKEY h = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\WvMid", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  mm.Put(L"wvmid", L"0123-abcd");
  BLLWin::SaveMachineMid(mm.ini);
  Value v = Read(HKEY_CURRENT_USER, L"Software\\WvMid", L"");
  EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(v.bytes, 18u);
  EXPECT_EQ(v.text, L"0123-abcd");
}

TEST(MachineMid, ModesOfTheCopyIntoConfigIni) {
  MidMachine mm;
  EXPECT_FALSE(BLLWin::GetMachineMid(mm.ini, 1));  // no file yet
  EXPECT_FALSE(BLLWin::GetMachineMid(L"", 1));
  mm.Put(L"wvmid", L"old");
  mm.Put(L"userid", L"u1");
  EXPECT_TRUE(BLLWin::GetMachineMid(mm.ini, 1));  // no registry key: unchanged
  EXPECT_EQ(mm.Get(L"wvmid"), L"old");
  EXPECT_FALSE(BLLWin::GetMachineMid(mm.ini, 3));
  const std::wstring longest(259, L'm');
  struct Case {
    const char* what;
    std::wstring text;
    bool terminator;
  } cases[] = {
      {"259 characters", longest, false},
      {"a shorter one after it", L"short", false},
      {"stored with its terminator", L"with-zero", true},
      {"Chinese", L"机器码", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRegistryMid(c.text, c.terminator);
    EXPECT_TRUE(BLLWin::GetMachineMid(mm.ini, 1));
    EXPECT_EQ(mm.Get(L"wvmid"), c.text);
  }
  EXPECT_TRUE(BLLWin::GetMachineMid(mm.ini, 2));
  EXPECT_EQ(mm.Get(L"wvmid"), L"<none>");
  EXPECT_EQ(mm.Get(L"userid"), L"<none>");
}

}  // namespace
