#include "FileHelper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "host_files.h"
#include "qx/testing.h"

namespace {

TEST(FileHelper, TextOnlyPathForms) {
  const std::pair<std::wstring, std::wstring> addSlash[] = {
      {L"", L""}, {L"C:/a", L"C:\\a\\"}, {L"C:\\a\\", L"C:\\a\\"}, {L"a/", L"a\\"}};
  for (const auto& [in, out] : addSlash) {
    std::wstring s = in;
    PathAddSlash(s);
    EXPECT_EQ(s, out);
  }
  const std::pair<std::wstring, std::wstring> folderOf[] = {{L"", L""},
                                                            {L"C:\\a\\b.txt", L"C:\\a\\"},
                                                            {L"C:\\a\\b\\", L"C:\\a\\"},
                                                            {L"a/b/c", L"a\\b\\"},
                                                            {L"name", L"name\\"}};
  for (const auto& [in, out] : folderOf) EXPECT_EQ(GetFolderOfPath(in), out);
  EXPECT_EQ(NormalizePathCopy(L"C:/Dir/SUB/"), L"c:\\dir\\sub");
  EXPECT_TRUE(IsSamePath(L"c:\\dir\\sub", L"C:/DIR/Sub/"));
  EXPECT_FALSE(IsSamePath(L"", L""));
  EXPECT_EQ(PathToForwardSlash(L"\\\\srv\\share\\x"), L"\\\\srv/share/x");
  EXPECT_EQ(PathToForwardSlash(L"\\\\"), L"//");
  EXPECT_EQ(GetFileNameOfPath(L"C:\\a\\b.tar.gz", false), L"b.tar.gz");
  EXPECT_EQ(GetFileNameOfPath(L"C:\\a\\b.tar.gz", true), L"b.tar");
  std::wstring t = L"C:\\a\\";
  TrimTrailingSlash(t);
  EXPECT_EQ(t, L"C:\\a");
  wchar_t* empty = Utf8ToWideDup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
  free(empty);
  EXPECT_EQ(Utf8ToWideDup(nullptr), nullptr);
  wchar_t* text = Utf8ToWideDup("中文");
  EXPECT_EQ(std::wstring(text), L"中文");
  free(text);
}

TEST(FileHelper, FullPathsAndSplits) {
  qx::test::TempMachine machine;
  std::wstring dest = L"kept";
  EXPECT_FALSE(GetFullPath(nullptr, dest));
  EXPECT_FALSE(GetFullPath((L"C:\\" + std::wstring(300, L'a')).c_str(), dest));
  EXPECT_EQ(dest, L"kept");
  EXPECT_TRUE(GetFullPath(L"c:/x/../y", dest));
  EXPECT_EQ(dest, L"c:\\y");

  struct Split {
    const wchar_t* path;
    const wchar_t *drive, *folder, *name, *ext, *first, *driveAndFolder;
  };
  const Split splits[] = {
      {L"C:\\Windows\\System32\\drivers\\etc\\hosts", L"C:\\", L"Windows\\System32\\drivers\\etc\\", L"hosts", L"",
       L"Windows", L"C:\\Windows\\System32\\drivers\\etc\\"},
      {L"C:\\Windows", L"C:\\", L"Windows\\", L"", L"", L"Windows", L"C:\\Windows\\"},
      {L"\\\\server\\share\\x.txt", L"", L"\\\\server\\share\\", L"x", L".txt", L"server", L"\\\\server\\share\\"},
      {L"D:\\a.b.c", L"D:\\", L"", L"a.b", L".c", L"", L"D:\\"},
  };
  for (const auto& s : splits) {
    std::wstring drive, folder, name, ext, first, df;
    ASSERT_TRUE(SplitPath(s.path, drive, folder, name, ext, first, df));
    EXPECT_EQ(drive, s.drive);
    EXPECT_EQ(folder, s.folder);
    EXPECT_EQ(name, s.name);
    EXPECT_EQ(ext, s.ext);
    EXPECT_EQ(first, s.first);
    EXPECT_EQ(df, s.driveAndFolder);
  }
  EXPECT_EQ(ChangeExtension(L"C:\\a\\b.txt", L".log"), L"C:\\a\\b.log");
  const std::pair<std::wstring, std::wstring> parents[] = {
      {L"C:\\", L"C:\\"}, {L"C:\\Windows", L"C:\\Windows"}, {L"C:\\a\\b.txt", L"C:\\a\\"}, {L"c:/a/b/", L"c:\\a\\b\\"}};
  for (const auto& [in, out] : parents) EXPECT_EQ(GetParentDir(in), out);
}

TEST(FileHelper, PathAppendNameBuildsForwardSlashPaths) {
  qx::test::TempMachine machine;
  const std::tuple<const wchar_t*, int, const wchar_t*> cases[] = {
      {L"C:\\dir\\file.txt\\", 0, L"C:/dir/new_file.txt"},   {L"C:\\dir\\file.txt", 1, L"C:/dir/filenew_.txt"},
      {L"C:\\dir\\file.txt", 2, L"C:/dir/new_filenew_.txt"}, {L"C:\\file", 0, L"C:/new_file"},
      {L"C:\\dir\\a.b.c//", 0, L"C:/dir/new_a.b.c"},
  };
  for (const auto& [path, kind, out] : cases) {
    std::wstring dest;
    EXPECT_TRUE(PathAppendName(path, L"new_", kind, dest));
    EXPECT_EQ(dest, out);
  }
  std::wstring dest;
  EXPECT_FALSE(PathAppendName(L"C:\\dir\\file.txt", L"new_", 3, dest));
  EXPECT_EQ(dest, L"PathAppendName->未知路径操作类型:3");
}

TEST(FileHelper, ExistenceKindsAndOpens) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/f.txt", "12345");
  hostfs::Put("drives/C/ro.txt", "1");
  ::chmod(hostfs::Path("drives/C/ro.txt").c_str(), 0444);
  hostfs::Put("drives/C/sys.txt", "1");
  bool system = SetFileAttributesW(L"C:\\sys.txt", FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(system, hostfs::UserXattrs());
  EXPECT_TRUE(IsPathExist(L"C:\\f.txt"));
  EXPECT_TRUE(IsFileExist(L"C:\\f.txt"));
  EXPECT_EQ(IsFileExist(L"C:\\sys.txt"), !system);
  EXPECT_FALSE(IsFileExist(L"C:\\Windows"));
  EXPECT_TRUE(IsDirectory(L"C:\\Windows"));
  EXPECT_FALSE(IsDirectory(L"C:\\f.txt"));
  EXPECT_TRUE(CanOpenForRead(L"C:\\ro.txt"));
  EXPECT_FALSE(CanOpenForReadWrite(L"C:\\ro.txt"));
  EXPECT_TRUE(IsReadOnly(L"C:\\ro.txt"));
  EXPECT_FALSE(IsReadOnly(L"C:\\f.txt"));
  EXPECT_EQ(QueryFileSize(L"C:\\f.txt"), 5);
  EXPECT_EQ(QueryFileSize(L"C:\\none"), -1);
  EXPECT_EQ(QueryFileSize(nullptr), -1);
  EXPECT_EQ(GetExtension(L"C:\\f.txt"), L".txt");
  EXPECT_EQ(GetExtension(L"C:\\Windows"), L"");
  struct _stat64 st;
  EXPECT_EQ(StatUtf8Path("C:\\f.txt", &st), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(StatUtf8Path(nullptr, &st), -1);
  EXPECT_EQ(st.st_size, 0);
}

TEST(FileHelper, ProgramAndSystemFolders) {
  qx::test::TempMachine machine;
  std::wstring s;
  EXPECT_TRUE(GetModulePath(s));
  EXPECT_EQ(s, L"C:\\Program Files\\QXReNewSystem\\bin\\share_tests.exe");
  EXPECT_TRUE(GetModuleDir(s));
  EXPECT_EQ(s, L"C:\\Program Files\\QXReNewSystem\\bin\\");
  EXPECT_EQ(GetModuleFolder(), s);
  EXPECT_TRUE(GetSystemDir(s));
  EXPECT_EQ(s, L"C:\\Windows\\system32\\");
  EXPECT_TRUE(GetCurrentDir(s));
  EXPECT_EQ(s, L"C:\\Program Files\\QXReNewSystem\\bin\\");
  EXPECT_EQ(GetSysTempDir(), L"C:\\Users\\User\\AppData\\Local\\Temp\\");
  EXPECT_EQ(GetLocalAppDataDir(), L"C:\\Users\\User\\AppData\\Local\\");
  machine.Set("environment.TMP", "c:/windows/temp");
  EXPECT_EQ(GetSysTempDir(), L"c:\\windows\\temp\\");
  machine.Set("environment.TMP", "C:\\" + std::string(300, 't'));
  EXPECT_EQ(GetSysTempDir(), L"");
}

TEST(FileHelper, WholeFileWritesReadsAndShellOperations) {
  qx::test::TempMachine machine;
  EXPECT_FALSE(WriteBufferToFile(L"C:\\zero.bin", "x", 0));
  EXPECT_FALSE(hostfs::Exists("drives/C/zero.bin"));
  EXPECT_TRUE(WriteBufferToFile(L"C:\\w.bin", "abc", 3));
  EXPECT_EQ(hostfs::Get("drives/C/w.bin"), "abc");

  hostfs::Put("drives/C/empty.bin", "");
  CFileReadWriteBytes reader;
  unsigned char* first = reader.Read(L"C:\\empty.bin");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(reader.GetSize(), 0u);
  EXPECT_EQ(reader.Read(L"C:\\w.bin"), first);
  CFileReadWriteBytes other;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(other.Read(L"C:\\w.bin"))), "abc");
  EXPECT_EQ(CFileReadWriteBytes().Read(L"C:\\none"), nullptr);

