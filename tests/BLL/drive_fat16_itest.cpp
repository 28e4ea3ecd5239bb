// The UD area's raw FAT16 read back by fsck.fat and mtools, and the area's header and records.
#include "drive/fat16.h"
#include "drive/udarea.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "debug_lines.h"
#include "disk_support.h"
#include "manual_clock.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "sizes.h"

using namespace disktest;

namespace {

using qx::test::FastClock;
using qx::test::kMiB;
constexpr uint64_t kFs = 1 * kMiB;  // where the tests put the file system on their disk

// The file system cut out of the image, as its own file.
std::string Extract(uint32_t n, uint64_t offset, uint64_t size, const std::string& folder) {
  const std::string path = folder + "/fs.img";
  auto bytes = ImageBytes(n, offset, size);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// What fsck.fat -n found besides its banner, its summary and the label: a non-ASCII label in the
// boot sector and no label entry in the root are what the UD area is made with.
std::string Findings(const std::string& image) {
  auto r = qx::test::RunProgram("/usr/sbin/fsck.fat", {"-n", image});
  std::string out, line;
  std::istringstream lines(r.out + r.err);
  while (std::getline(lines, line))
    if (!line.empty() && line.rfind("fsck.fat ", 0) != 0 && line.find("abel") == std::string::npos &&
        line.find("Leaving filesystem unchanged") == std::string::npos && line.find(" clusters") == std::string::npos)
      out += line + "\n";
  return out;
}

void WriteHostFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Dword(const std::vector<uint8_t>& b, size_t at) {
  return Word(b, at) | static_cast<uint32_t>(Word(b, at + 2)) << 16;
}

// A FAT16 area built byte by byte: 512-byte sectors and clusters, one FAT, a one-sector root
// holding a chain of `depth` folders named D, each inside the one before, with an empty file F in
// the deepest. Its paths run to 2 x depth + 1 characters.
std::string DeepArea(uint32_t depth) {
  const uint32_t fatSectors = (2 * (depth + 2) + 511) / 512, total = 1 + fatSectors + 1 + depth;
  std::string a(static_cast<size_t>(total) * 512, '\0');
  auto put16 = [&](size_t at, uint32_t v) {
    a[at] = static_cast<char>(v);
    a[at + 1] = static_cast<char>(v >> 8);
  };
  auto entry = [&](size_t at, const char* name, uint8_t attr, uint32_t cluster) {
    std::memcpy(&a[at], (std::string(name) + std::string(11, ' ')).data(), 11);
    a[at + 11] = static_cast<char>(attr);
    put16(at + 26, cluster);
  };
  std::memcpy(&a[3], "MSDOS5.0", 8);
  put16(11, 512);
  a[13] = 1, a[16] = 1, a[21] = static_cast<char>(0xF8);
  put16(14, 1);
  put16(17, 16);
  put16(19, total);
  put16(22, fatSectors);
  put16(510, 0xAA55);
  const size_t fat = 512, root = fat + fatSectors * 512ull, data = root + 512;
  put16(fat, 0xFFF8);
  for (uint32_t c = 1; c < depth + 2; ++c) put16(fat + 2 * c, 0xFFFF);
  entry(root, "D", 0x10, 2);
  for (uint32_t c = 2; c < depth + 2; ++c) {
    const size_t at = data + (c - 2) * 512ull;
    entry(at, ".", 0x10, c);
    entry(at + 32, "..", 0x10, c == 2 ? 0 : c - 1);
    if (c + 1 < depth + 2)
      entry(at + 64, "D", 0x10, c + 1);
    else
      entry(at + 64, "F", 0x20, 0);
  }
  return a;
}

// Runs `body` on a thread with a stack of `bytes`, as small as a Windows main thread's.
void RunOnStackOf(size_t bytes, std::function<void()> body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

TEST(CreateFAT16InRawDisk, GeometryFollowsTheSizeAndWarnsOutsideFat16) {
  struct Case {
    const char* what;
    uint64_t size;
    uint32_t sector;
    uint32_t total16, total32, fatSize, clusters;
    const char* warning;
  } cases[] = {
      {"the UD area's", 209702912, 512, 0, 409576, 200, 51142, nullptr},
      {"16 MiB", 16 * kMiB, 512, 32768, 0, 16, 4087, nullptr},
      {"8 MiB", 8 * kMiB, 512, 16384, 0, 8, 2041, "should use FAT12 instead"},
      {"300 MiB", 300 * kMiB, 512, 0, 614400, 300, 76720, "should use FAT32 instead"},
      {"4,096-byte sectors", 209702912, 4096, 51197, 0, 25, 51142, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    const uint32_t n = AddDisk(kFs + c.size + kMiB, c.sector, true, "usb");
    HANDLE h = Open(DrivePath(n));
    qx::test::DebugLines log;
    ASSERT_TRUE(CreateFAT16InRawDisk(h, kFs, c.size, c.sector, L"DATA"));
    CloseHandle(h);
    auto boot = ImageBytes(n, kFs, 512);
    EXPECT_EQ(Word(boot, 11), c.sector);
    EXPECT_EQ(boot[13], 4096 / c.sector);
    EXPECT_EQ(Word(boot, 19), c.total16);
    EXPECT_EQ(Dword(boot, 32), c.total32);
    EXPECT_EQ(Word(boot, 22), c.fatSize);
    EXPECT_EQ(Dword(boot, 28), kFs / c.sector) << "hidden sectors";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&boot[43]), 11), "DATA       ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&boot[54]), 8), "FAT16   ");
    EXPECT_TRUE(log.Has("    Cluster count: " + std::to_string(c.clusters)));
    EXPECT_EQ(log.Has("WARNING"), c.warning != nullptr);
    EXPECT_TRUE(!c.warning || log.Has(c.warning));
    EXPECT_TRUE(c.sector != 512 || c.size != 209702912 || log.Has("    Data area: " + std::to_string(kFs + 221696)));
  }
}

TEST(CopyDirectoryToFAT16, ATreeCopiedPassesFsckAndReadsBackThroughMtools) {
  for (uint32_t sector : {512u, 4096u}) {
    SCOPED_TRACE(sector);
    qx::test::TempMachine machine;
    const uint64_t size = 16 * kMiB;
    const uint32_t n = AddDisk(kFs + size + kMiB, sector, true, "usb");
    const std::string pe = machine.Path("drives/C/pe");
    std::filesystem::create_directories(pe + "/boot/deep");
    std::filesystem::create_directories(pe + "/empty dir");
    WriteHostFile(pe + "/readme.txt", "hello\n");
    WriteHostFile(pe + "/a.b.c", std::string(5000, 'x'));
    WriteHostFile(pe + "/.profile", "export A=1\n");
    WriteHostFile(pe + "/Notes", "");
    WriteHostFile(pe + "/boot/a.bin", std::string(4096 * 3 + 1, 'b'));
    WriteHostFile(pe + "/boot/deep/z.txt", "zz");
    WriteHostFile(pe + "/文件.txt", "936");
    WriteHostFile(pe + "/longname1.txt", "first");
    WriteHostFile(pe + "/longname2.txt", "second");
    HANDLE h = Open(DrivePath(n));
    ASSERT_TRUE(CreateFAT16InRawDisk(h, kFs, size, sector, L"青岫PE"));
    int lastPercent = -1;
    qx::test::DebugLines log;
    EXPECT_TRUE(CopyDirectoryToFAT16(h, kFs, sector, L"C:\\pe", [&](int p) {
      EXPECT_GT(p, lastPercent);
      lastPercent = p;
      return true;
    }));
    EXPECT_EQ(lastPercent, 100);
    Fat16FileList files;
    ASSERT_TRUE(ListFAT16Files(h, kFs, sector, &files));
    CloseHandle(h);
    EXPECT_NE(std::find(files.begin(), files.end(), std::make_pair(std::wstring(L"README.TXT"), 6u)), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), std::make_pair(std::wstring(L"BOOT\\DEEP\\Z.TXT"), 2u)),
              files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), std::make_pair(std::wstring(L"NOTES"), 0u)), files.end());
    // Two names that shorten alike: the later one takes a numeric tail.
    EXPECT_NE(std::find(files.begin(), files.end(), std::make_pair(std::wstring(L"LONGNAME.TXT"), 5u)), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), std::make_pair(std::wstring(L"LONGNA~1.TXT"), 6u)), files.end());

    const std::string image = Extract(n, kFs, size, machine.Root());
    EXPECT_EQ(Findings(image), "");
    auto dir = qx::test::RunProgram("/usr/bin/mdir", {"-/", "-i", image, "::"});
    EXPECT_EQ(dir.exitCode, 0) << dir.err;
    for (const char* name : {"README", "BOOT", "DEEP", "A_B", "_PROFILE", "NOTES", "Z"})
      EXPECT_NE(dir.out.find(name), std::string::npos) << name << "\n" << dir.out;
    const std::pair<const char*, std::string> contents[] = {{"::/README.TXT", "hello\n"},
                                                            {"::/A_B.C", std::string(5000, 'x')},
                                                            {"::/BOOT/A.BIN", std::string(4096 * 3 + 1, 'b')},
                                                            {"::/BOOT/DEEP/Z.TXT", "zz"},
                                                            {"::/NOTES", ""},
                                                            {"::/LONGNAME.TXT", "first"},
                                                            {"::/LONGNA~1.TXT", "second"}};
    for (const auto& [path, text] : contents) {
      auto type = qx::test::RunProgram("/usr/bin/mtype", {"-i", image, path});
      EXPECT_EQ(type.exitCode, 0) << path << type.err;
      EXPECT_EQ(type.out, text) << path;
    }
  }
}

