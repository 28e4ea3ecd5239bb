#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>

#include "host_files.h"
#include "qx/files.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

std::string ProgramDir() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

struct ResolveCase {
  const wchar_t* path;
  uint32_t error;
  const char* host;  // relative to the machine, "@" for the program folder; null: not checked
  bool exists;
};

TEST(PathResolve, MapsWindowsPathsIntoTheMachine) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/Data/Big File.bin", "x");
  const ResolveCase cases[] = {
      {L"C:\\Windows\\System32", 0, "drives/C/Windows/System32", true},
      {L"c:/windows/SYSTEM32", 0, "drives/C/Windows/System32", true},
      {L"C:\\\\Windows//.\\Temp\\..\\System32\\", 0, "drives/C/Windows/System32", true},
      {L"C:\\..\\..\\Windows", 0, "drives/C/Windows", true},
      {L"C:\\Windows. .\\System32 ", 0, "drives/C/Windows/System32", true},
      {L"C:\\DATA\\big file.BIN", 0, "drives/C/Data/Big File.bin", true},
      {L"\\\\?\\C:\\Windows\\System32", 0, "drives/C/Windows/System32", true},
      {L"\\\\?\\C:\\Windows\\..\\Temp", ERROR_INVALID_NAME, nullptr, false},
      {L"\\\\?\\C:\\Windows/System32", ERROR_INVALID_NAME, nullptr, false},
      {L"\\\\?\\UNC\\server\\share\\x", ERROR_BAD_NETPATH, nullptr, false},
      {L"\\\\server\\share\\x", ERROR_BAD_NETPATH, nullptr, false},
      {L"//server/share", ERROR_BAD_NETPATH, nullptr, false},
      {L"\\\\.\\PhysicalDrive0", ERROR_FILE_NOT_FOUND, nullptr, false},
      {L"C:\\a<b", ERROR_INVALID_NAME, nullptr, false},
      {L"C:\\a>b", ERROR_INVALID_NAME, nullptr, false},
      {L"C:\\a\"b", ERROR_INVALID_NAME, nullptr, false},
      {L"C:\\a|b", ERROR_INVALID_NAME, nullptr, false},
      {L"C:\\a?b", ERROR_INVALID_NAME, nullptr, false},
      {L"C:\\a*b", ERROR_INVALID_NAME, nullptr, false},
      {L"C:\\a:b", ERROR_INVALID_NAME, nullptr, false},
      {L"C:\\a\x01"
       L"b",
       ERROR_INVALID_NAME, nullptr, false},
      {L"C:\\con", ERROR_FILE_NOT_FOUND, nullptr, false},
      {L"C:\\Windows\\NUL.txt", ERROR_FILE_NOT_FOUND, nullptr, false},
      {L"C:\\lpt1", ERROR_FILE_NOT_FOUND, nullptr, false},
      {L"C:\\Com9 .log", ERROR_FILE_NOT_FOUND, nullptr, false},
      {L"C:\\com0", 0, "drives/C/com0", false},
      {L"C:\\console", 0, "drives/C/console", false},
      {L"Q:\\x", ERROR_PATH_NOT_FOUND, nullptr, false},
      {L"C:\\missing\\x", ERROR_PATH_NOT_FOUND, nullptr, false},
      {L"C:\\Data\\Big File.bin\\x", ERROR_PATH_NOT_FOUND, nullptr, false},
      {L"C:\\missing", 0, "drives/C/missing", false},
      {L"D:new.txt", 0, "drives/D/new.txt", false},
      {L"", ERROR_PATH_NOT_FOUND, nullptr, false},
      {L"C:\\Program Files\\QXReNewSystem\\bin", 0, "@", true},
      {L"c:\\program files\\qxrenewsystem\\bin\\PLATFORM_TESTS.EXE", 0, "@/platform_tests", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qx::files::ToHost(c.path));
    qx::files::Target t;
    EXPECT_EQ(qx::files::Resolve(c.path, &t), c.error);
    if (c.error || !c.host) continue;
    std::string host = c.host;
    std::string expected = host[0] == '@' ? ProgramDir() + host.substr(1)
                                          : std::filesystem::canonical(qx::machine::Root()).string() + "/" + host;
    EXPECT_EQ(t.host, expected);
    EXPECT_EQ(t.exists, c.exists);
  }
}

TEST(PathResolve, RelativeFormsUseTheCurrentDirectory) {
  qx::test::TempMachine machine;
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Windows"));
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"System32", L"C:\\Windows\\System32"},
      {L".\\a\\..\\b", L"C:\\Windows\\b"},
      {L"\\Users", L"C:\\Users"},
      {L"C:Temp", L"C:\\Windows\\Temp"},
      {L"D:x", L"D:\\x"},
      {L"..\\..\\..", L"C:\\"},
      {L"\\\\?\\c:\\a\\..\\b", L"\\\\?\\c:\\a\\..\\b"},
      {L"\\\\srv\\share\\a\\..\\..\\b", L"\\\\srv\\share\\b"},
  };
  for (const auto& [in, out] : cases) {
    std::wstring full;
    EXPECT_EQ(qx::files::FullPath(in, &full), 0u);
    EXPECT_EQ(full, out) << qx::files::ToHost(in);
  }
}

