#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <vector>

#include "host_files.h"
#include "qx/faults.h"
#include "qx/files.h"
#include "qx/testing.h"
#include "untouched.h"

using qx::test::kUntouched;

namespace {

HANDLE CreateFileHandle(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
  return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

std::string ReadAll(HANDLE h) {
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
  return out;
}

struct CreateCase {
  const char* what;  // "file", "readonly", "folder", "missing"
  DWORD access;
  DWORD disposition;
  DWORD flags;
  DWORD error;  // last error after the call
  bool opened;
};

TEST(FileCalls, CreateFileDispositions) {
  const DWORD RW = GENERIC_READ | GENERIC_WRITE;
  const CreateCase cases[] = {
      {"missing", GENERIC_READ, OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND, false},
      {"missing", GENERIC_READ, TRUNCATE_EXISTING, 0, ERROR_INVALID_PARAMETER, false},
      {"missing", RW, TRUNCATE_EXISTING, 0, ERROR_FILE_NOT_FOUND, false},
      {"missing", RW, CREATE_NEW, 0, 0, true},
      {"missing", RW, CREATE_ALWAYS, 0, 0, true},
      {"missing", RW, OPEN_ALWAYS, 0, 0, true},
      {"file", RW, CREATE_NEW, 0, ERROR_FILE_EXISTS, false},
      {"file", RW, CREATE_ALWAYS, 0, ERROR_ALREADY_EXISTS, true},
      {"file", RW, OPEN_ALWAYS, 0, ERROR_ALREADY_EXISTS, true},
      {"file", GENERIC_READ, OPEN_EXISTING, 0, 0, true},
      {"file", RW, 0, 0, ERROR_INVALID_PARAMETER, false},
      {"file", RW, 6, 0, ERROR_INVALID_PARAMETER, false},
      {"readonly", GENERIC_READ, OPEN_EXISTING, 0, 0, true},
      {"readonly", GENERIC_WRITE, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED, false},
      {"readonly", GENERIC_READ, CREATE_ALWAYS, 0, ERROR_ACCESS_DENIED, false},
      {"folder", GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED, false},
      {"folder", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0, true},
      {"folder", GENERIC_READ, CREATE_NEW, FILE_FLAG_BACKUP_SEMANTICS, ERROR_FILE_EXISTS, false},
      {"inmissing", GENERIC_READ, CREATE_NEW, 0, ERROR_PATH_NOT_FOUND, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.disposition));
    qx::test::TempMachine machine;
    hostfs::Put("drives/C/t/file", "data");
    hostfs::Put("drives/C/t/readonly", "data");
    ::chmod(hostfs::Path("drives/C/t/readonly").c_str(), 0444);
    std::filesystem::create_directories(hostfs::Path("drives/C/t/folder"));
    std::string what = c.what;
    std::wstring path = what == "inmissing" ? L"C:\\t\\nope\\x" : L"C:\\t\\" + std::wstring(what.begin(), what.end());
    SetLastError(kUntouched);
    HANDLE h = CreateFileHandle(path.c_str(), c.access, 0, c.disposition, c.flags);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opened);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
}

TEST(FileCalls, ReadWriteSeekAndSize) {
  qx::test::TempMachine machine;
  HANDLE h = CreateFileHandle(L"C:\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  LARGE_INTEGER to{}, at{};
  to.QuadPart = -5;
  EXPECT_TRUE(SetFilePointerEx(h, to, &at, FILE_END));
  EXPECT_EQ(at.QuadPart, 6);
  EXPECT_EQ(ReadAll(h), "world");
  char c;
  EXPECT_TRUE(ReadFile(h, &c, 1, &n, nullptr));  // the end: TRUE with nothing
  EXPECT_EQ(n, 0u);
  to.QuadPart = -1;
  EXPECT_FALSE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);

  ::truncate(hostfs::Path("drives/C/rw.bin").c_str(), 4294967296LL + 7);
  h = CreateFileHandle(L"C:\\rw.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  DWORD high = 0;
  EXPECT_EQ(GetFileSize(h, &high), 7u);
  EXPECT_EQ(high, 1u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  LARGE_INTEGER size;
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 4294967303LL);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

struct ShareCase {
  DWORD firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};

TEST(FileCalls, ShareModesBetweenHandles) {
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  const ShareCase cases[] = {
      {R, SR, R, SR, true},
      {R, SR, W, SR | SW, false},
      {R, 0, R, SR, false},
      {W, SR, R, SR | SW, true},
      {W, SR, R, SR, false},
      {R | W, SR | SW, R | W, SR | SW, true},
      {R, SR, FILE_READ_ATTRIBUTES, 0, true},
  };
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/s.txt", "x");
  for (const auto& c : cases) {
    HANDLE a = CreateFileHandle(L"C:\\s.txt", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = CreateFileHandle(L"C:\\S.TXT", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens)
        << c.firstAccess << " " << c.firstShare << " / " << c.secondAccess << " " << c.secondShare;
    if (b == INVALID_HANDLE_VALUE)
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    else
      CloseHandle(b);
    CloseHandle(a);
  }
  HANDLE a = CreateFileHandle(L"C:\\s.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(DeleteFileW(L"C:\\s.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(a);
  a = CreateFileHandle(L"C:\\s.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  EXPECT_TRUE(DeleteFileW(L"C:\\s.txt"));
  CloseHandle(a);
}

TEST(FileCalls, AttributesFollowTheWriteBitAndTheExtendedAttribute) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/a.txt", "x");
  EXPECT_EQ(GetFileAttributesW(L"C:\\a.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesW(L"C:\\Windows"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(L"C:\\"), FILE_ATTRIBUTE_DIRECTORY);
  if (hostfs::UserXattrs()) {
    EXPECT_TRUE(SetFileAttributesW(L"C:\\a.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(L"C:\\a.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  } else {
    EXPECT_FALSE(SetFileAttributesW(L"C:\\a.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(SetFileAttributesW(L"C:\\a.txt", FILE_ATTRIBUTE_READONLY));
  }
  struct stat st;
  ::stat(hostfs::Path("drives/C/a.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_FALSE(DeleteFileW(L"C:\\a.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(SetFileAttributesW(L"C:\\a.txt", FILE_ATTRIBUTE_NORMAL));
  // Without extended attributes a file keeps the ARCHIVE bit every file starts with.
  EXPECT_EQ(GetFileAttributesW(L"C:\\a.txt"), hostfs::UserXattrs() ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesW(L"C:\\a.txt\\"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(GetFileAttributesW(L"C:\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(L"C:\\a.txt", GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 1u);
  uint64_t written = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ(written / 10000000 - 11644473600ULL, uint64_t(st.st_mtim.tv_sec));
}

std::vector<std::wstring> Find(const wchar_t* pattern, DWORD* error) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern, &fd);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return names;
  }
  do names.push_back(fd.cFileName);
  while (FindNextFileW(h, &fd));
  *error = GetLastError();
  FindClose(h);
  return names;
}

TEST(FileCalls, FindWildcardsSortedWithDots) {
  qx::test::TempMachine machine;
  for (const char* name : {"b.TXT", "a.txt", "c", "d.tar.gz", "sub/x"})
    hostfs::Put(std::string("drives/C/f/") + name, "1");
  using V = std::vector<std::wstring>;
  const std::tuple<const wchar_t*, V, DWORD> cases[] = {
      {L"C:\\f\\*", {L".", L"..", L"a.txt", L"b.TXT", L"c", L"d.tar.gz", L"sub"}, ERROR_NO_MORE_FILES},
      {L"C:\\f\\*.*", {L".", L"..", L"a.txt", L"b.TXT", L"c", L"d.tar.gz", L"sub"}, ERROR_NO_MORE_FILES},
      {L"C:\\f\\*.txt", {L"a.txt", L"b.TXT"}, ERROR_NO_MORE_FILES},
      {L"c:/F/?.TXT", {L"a.txt", L"b.TXT"}, ERROR_NO_MORE_FILES},
      {L"C:\\f\\*.", {L".", L"..", L"c", L"sub"}, ERROR_NO_MORE_FILES},
      {L"C:\\f\\*.gz", {L"d.tar.gz"}, ERROR_NO_MORE_FILES},
      {L"C:\\f\\SUB", {L"sub"}, ERROR_NO_MORE_FILES},
      {L"C:\\f\\*.zip", {}, ERROR_FILE_NOT_FOUND},
      {L"C:\\nofolder\\*", {}, ERROR_PATH_NOT_FOUND},
      {L"C:\\f\\", {}, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& [pattern, expected, error] : cases) {
    DWORD e = 0;
    EXPECT_EQ(Find(pattern, &e), expected) << qx::files::ToHost(pattern);
    EXPECT_EQ(e, error) << qx::files::ToHost(pattern);
  }
  DWORD e;
  V root = Find(L"C:\\*", &e);
  EXPECT_EQ(root.front(), L"f");  // no dots at a drive root
  V program = Find(L"C:\\Program Files\\*", &e);
  EXPECT_NE(std::find(program.begin(), program.end(), L"QXReNewSystem"), program.end());
}

TEST(FileCalls, CopyMoveDelete) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/src.txt", "payload");
  EXPECT_TRUE(CopyFileW(L"C:\\src.txt", L"C:\\copy.txt", TRUE));
  EXPECT_EQ(hostfs::Get("drives/C/copy.txt"), "payload");
  EXPECT_FALSE(CopyFileW(L"C:\\src.txt", L"C:\\copy.txt", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(CopyFileW(L"C:\\none.txt", L"C:\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileW(L"C:\\Windows", L"C:\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  EXPECT_FALSE(MoveFileExW(L"C:\\copy.txt", L"D:\\moved.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_TRUE(MoveFileExW(L"C:\\copy.txt", L"D:\\moved.txt", MOVEFILE_COPY_ALLOWED));
  EXPECT_FALSE(hostfs::Exists("drives/C/copy.txt"));
  EXPECT_EQ(hostfs::Get("drives/D/moved.txt"), "payload");
  EXPECT_TRUE(MoveFileExW(L"C:\\src.txt", L"C:\\Windows\\..\\src2.txt", 0));
  hostfs::Put("drives/C/other.txt", "other");
  EXPECT_FALSE(MoveFileExW(L"C:\\src2.txt", L"C:\\other.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExW(L"C:\\src2.txt", L"C:\\other.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(hostfs::Get("drives/C/other.txt"), "payload");
  EXPECT_FALSE(MoveFileExW(L"C:\\none", L"C:\\x", 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileExW(L"C:\\other.txt", L"C:\\x", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_FALSE(DeleteFileW(L"C:\\none"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW(L"C:\\Windows"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileW(L"C:\\OTHER.TXT"));
  EXPECT_FALSE(hostfs::Exists("drives/C/other.txt"));
}

TEST(FileCalls, FoldersAndLinks) {
  qx::test::TempMachine machine;
  EXPECT_TRUE(CreateDirectoryW(L"C:\\dir", nullptr));
  EXPECT_FALSE(CreateDirectoryW(L"C:\\DIR", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(L"C:\\no\\dir", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  hostfs::Put("drives/C/dir/f", "1");
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\dir"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\dir\\f"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  ASSERT_EQ(::symlink("dir", hostfs::Path("drives/C/link").c_str()), 0);
  EXPECT_TRUE(RemoveDirectoryW(L"C:\\link"));  // the link goes, its folder stays
  EXPECT_FALSE(hostfs::Exists("drives/C/link"));
  EXPECT_EQ(hostfs::Get("drives/C/dir/f"), "1");
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\"));
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\Program Files\\QXReNewSystem\\bin"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(FileCalls, TempFileNamesAndFolders) {
  qx::test::TempMachine machine;
  wchar_t name[MAX_PATH];
  UINT n = GetTempFileNameW(L"C:\\Windows\\Temp", L"qxtool", 0, name);
  ASSERT_NE(n, 0u);
  std::wstring s = name;
  ASSERT_EQ(s.size(), std::wstring(L"C:\\Windows\\Temp\\qxt0000.TMP").size());
  EXPECT_EQ(s.substr(0, 19), L"C:\\Windows\\Temp\\qxt");
  EXPECT_EQ(s.substr(23), L".TMP");
  EXPECT_EQ(std::stoul(s.substr(19, 4), nullptr, 16), n);
  EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetTempFileNameW(L"C:\\Windows\\Temp\\", L"ab", 0x1234A, name), 0x1234Au);
  EXPECT_EQ(std::wstring(name), L"C:\\Windows\\Temp\\ab234A.TMP");
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetTempFileNameW(L"C:\\nowhere", L"ab", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);

  wchar_t buf[MAX_PATH];
  EXPECT_EQ(GetTempPathW(MAX_PATH, buf), 33u);
  EXPECT_EQ(std::wstring(buf), L"C:\\Users\\User\\AppData\\Local\\Temp\\");
  EXPECT_EQ(GetTempPathW(5, buf), 34u);
  EXPECT_EQ(GetWindowsDirectoryW(buf, MAX_PATH), 10u);
  EXPECT_EQ(std::wstring(buf), L"C:\\Windows");
  char narrow[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryA(narrow, MAX_PATH), 10u);
  EXPECT_EQ(std::string(narrow), "C:\\Windows");
  EXPECT_EQ(GetSystemDirectoryW(buf, 3), 20u);
  EXPECT_EQ(GetSystemDirectoryW(buf, MAX_PATH), 19u);
  EXPECT_EQ(std::wstring(buf), L"C:\\Windows\\system32");
  EXPECT_EQ(GetLongPathNameW(L"c:\\windows", buf, MAX_PATH), 10u);
  EXPECT_EQ(GetLongPathNameW(L"c:\\nothing", buf, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileCalls, ProgramPathResolvesBack) {
  qx::test::TempMachine machine;
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  EXPECT_EQ(std::wstring(buf, n), L"C:\\Program Files\\QXReNewSystem\\bin\\platform_tests.exe");
  HANDLE h = CreateFileHandle(buf, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h).substr(0, 4),
            "\x7f"
            "ELF");
  CloseHandle(h);
  wchar_t small[8];
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::wstring(small), L"C:\\Prog");
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), 34u);
  EXPECT_EQ(std::wstring(buf), L"C:\\Program Files\\QXReNewSystem\\bin");
  EXPECT_FALSE(SetCurrentDirectoryW(L"C:\\nothing"));
  EXPECT_TRUE(SetCurrentDirectoryW(L"d:\\"));
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), 3u);
}

TEST(FileCalls, FaultRulesFailWritesAndReads) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"faults": [
      {"path": "C:\\logs\\*.log", "write_fails_after": 10},
      {"path": "c:/data/bad.bin", "read_error_at": 5, "error": 1117}]})"));
  std::filesystem::create_directories(hostfs::Path("drives/C/logs"));
  hostfs::Put("drives/C/data/bad.bin", "0123456789");
  HANDLE h = CreateFileHandle(L"C:\\LOGS\\a.log", GENERIC_WRITE, 0, CREATE_ALWAYS);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "12345678", 8, &n, nullptr));
  EXPECT_FALSE(WriteFile(h, "12345678", 8, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 2u);
  CloseHandle(h);
  EXPECT_EQ(hostfs::Get("drives/C/logs/a.log"), "1234567812");
  h = CreateFileHandle(L"C:\\data\\bad.bin", GENERIC_READ, 0, OPEN_EXISTING);
  char buf[16];
  EXPECT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
  EXPECT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(n, 2u);
  EXPECT_FALSE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
  CloseHandle(h);
  qx::faults::Add({{"call", "CreateFileW"}, {"nth", 1}, {"error", 8}});
  EXPECT_EQ(CreateFileHandle(L"C:\\data\\bad.bin", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(FileCalls, ALockedDriveRefusesWhatWouldMakeOrChangeAFile) {
  qx::test::TempMachine machine;
  HANDLE h = CreateFileW(L"D:\\kept.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  machine.Set("drives.D.locked", true);
  struct Case {
    const char* what;
    const wchar_t* path;
    DWORD access, disposition;
    bool opens;
  } cases[] = {
      {"a new file", L"D:\\new.txt", GENERIC_WRITE, CREATE_NEW, false},
      {"opened or made", L"D:\\new.txt", GENERIC_READ, OPEN_ALWAYS, false},
      {"written", L"D:\\kept.txt", GENERIC_WRITE, OPEN_EXISTING, false},
      {"read", L"D:\\kept.txt", GENERIC_READ, OPEN_EXISTING, true},
      {"another drive", L"C:\\new.txt", GENERIC_WRITE, CREATE_NEW, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(qx::test::kUntouched);
    h = CreateFileW(c.path, c.access, 0, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!c.opens) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(FVE_E_LOCKED_VOLUME));
    }
  }
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(CreateDirectoryW(L"D:\\folder", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(FVE_E_LOCKED_VOLUME));
  EXPECT_FALSE(hostfs::Exists("drives/D/new.txt"));
}

}  // namespace
