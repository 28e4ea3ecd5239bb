#include <gtest/gtest.h>
#include <share.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>

#include "host_files.h"
#include "qx/testing.h"

namespace {

TEST(CrtFiles, StreamsOverTheLayer) {
  qx::test::TempMachine machine;
  FILE* f = nullptr;
  ASSERT_EQ(_wfopen_s(&f, L"C:\\s.bin", L"w+b"), 0);
  EXPECT_EQ(std::fwrite("abcdef", 1, 6, f), 6u);
  std::fseek(f, 2, SEEK_SET);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, 8, f), 4u);
  EXPECT_EQ(std::string(buf), "cdef");
  EXPECT_EQ(std::ftell(f), 6);
  FILE* second = nullptr;
  EXPECT_EQ(_wfopen_s(&second, L"C:\\S.BIN", L"rb"), EACCES);  // a writer shares nothing
  EXPECT_EQ(second, nullptr);
  std::fclose(f);
  ASSERT_EQ(_wfopen_s(&f, L"c:/s.bin", L"ab"), 0);
  std::fputs("gh", f);
  std::fclose(f);
  EXPECT_EQ(hostfs::Get("drives/C/s.bin"), "abcdefgh");

  FILE* a = _wfsopen(L"C:\\s.bin", L"rb", _SH_DENYNO);
  FILE* b = _wfsopen(L"C:\\s.bin", L"r+b", _SH_DENYNO);
  ASSERT_TRUE(a && b);
  std::fclose(a);
  std::fclose(b);
  EXPECT_EQ(_wfsopen(L"C:\\s.bin", L"rb", 0x99), nullptr);
  EXPECT_EQ(errno, EINVAL);

  const std::pair<const wchar_t*, int> failures[] = {
      {L"r", ENOENT},
      {L"q", EINVAL},
      {L"rw", EINVAL},
      {L"r, ccs=KOI8", EINVAL},
  };
  for (const auto& [mode, code] : failures) EXPECT_EQ(_wfopen_s(&f, L"C:\\missing", mode), code);
  EXPECT_EQ(_wfopen_s(&f, L"C:\\none\\x", L"w"), ENOENT);
  EXPECT_EQ(_wfopen_s(&f, L"C:\\Windows", L"w"), EACCES);
}

TEST(CrtFiles, UnicodeModesWriteTheirMark) {
  qx::test::TempMachine machine;
  FILE* f = nullptr;
  ASSERT_EQ(_wfopen_s(&f, L"C:\\u16.ini", L"w, ccs=UTF-16LE"), 0);
  std::fclose(f);
  EXPECT_EQ(hostfs::Get("drives/C/u16.ini"), "\xFF\xFE");
  ASSERT_EQ(_wfopen_s(&f, L"C:\\u8.txt", L"wt,ccs=UTF-8"), 0);
  std::fclose(f);
  EXPECT_EQ(hostfs::Get("drives/C/u8.txt"), "\xEF\xBB\xBF");
  ASSERT_EQ(_wfopen_s(&f, L"C:\\u16.ini", L"a, ccs=UNICODE"), 0);  // not empty: no second mark
  std::fclose(f);
  EXPECT_EQ(hostfs::Get("drives/C/u16.ini"), "\xFF\xFE");
}

TEST(CrtFiles, QuotasAndFaultsReachTheStream) {
  qx::test::TempMachine machine(qx::machine::Json::parse(
      R"({"drives": {"D": {"size": 65536}}, "faults": [{"path": "C:\\f*.bin", "write_fails_after": 3}]})"));
  FILE* f = nullptr;
  ASSERT_EQ(_wfopen_s(&f, L"C:\\f1.bin", L"wb"), 0);
  EXPECT_EQ(std::fwrite("12345", 1, 5, f), 3u);
  EXPECT_TRUE(std::ferror(f));
  std::fclose(f);
  std::string big(65537, 'x');
  ASSERT_EQ(_wfopen_s(&f, L"D:\\big.bin", L"wb"), 0);
  EXPECT_EQ(std::fwrite(big.data(), 1, big.size(), f), 0u);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(std::fwrite(big.data(), 1, 65536, f), 65536u);
  std::fclose(f);
}