  CFileReadWriteBytes writer;
  EXPECT_TRUE(writer.Write(L"C:\\out.bin", std::string(10000, 'z'), false));
  EXPECT_TRUE(writer.Write(L"C:\\out.bin", "!", 1, true));
  EXPECT_EQ(hostfs::Get("drives/C/out.bin"), std::string(10000, 'z') + "!");
  EXPECT_TRUE(writer.Write(L"C:\\out.bin", nullptr, 0, false));
  EXPECT_EQ(hostfs::Get("drives/C/out.bin"), "");

  hostfs::Put("drives/C/tree/a/b.txt", "b");
  EXPECT_TRUE(CopyPath(L"C:\\tree", L"D:\\tree", false));
  EXPECT_TRUE(CopyPath(L"C:\\tree\\a\\b.txt", L"C:\\tree\\a", true));
  EXPECT_EQ(hostfs::Get("drives/C/tree/a/b - Copy.txt"), "b");
  EXPECT_TRUE(MovePath(L"D:\\tree", L"C:\\moved", false));
  EXPECT_EQ(hostfs::Get("drives/C/moved/a/b.txt"), "b");
  EXPECT_TRUE(DeletePath(L"C:/tree"));
  EXPECT_FALSE(hostfs::Exists("drives/C/tree"));
  EXPECT_FALSE(DeletePath(L"C:\\tree"));
}