TEST(CopyDirectoryToFAT16, FailuresLeaveNoEntryOverMissingData) {
  qx::test::TempMachine machine(FastClock());
  const uint64_t size = 16 * kMiB;
  const uint32_t n = AddDisk(kFs + size + kMiB, 512, true, "usb");
  const std::string pe = machine.Path("drives/C/pe");
  std::filesystem::create_directories(pe);
  WriteHostFile(pe + "/a.txt", std::string(10000, 'a'));
  WriteHostFile(pe + "/b.txt", "b");
  HANDLE h = Open(DrivePath(n));
  ASSERT_TRUE(CreateFAT16InRawDisk(h, kFs, size, 512, L"DATA"));
  // The first data cluster lies right after the root directory: 1 + 2 x 16 + 32 sectors in.
  const uint64_t firstCluster = kFs / 512 + 1 + 2 * 16 + 32;
  CloseHandle(h);
  // A handle takes the disk's fault rules when it opens.
  qx::faults::Add({{"disk", n}, {"write_error", firstCluster + 8}, {"times", 4}});
  h = Open(DrivePath(n));
  EXPECT_FALSE(CopyDirectoryToFAT16(h, kFs, 512, L"C:\\pe", {}));
  Fat16FileList files;
  ASSERT_TRUE(ListFAT16Files(h, kFs, 512, &files));
  CloseHandle(h);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, L"B.TXT");
  EXPECT_EQ(Findings(Extract(n, kFs, size, machine.Root())), "");
}