TEST(CrtFiles, StatAccessMkdirSplit) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/D/tool.exe", "12345");
  hostfs::Put("drives/D/ro.txt", "1");
  ::chmod(hostfs::Path("drives/D/ro.txt").c_str(), 0444);
  struct _stat64 st;
  ASSERT_EQ(_wstat64(L"D:\\TOOL.exe", &st), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(st.st_mode, _S_IFREG | 0777);
  EXPECT_EQ(st.st_dev, 3u);
  ASSERT_EQ(_wstat64(L"D:\\ro.txt", &st), 0);
  EXPECT_EQ(st.st_mode, _S_IFREG | 0444);
  ASSERT_EQ(_wstat64(L"C:\\Windows", &st), 0);
  EXPECT_EQ(st.st_mode, _S_IFDIR | 0777);
  EXPECT_EQ(_wstat64(L"C:\\none", &st), -1);
  EXPECT_EQ(errno, ENOENT);

  EXPECT_EQ(_waccess(L"D:\\ro.txt", 0), 0);
  EXPECT_EQ(_waccess(L"D:\\ro.txt", 4), 0);
  EXPECT_EQ(_waccess(L"D:\\ro.txt", 2), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_waccess(L"D:\\none", 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_waccess(L"C:", 0), 0);

  EXPECT_EQ(_wmkdir(L"C:\\made"), 0);
  EXPECT_EQ(_wmkdir(L"C:\\made"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(_wmkdir(L"C:\\no\\made"), -1);
  EXPECT_EQ(errno, ENOENT);

  struct Split {
    const wchar_t* path;
    const wchar_t *drive, *dir, *name, *ext;
  };
  const Split splits[] = {
      {L"C:\\Windows\\System32\\drivers\\etc\\hosts", L"C:", L"\\Windows\\System32\\drivers\\etc\\", L"hosts", L""},
      {L"\\\\server\\share\\x.txt", L"", L"\\\\server\\share\\", L"x", L".txt"},
      {L"c:a/b.c.d", L"c:", L"a/", L"b.c", L".d"},
      {L"name", L"", L"", L"name", L""},
      {L"C:\\dir.d\\", L"C:", L"\\dir.d\\", L"", L""},
  };
  for (const auto& s : splits) {
    wchar_t drive[_MAX_DRIVE], dir[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
    ASSERT_EQ(_wsplitpath_s(s.path, drive, _MAX_DRIVE, dir, _MAX_DIR, name, _MAX_FNAME, ext, _MAX_EXT), 0);
    EXPECT_EQ(std::wstring(drive), s.drive);
    EXPECT_EQ(std::wstring(dir), s.dir);
    EXPECT_EQ(std::wstring(name), s.name);
    EXPECT_EQ(std::wstring(ext), s.ext);
  }
  wchar_t drive[3], dir[4], name[8], ext[8];
  EXPECT_EQ(_wsplitpath_s(L"C:\\long\\x.y", drive, 3, dir, 4, name, 8, ext, 8), ERANGE);
  EXPECT_EQ(drive[0], 0);
  EXPECT_EQ(_wsplitpath_s(nullptr, drive, 3, dir, 4, name, 8, ext, 8), EINVAL);
  EXPECT_EQ(_wsplitpath_s(L"C:\\x", nullptr, 0, nullptr, 0, name, 8, nullptr, 0), 0);
  EXPECT_EQ(std::wstring(name), L"x");
}

}  // namespace

namespace {

TEST(CrtFiles, AnsiNamesReadInTheAnsiPage) {
  qx::test::TempMachine machine;  // ANSI page 936
  HANDLE h = CreateFileA("C:\\\xD6\xD0\xCE\xC4.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(hostfs::Exists("drives/C/中文.txt"));
  FILE* f = nullptr;
  ASSERT_EQ(fopen_s(&f, "c:\\\xD6\xD0\xCE\xC4.TXT", "ab"), 0);
  std::fputs("x", f);
  std::fclose(f);
  EXPECT_EQ(hostfs::Get("drives/C/中文.txt"), "x");
  EXPECT_EQ(fopen_s(&f, "C:\\none", "rb"), ENOENT);
  EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

}  // namespace
