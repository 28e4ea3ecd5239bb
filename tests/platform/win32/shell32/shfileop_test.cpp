#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>

#include "host_files.h"
#include "qx/files.h"
#include "qx/testing.h"

namespace {

std::wstring Apply(void (*f)(LPWSTR), const wchar_t* in) {
  wchar_t buf[MAX_PATH];
  wcscpy(buf, in);
  f(buf);
  return buf;
}

TEST(Shell, PathTextHelpers) {
  struct Case {
    const wchar_t* in;
    const wchar_t* noFileSpec;
    BOOL removed;
    const wchar_t* stripped;
    const wchar_t* noExtension;
    const wchar_t* extension;
  };
  const Case cases[] = {
      {L"C:\\a\\b.txt", L"C:\\a", TRUE, L"b.txt", L"C:\\a\\b", L".txt"},
      {L"C:\\a\\", L"C:\\a", TRUE, L"a\\", L"C:\\a\\", L""},
      {L"C:\\a", L"C:\\", TRUE, L"a", L"C:\\a", L""},
      {L"C:\\", L"C:\\", FALSE, L"C:\\", L"C:\\", L""},
      {L"file.tar.gz", L"", TRUE, L"file.tar.gz", L"file.tar", L".gz"},
      {L"\\a", L"\\", TRUE, L"a", L"\\a", L""},
      {L"C:\\dir.d\\name", L"C:\\dir.d", TRUE, L"name", L"C:\\dir.d\\name", L""},
      {L"C:\\x\\a.b c", L"C:\\x", TRUE, L"a.b c", L"C:\\x\\a.b c", L""},
      {L"", L"", FALSE, L"", L"", L""},
  };
  for (const auto& c : cases) {
    wchar_t buf[MAX_PATH];
    wcscpy(buf, c.in);
    EXPECT_EQ(PathRemoveFileSpecW(buf), c.removed) << qx::files::ToHost(c.in);
    EXPECT_EQ(std::wstring(buf), c.noFileSpec) << qx::files::ToHost(c.in);
    EXPECT_EQ(Apply(PathStripPathW, c.in), c.stripped) << qx::files::ToHost(c.in);
    EXPECT_EQ(Apply(PathRemoveExtensionW, c.in), c.noExtension) << qx::files::ToHost(c.in);
    EXPECT_EQ(std::wstring(PathFindExtensionW(c.in)), c.extension) << qx::files::ToHost(c.in);
  }
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/f.txt", "1");
  EXPECT_TRUE(PathFileExistsW(L"c:\\F.TXT"));
  EXPECT_FALSE(PathFileExistsW(L"c:\\G.TXT"));
  EXPECT_EQ(PathIsDirectoryW(L"C:\\Windows"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(PathIsDirectoryW(L"C:\\f.txt"), 0);
}

TEST(Shell, CreateDirectoryTrees) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/file", "1");
  const std::pair<const wchar_t*, int> cases[] = {
      {L"C:\\a\\b\\c", ERROR_SUCCESS},
      {L"C:\\a\\b", ERROR_ALREADY_EXISTS},
      {L"c:/a/b/c/d/", ERROR_SUCCESS},
      {L"C:\\file", ERROR_FILE_EXISTS},
      {L"C:\\file\\sub", ERROR_FILE_EXISTS},
      {L"relative\\dir", ERROR_BAD_PATHNAME},
      {L"Q:\\x", ERROR_PATH_NOT_FOUND},
      {L"C:\\bad|name", ERROR_INVALID_NAME},
      {L"\\\\server\\share\\x", ERROR_BAD_NETPATH},
  };
  for (const auto& [path, code] : cases)
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, path, nullptr), code) << qx::files::ToHost(path);
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/C/a/b/c/d")));
}

