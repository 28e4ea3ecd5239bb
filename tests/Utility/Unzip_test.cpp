#include <gtest/gtest.h>
#include <iowin32.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>

#include "FileUtility.h"
#include "host_files.h"
#include "qx/testing.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A zip made with minizip through the layer's wide file functions.
void MakeZip(const std::wstring& path, const Entries& entries) {
  zlib_filefunc64_def io;
  fill_win32_filefunc64W(&io);
  zipFile zip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, data] : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

bool SameBytes(const std::string& a, const std::string& b) {
  return std::system(("cmp -s '" + hostfs::Path(a) + "' '" + hostfs::Path(b) + "'").c_str()) == 0;
}

TEST(Unzip, NestedFoldersAndEmptyNames) {
  qx::test::TempMachine machine;
  std::string big;
  for (int i = 0; i < 300000; ++i) big += static_cast<char>(i % 253);
  hostfs::Put("drives/C/src/big.bin", big);
  MakeZip(L"C:\\a.zip", {{"top/", ""},
                         {"top/mid/deep/big.bin", big},
                         {"", "ignored"},
                         {"root.txt", "r"},
                         {"top\\back.txt", "b"},
                         {"empty.txt", ""}});
  std::vector<std::pair<std::string, uint64_t>> calls;
  uint64_t total = 0;
  ASSERT_TRUE(Utility::UnzipToFolder("C:\\out", "C:\\x", nullptr) == false);
  EXPECT_TRUE(
      Utility::UnzipToFolder("C:\\a.zip", "C:\\out\\", [&](const std::string& name, uint64_t done, uint64_t all) {
        calls.emplace_back(name, done);
        total = all;
        return true;
      }));
  EXPECT_EQ(total, big.size() + 2 + 7);
  EXPECT_EQ(calls.back().second, big.size() + 2);
  EXPECT_TRUE(SameBytes("drives/C/src/big.bin", "drives/C/out/top/mid/deep/big.bin"));
  EXPECT_EQ(hostfs::Get("drives/C/out/root.txt"), "r");
  EXPECT_EQ(hostfs::Get("drives/C/out/top/back.txt"), "b");
  EXPECT_TRUE(hostfs::Exists("drives/C/out/empty.txt"));
  EXPECT_FALSE(hostfs::Exists("drives/C/out/ignored"));
}

TEST(Unzip, RefusedNamesWriteNothing) {
  const std::string names[] = {"../evil.txt", "a/../../evil.txt", "/abs.txt",   "\\abs.txt",
                               "C:\\x.txt",   "c:x.txt",          "a/b:stream", "\\\\server\\share\\x",
                               "a/..",        "bad|name",         "tab\there",  std::string(256, 'n')};
  for (const std::string& bad : names) {
    qx::test::TempMachine machine;
    MakeZip(L"C:\\evil.zip", {{"ok.txt", "fine"}, {bad, "x"}});
    SetLastError(0);
    EXPECT_FALSE(Utility::UnzipToFolder("C:\\evil.zip", "C:\\out", nullptr)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME) << bad;
    EXPECT_FALSE(hostfs::Exists("drives/C/out")) << bad;
  }
}

TEST(Unzip, StopsTruncationAndAFullDisk) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"D": {"size": 65536}}})"));
  MakeZip(L"C:\\a.zip", {{"one.bin", std::string(10000, '1')}, {"two.bin", std::string(10000, '2')}});
  int calls = 0;
  EXPECT_FALSE(Utility::UnzipToFolder("C:\\a.zip", "C:\\stop",
                                      [&](const std::string&, uint64_t, uint64_t) { return ++calls < 2; }));
  EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
  EXPECT_FALSE(hostfs::Exists("drives/C/stop/two.bin"));

  std::string whole = hostfs::Get("drives/C/a.zip");
  hostfs::Put("drives/C/cut.zip", whole.substr(0, whole.size() - 30));
  EXPECT_FALSE(Utility::UnzipToFolder("C:\\cut.zip", "C:\\cut", nullptr));
  std::string damaged = whole;
  for (size_t i = 45; i < 55; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x55);  // inside one.bin's data
  hostfs::Put("drives/C/damaged.zip", damaged);
  EXPECT_FALSE(Utility::UnzipToFolder("C:\\damaged.zip", "C:\\damaged", nullptr));

  std::string noise;
  for (int i = 0; i < 100000; ++i) noise += static_cast<char>((i * 2654435761u) >> 13);
  MakeZip(L"C:\\big.zip", {{"noise.bin", noise}});
  EXPECT_FALSE(Utility::UnzipToFolder("C:\\big.zip", "D:\\out", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

TEST(Unzip, AnsiArchiveAndTargetNames) {
  qx::test::TempMachine machine;  // ANSI page 936
  std::filesystem::create_directories(hostfs::Path("drives/C/中文"));
  MakeZip(L"C:\\中文\\包.zip", {{"\xCE\xC4\\\xBC\xFE.txt", "gbk"}});  // 文\件.txt in code page 936
  EXPECT_TRUE(Utility::UnzipToFolder("C:\\\xD6\xD0\xCE\xC4\\\xB0\xFC.zip", "C:\\\xC4\xBF\xB1\xEA", nullptr));
  EXPECT_EQ(hostfs::Get("drives/C/目标/文/件.txt"), "gbk");
}

}  // namespace