TEST(FileHelper, QuotasAndFaultsMakeWritesFail) {
  qx::test::TempMachine machine(qx::machine::Json::parse(
      R"({"drives": {"D": {"size": 65536}}, "faults": [{"path": "C:\\flaky\\*", "write_fails_after": 5000}]})"));
  std::string big(70000, 'q');
  EXPECT_TRUE(WriteBufferToFile(L"D:\\fits.bin", big.data(), 30000));
  EXPECT_FALSE(WriteBufferToFile(L"D:\\big.bin", big.data(), 40000));
  EXPECT_FALSE(CFileReadWriteBytes().Write(L"D:\\big2.bin", big, false));
  std::filesystem::create_directories(hostfs::Path("drives/C/flaky"));
  EXPECT_FALSE(WriteBufferToFile(L"C:\\flaky\\a.bin", big.data(), 6000));
  EXPECT_FALSE(CFileReadWriteBytes().Write(L"C:\\flaky\\b.bin", big.data(), 6000, false));
  EXPECT_TRUE(CFileReadWriteBytes().Write(L"C:\\flaky\\c.bin", big.data(), 5000, false));
}

TEST(FileHelper, TextFiles) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/u16.txt", std::string("\xFF\xFE"
                                              "a\0\x2D\x4E\x3D\xD8\x00\xDE",
                                              10));
  std::wstring text;
  EXPECT_TRUE(ReadFileAsWideText(L"C:\\u16.txt", text));
  EXPECT_EQ(text,
            L"\xFEFF"
            L"a中\U0001F600");
  std::string long16;
  for (int i = 0; i < 700; ++i) long16 += std::string("x\0", 2);
  hostfs::Put("drives/C/long16.txt", long16);
  EXPECT_TRUE(ReadFileAsWideText(L"C:\\long16.txt", text));
  EXPECT_EQ(text, std::wstring(700, L'x'));
  EXPECT_FALSE(ReadFileAsWideText(L"C:\\none", text));

  hostfs::Put("drives/C/gbk.txt", "\xD6\xD0\xCE\xC4 ok");
  EXPECT_TRUE(ReadTextFile(L"C:\\gbk.txt", text));
  EXPECT_EQ(text, L"中文 ok");
  wchar_t buffer[16];
  EXPECT_TRUE(ReadTextFileToBuffer(L"C:\\gbk.txt", buffer, sizeof buffer));
  EXPECT_EQ(std::wstring(buffer), L"中文 ok");
  EXPECT_FALSE(ReadTextFileToBuffer(L"C:\\gbk.txt", buffer, 5 * sizeof(wchar_t)));
  EXPECT_FALSE(ReadTextFile(L"", text));
}

TEST(FileHelper, DebugStrIsAScopeMarker) {
  CDebugStr on, off(false);
  EXPECT_TRUE(on.Start());
  EXPECT_TRUE(off.IsValid());
  EXPECT_TRUE(off.Reset());
}

}  // namespace