TEST(CopyDirectoryToFAT16, AStoppedCopyWritesNeitherFatNorRootAndAFullDiskFails) {
  qx::test::TempMachine machine;
  const uint64_t size = 16 * kMiB;
  const uint32_t n = AddDisk(kFs + size + kMiB, 512, true, "usb");
  const std::string pe = machine.Path("drives/C/pe");
  std::filesystem::create_directories(pe);
  for (int i = 0; i < 4; ++i) WriteHostFile(pe + "/f" + std::to_string(i), "x");
  HANDLE h = Open(DrivePath(n));
  ASSERT_TRUE(CreateFAT16InRawDisk(h, kFs, size, 512, L"DATA"));
  int calls = 0;
  EXPECT_FALSE(CopyDirectoryToFAT16(h, kFs, 512, L"C:\\pe", [&](int) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  Fat16FileList files;
  ASSERT_TRUE(ListFAT16Files(h, kFs, 512, &files));
  EXPECT_TRUE(files.empty());
  // A file larger than the whole data area: no room, nothing listed, false.
  WriteHostFile(pe + "/big", std::string(17 * kMiB, 'b'));
  EXPECT_FALSE(CopyDirectoryToFAT16(h, kFs, 512, L"C:\\pe", {}));
  ASSERT_TRUE(ListFAT16Files(h, kFs, 512, &files));
  CloseHandle(h);
  EXPECT_EQ(files.size(), 4u);
}

TEST(CopyDirectoryToFAT16, NamesThatShortenAlikeTakeNumericTailsAndACopyAgainReplacesThem) {
  qx::test::TempMachine machine;
  const uint64_t size = 16 * kMiB;
  const uint32_t n = AddDisk(kFs + size + kMiB, 512, true, "usb");
  const std::string pe = machine.Path("drives/C/pe");
  std::filesystem::create_directories(pe + "/sub/directory1");
  std::filesystem::create_directories(pe + "/sub/directory2");
  WriteHostFile(pe + "/longname1.txt", "one");
  WriteHostFile(pe + "/longname2.txt", "two");
  WriteHostFile(pe + "/longname3.txt", "three");
  // Its own short name is the tail the second file took: it moves on to the next free one.
  WriteHostFile(pe + "/longna~1.txt", "tilde");
  WriteHostFile(pe + "/sub/directory1/x.txt", "x1");
  WriteHostFile(pe + "/sub/directory2/x.txt", "x2");
  const std::pair<const char*, std::string> expected[] = {
      {"::/LONGNAME.TXT", "one"},   {"::/LONGNA~1.TXT", "two"},      {"::/LONGNA~2.TXT", "three"},
      {"::/LONGNA~3.TXT", "tilde"}, {"::/SUB/DIRECTOR/X.TXT", "x1"}, {"::/SUB/DIRECT~1/X.TXT", "x2"},
  };
  HANDLE h = Open(DrivePath(n));
  ASSERT_TRUE(CreateFAT16InRawDisk(h, kFs, size, 512, L"DATA"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    qx::test::DebugLines log;
    EXPECT_TRUE(CopyDirectoryToFAT16(h, kFs, 512, L"C:\\pe", {}));
    EXPECT_TRUE(log.Has("CopyDirectoryToFAT16: Successfully copied 6 files"));
    Fat16FileList files;
    ASSERT_TRUE(ListFAT16Files(h, kFs, 512, &files));
    EXPECT_EQ(files.size(), 6u);
    const std::string image = ImagePath(n) + "@@" + std::to_string(kFs);
    auto dir = qx::test::RunProgram("/usr/bin/mdir", {"-/", "-i", image, "::"});
    EXPECT_EQ(dir.exitCode, 0) << dir.err;
    for (const auto& [path, text] : expected) {
      auto back = qx::test::RunProgram("/usr/bin/mcopy", {"-n", "-i", image, path, "-"});
      EXPECT_EQ(back.exitCode, 0) << path << back.err << dir.out;
      EXPECT_EQ(back.out, text) << path;
    }
  }
  CloseHandle(h);
  EXPECT_EQ(Findings(Extract(n, kFs, size, machine.Root())), "");
}

// 1 MiB holds 251 clusters of 4 KiB and a 252nd would run past its end: a file of 252 clusters
// does not fit, and the bytes after the file system stay as they were.
TEST(CopyDirectoryToFAT16, AFileOneClusterLargerThanTheDataAreaFailsAndNothingPastItChanges) {
  qx::test::TempMachine machine;
  const uint64_t size = 1 * kMiB;
  const uint32_t n = AddDisk(kFs + size + kMiB, 512, true, "usb");
  const std::string pe = machine.Path("drives/C/pe");
  std::filesystem::create_directories(pe);
  WriteHostFile(pe + "/big", std::string(252 * 4096, 'b'));
  const std::string after(64 * 1024, '\x5A');
  PutAt(n, kFs + size, after);
  HANDLE h = Open(DrivePath(n));
  qx::test::DebugLines log;
  ASSERT_TRUE(CreateFAT16InRawDisk(h, kFs, size, 512, L"DATA"));
  ASSERT_TRUE(log.Has("    Cluster count: 251"));
  EXPECT_FALSE(CopyDirectoryToFAT16(h, kFs, 512, L"C:\\pe", {}));
  EXPECT_TRUE(log.Has("CopyDirectoryToFAT16: Not enough free clusters"));
  EXPECT_TRUE(log.Has("CopyDirectoryToFAT16: Copied 0 of 1 files"));
  EXPECT_FALSE(log.Has("Successfully copied"));
  Fat16FileList files;
  ASSERT_TRUE(ListFAT16Files(h, kFs, 512, &files));
  CloseHandle(h);
  EXPECT_TRUE(files.empty());
  const auto past = ImageBytes(n, kFs + size, after.size());
  EXPECT_TRUE(std::equal(past.begin(), past.end(), after.begin(), after.end(),
                         [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
}

// Folders nested past Windows' path limit are a damaged area: the listing stops there, on a
// stack as small as a Windows main thread's.
TEST(ListFAT16Files, FoldersNestedPastThePathLimitAreReportedOnASmallStack) {
  struct Case {
    const char* what;
    uint32_t depth;
    bool listed;
  } cases[] = {
      {"a file path of 32,767 characters", 16383, true},
      {"a file path of 32,769 characters", 16384, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    const std::string area = DeepArea(c.depth);
    const uint32_t n = AddDisk(kFs + area.size() + kMiB, 512, true, "usb");
    PutAt(n, kFs, area);
    HANDLE h = Open(DrivePath(n), GENERIC_READ);
    qx::test::DebugLines log;
    bool ok = !c.listed;
    Fat16FileList files;
    RunOnStackOf(1 * kMiB, [&] { ok = ListFAT16Files(h, kFs, 512, &files); });
    CloseHandle(h);
    EXPECT_EQ(ok, c.listed);
    EXPECT_EQ(log.Has("the area is damaged"), !c.listed);
    if (c.listed) {
      ASSERT_EQ(files.size(), 1u);
      std::wstring path;
      for (uint32_t i = 0; i < c.depth; ++i) path += L"D\\";
      EXPECT_EQ(files[0].first, path + L"F");
      EXPECT_EQ(files[0].first.size(), 32767u);
    } else {
      EXPECT_TRUE(files.empty());
    }
  }
}

TEST(Fat16Names, ShortNamesAndTheirText) {
  qx::test::TempMachine machine;
  struct Case {
    const wchar_t* host;
    const char* shortName;
    const wchar_t* text;
  } cases[] = {
      {L"readme.txt", "README  TXT", L"README.TXT"},
      {L"a.b.c", "A_B     C  ", L"A_B.C"},
      {L".profile", "_PROFILEPRO", L"_PROFILE.PRO"},
      {L"Notes", "NOTES      ", L"NOTES"},
      {L"a*b?.t|t", "A_B_    T_T", L"A_B_.T_T"},
      {L"文.txt", "__      TXT", L"__.TXT"},
      {L"verylongname.text", "VERYLONGTEX", L"VERYLONG.TEX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::utf8::Encode(c.host));
    uint8_t name[11];
    MakeFat16ShortName(c.host, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name), 11), c.shortName);
    EXPECT_EQ(Fat16NameToText(name), c.text);
  }
}

TEST(FindFreeFat16Cluster, SearchesBelowTheCountWithoutWrapping) {
  std::vector<uint16_t> fat(70000, 1);
  fat[69000] = 0;
  EXPECT_EQ(FindFreeFat16Cluster(fat, 2, 70000), 69000u);
  EXPECT_EQ(FindFreeFat16Cluster(fat, 2, 65000), 0xFFFFu);
  fat[3] = 0;
  EXPECT_EQ(FindFreeFat16Cluster(fat, 2, 70000), 3u);
  EXPECT_EQ(FindFreeFat16Cluster(fat, 4, 70000), 69000u);
}