int FileOp(UINT func, const std::wstring& from, const std::wstring& to, FILEOP_FLAGS flags = FOF_NO_UI) {
  std::wstring f = from + L'\0', t = to + L'\0';
  SHFILEOPSTRUCTW op{};
  op.wFunc = func;
  op.pFrom = f.c_str();
  op.pTo = to.empty() ? nullptr : t.c_str();
  op.fFlags = flags;
  return SHFileOperationW(&op);
}

TEST(Shell, FileOperationsCopyMoveDelete) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/src/a.txt", "a");
  hostfs::Put("drives/C/src/sub/b.log", "b");
  // A folder copied to a missing target becomes it; into an existing one it lands inside.
  EXPECT_EQ(FileOp(FO_COPY, L"C:\\src", L"C:\\new"), 0);
  EXPECT_EQ(hostfs::Get("drives/C/new/sub/b.log"), "b");
  EXPECT_EQ(FileOp(FO_COPY, L"C:\\src", L"C:\\new"), 0);
  EXPECT_EQ(hostfs::Get("drives/C/new/src/a.txt"), "a");
  // Renaming on collision.
  EXPECT_EQ(FileOp(FO_COPY, L"C:\\src\\a.txt", L"C:\\new", FOF_NO_UI | FOF_RENAMEONCOLLISION), 0);
  EXPECT_EQ(FileOp(FO_COPY, L"C:\\src\\a.txt", L"C:\\new", FOF_NO_UI | FOF_RENAMEONCOLLISION), 0);
  EXPECT_EQ(hostfs::Get("drives/C/new/a - Copy.txt"), "a");
  EXPECT_EQ(hostfs::Get("drives/C/new/a - Copy (2).txt"), "a");
  // Wildcards and a list of two sources.
  EXPECT_EQ(FileOp(FO_COPY, L"C:\\src\\*.txt", L"D:\\wild"), 0);
  EXPECT_EQ(hostfs::Get("drives/D/wild/a.txt"), "a");
  EXPECT_FALSE(hostfs::Exists("drives/D/wild/sub"));
  EXPECT_EQ(FileOp(FO_COPY, std::wstring(L"C:\\src\\a.txt") + L'\0' + L"C:\\src\\sub", L"D:\\two"), 0);
  EXPECT_EQ(hostfs::Get("drives/D/two/sub/b.log"), "b");
  // Moves: across drives, and onto an existing file.
  EXPECT_EQ(FileOp(FO_MOVE, L"C:\\new\\src", L"D:\\moved"), 0);
  EXPECT_FALSE(hostfs::Exists("drives/C/new/src"));
  EXPECT_EQ(hostfs::Get("drives/D/moved/sub/b.log"), "b");
  hostfs::Put("drives/C/over.txt", "old");
  EXPECT_EQ(FileOp(FO_MOVE, L"C:\\new\\a - Copy.txt", L"C:\\over.txt"), 0);
  EXPECT_EQ(hostfs::Get("drives/C/over.txt"), "a");
  // Missing sources change nothing.
  EXPECT_EQ(FileOp(FO_COPY, L"C:\\none", L"C:\\x"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FileOp(FO_DELETE, L"C:\\none", L""), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FileOp(FO_DELETE, std::wstring(L"C:\\over.txt") + L'\0' + L"C:\\none", L""), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(hostfs::Exists("drives/C/over.txt"));
  EXPECT_EQ(FileOp(FO_COPY, L"C:\\src", L"C:\\src\\sub"), ERROR_INVALID_PARAMETER);
}

TEST(Shell, DeletionNeverPassesThroughALink) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/keep/precious.txt", "p");
  hostfs::Put("drives/C/t/x.log", "x");
  hostfs::Put("drives/C/t/y.txt", "y");
  ::chmod(hostfs::Path("drives/C/t/y.txt").c_str(), 0444);
  ASSERT_EQ(::symlink("../keep", hostfs::Path("drives/C/t/link").c_str()), 0);
  EXPECT_EQ(FileOp(FO_DELETE, L"C:\\t\\*.log", L""), 0);
  EXPECT_FALSE(hostfs::Exists("drives/C/t/x.log"));
  EXPECT_EQ(FileOp(FO_DELETE, L"C:\\t", L""), 0);
  EXPECT_FALSE(hostfs::Exists("drives/C/t"));
  EXPECT_EQ(hostfs::Get("drives/C/keep/precious.txt"), "p");
}