TEST(PathResolve, LinksLeavingTheDriveAreRefusedAndLinksInsideWork) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/inside/file.txt", "inside");
  ASSERT_EQ(::symlink("/etc", hostfs::Path("drives/C/etc").c_str()), 0);
  ASSERT_EQ(::symlink("../../../", hostfs::Path("drives/C/up").c_str()), 0);
  ASSERT_EQ(::symlink("/etc/hostname", hostfs::Path("drives/C/host.txt").c_str()), 0);
  ASSERT_EQ(::symlink("inside", hostfs::Path("drives/C/near").c_str()), 0);
  for (const wchar_t* path : {L"C:\\etc", L"C:\\etc\\passwd", L"C:\\up\\machine.json", L"C:\\host.txt"}) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  WIN32_FIND_DATAW fd;
  EXPECT_EQ(FindFirstFileW(L"C:\\etc\\*", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  EXPECT_EQ(GetFileAttributesW(L"C:\\near"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  HANDLE h = CreateFileW(L"C:\\NEAR\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[16] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "inside");
  CloseHandle(h);
  HANDLE find = FindFirstFileW(L"C:\\ne*", &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(fd.cFileName), L"near");
  EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(fd.dwReserved0, IO_REPARSE_TAG_SYMLINK);
  FindClose(find);
}

TEST(PathResolve, NamesCreatedBehindTheLayersBackAreFoundWithoutCase) {
  qx::test::TempMachine machine;
  EXPECT_EQ(GetFileAttributesW(L"C:\\NEWNAME.TXT"), INVALID_FILE_ATTRIBUTES);
  hostfs::Put("drives/C/NewName.txt", "x");
  EXPECT_NE(GetFileAttributesW(L"C:\\NEWNAME.TXT"), INVALID_FILE_ATTRIBUTES);
  std::filesystem::rename(hostfs::Path("drives/C/NewName.txt"), hostfs::Path("drives/C/other.txt"));
  EXPECT_EQ(GetFileAttributesW(L"C:\\NEWNAME.TXT"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(L"C:\\OTHER.txt"), INVALID_FILE_ATTRIBUTES);
}

// A folder's listing is kept between calls: changes other processes make right after a lookup
// (within one step of the folder's time) show at once, as do removals that leave another spelling.
TEST(PathResolve, AKeptListingSeesEveryChangeOtherProcessesMake) {
  qx::test::TempMachine machine;
  ASSERT_TRUE(CreateDirectoryW(L"C:\\dir", nullptr));
  for (int i = 0; i < 50; ++i) {
    std::wstring name = L"C:\\dir\\file" + std::to_wstring(i) + L".bin";
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  const std::string dir = hostfs::Path("drives/C/dir/");
  struct Step {
    const char* what;
    std::vector<std::string> command;  // run by another process first
    const wchar_t* path;
    bool found;
  };
  const Step steps[] = {
      {"kept listing", {}, L"C:\\dir\\FILE7.BIN", true},
      {"missing", {}, L"C:\\dir\\LATE.TXT", false},
      {"made by another process", {"/usr/bin/touch", dir + "Late.txt"}, L"C:\\dir\\LATE.TXT", true},
      {"second spelling", {"/usr/bin/touch", dir + "LATE.txt"}, L"C:\\dir\\late.TXT", true},
      {"one spelling left", {"/usr/bin/rm", dir + "Late.txt"}, L"C:\\dir\\late.TXT", true},
      {"both gone", {"/usr/bin/rm", dir + "LATE.txt"}, L"C:\\dir\\late.TXT", false},
      {"moved in", {"/usr/bin/mv", dir + "file3.bin", dir + "Moved.BIN"}, L"C:\\dir\\MOVED.bin", true},
      {"moved out", {}, L"C:\\dir\\FILE3.BIN", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (!step.command.empty()) {
      std::vector<std::string> args(step.command.begin() + 1, step.command.end());
      ASSERT_EQ(qx::test::RunProgram(step.command[0], args).exitCode, 0);
    }
    EXPECT_EQ(GetFileAttributesW(step.path) != INVALID_FILE_ATTRIBUTES, step.found);
  }
  // A forked child's lookups take nothing from the parent's view.
  pid_t child = fork();
  if (child == 0) _exit(GetFileAttributesW(L"C:\\dir\\FILE9.BIN") == INVALID_FILE_ATTRIBUTES);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(qx::test::RunProgram("/usr/bin/touch", {dir + "After.fork"}).exitCode, 0);
  EXPECT_NE(GetFileAttributesW(L"C:\\dir\\AFTER.FORK"), INVALID_FILE_ATTRIBUTES);
}

TEST(PathResolve, GetFullPathNameReportsTheSizeItNeeds) {
  qx::test::TempMachine machine;
  wchar_t buf[MAX_PATH];
  LPWSTR part = nullptr;
  DWORD n = GetFullPathNameW(L"c:/a/./b/../file.txt", MAX_PATH, buf, &part);
  EXPECT_EQ(std::wstring(buf), L"c:\\a\\file.txt");
  EXPECT_EQ(n, 13u);
  EXPECT_EQ(std::wstring(part), L"file.txt");
  EXPECT_EQ(GetFullPathNameW(L"C:\\a\\", MAX_PATH, buf, &part), 5u);
  EXPECT_EQ(part, nullptr);
  wchar_t small[4] = {L'k', 0};
  EXPECT_EQ(GetFullPathNameW(L"C:\\abc\\def", 4, small, nullptr), 11u);
  EXPECT_EQ(small[0], L'k');
}

}  // namespace