TEST(Shell, SpecialAndKnownFolders) {
  qx::test::TempMachine machine(
      qx::machine::Json::parse(R"({"user": {"name": "李雷"}, "environment": {"ProgramData": "D:\\Data"}})"));
  const std::pair<const KNOWNFOLDERID*, const wchar_t*> known[] = {
      {&FOLDERID_ProgramData, L"D:\\Data"},
      {&FOLDERID_LocalAppData, L"C:\\Users\\李雷\\AppData\\Local"},
      {&FOLDERID_RoamingAppData, L"C:\\Users\\李雷\\AppData\\Roaming"},
      {&FOLDERID_Desktop, L"C:\\Users\\李雷\\Desktop"},
      {&FOLDERID_Documents, L"C:\\Users\\李雷\\Documents"},
      {&FOLDERID_Downloads, L"C:\\Users\\李雷\\Downloads"},
      {&FOLDERID_Videos, L"C:\\Users\\李雷\\Videos"},
      {&FOLDERID_PublicDesktop, L"C:\\Users\\Public\\Desktop"},
      {&FOLDERID_CommonPrograms, L"D:\\Data\\Microsoft\\Windows\\Start Menu\\Programs"},
  };
  for (const auto& [id, path] : known) {
    PWSTR out = nullptr;
    EXPECT_EQ(SHGetKnownFolderPath(*id, 0, nullptr, &out), S_OK);
    EXPECT_EQ(std::wstring(out), path);
    CoTaskMemFree(out);
  }
  GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  PWSTR out = reinterpret_cast<PWSTR>(1);
  EXPECT_EQ(SHGetKnownFolderPath(unknown, 0, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);

  const std::pair<int, const wchar_t*> csidls[] = {
      {CSIDL_PERSONAL, L"C:\\Users\\李雷\\Documents"},
      {CSIDL_MYVIDEO, L"C:\\Users\\李雷\\Videos"},
      {CSIDL_DESKTOPDIRECTORY, L"C:\\Users\\李雷\\Desktop"},
      {CSIDL_COMMON_PROGRAMS, L"D:\\Data\\Microsoft\\Windows\\Start Menu\\Programs"},
      {CSIDL_COMMON_DESKTOPDIRECTORY, L"C:\\Users\\Public\\Desktop"},
      {CSIDL_APPDATA, L"C:\\Users\\李雷\\AppData\\Roaming"},
      {CSIDL_LOCAL_APPDATA, L"C:\\Users\\李雷\\AppData\\Local"},
      {CSIDL_COMMON_APPDATA, L"D:\\Data"},
      {CSIDL_WINDOWS, L"C:\\Windows"},
      {CSIDL_SYSTEM, L"C:\\Windows\\system32"},
      {CSIDL_PROGRAM_FILES, L"C:\\Program Files"},
  };
  for (const auto& [csidl, path] : csidls) {
    wchar_t buf[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
    EXPECT_EQ(std::wstring(buf), path);
    PIDLIST_ABSOLUTE pidl = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, csidl, &pidl), S_OK);
    EXPECT_TRUE(SHGetPathFromIDListW(pidl, buf));
    EXPECT_EQ(std::wstring(buf), path);
    CoTaskMemFree(pidl);
  }
  wchar_t buf[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x77, nullptr, 0, buf), E_INVALIDARG);
  EXPECT_FALSE(hostfs::Exists("drives/D/Data"));
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, buf), S_OK);
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/D/Data")));
}

}  // namespace
