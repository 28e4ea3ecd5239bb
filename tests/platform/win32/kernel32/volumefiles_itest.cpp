// The file calls on FAT and NTFS volumes inside disk images, checked from outside by fsck.fat and
// mtools, ntfsfix and ntfscat.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <share.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <windows.h>
#include <shellapi.h>
#include <winioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_support.h"
#include "file_holder.h"
#include "qx/disks.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "sizes.h"
#include "untouched.h"

namespace {

using qx::test::kMiB;
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"};

struct Format {
  const char* what;
  uint64_t mib;
  std::vector<std::string> mkfs;
  bool ntfs = false;
};

const Format kFormats[] = {
    {"FAT16", 40, {"-F", "16"}},
    {"FAT32, 512-byte sectors", 40, {"-F", "32", "-s", "1"}},
    {"FAT32, 4,096-byte sectors", 300, {"-F", "32", "-S", "4096", "-s", "1"}},
};

const Format kNtfs = {"NTFS", 40, {"-q", "-Q", "-F", "-s", "512", "-p", "2048", "-H", "64", "-S", "32"}, true};

// A removable disk with one partition at 1 MiB formatted by mkfs.fat and lettered E.
struct Stick {
  uint32_t disk = 0;
  std::string volume;  // a copy of the file system, for fsck.fat and mtools
  std::string guid;
  explicit Stick(const Format& f) {
    disk = disktest::AddDisk((f.mib + 2) * kMiB, 512, true, "usb");
    auto table = qx::test::RunProgram(
        "/usr/sbin/sfdisk", {"-q", disktest::ImagePath(disk)}, {},
        "start=2048, size=" + std::to_string(f.mib * 2048) + (f.ntfs ? ", type=7\n" : ", type=c\n"));
    EXPECT_EQ(table.exitCode, 0) << table.err;
    volume = qx::machine::Root() + "/v.img";
    ntfs = f.ntfs;
    std::vector<std::string> args = f.mkfs;
    if (ntfs) {
      EXPECT_EQ(qx::test::RunProgram("/usr/bin/truncate", {"-s", std::to_string(f.mib) + "M", volume}).exitCode, 0);
      args.push_back(volume);
    } else {
      args.insert(args.end(), {"-C", volume, std::to_string(f.mib * 1024)});
    }
    auto made = qx::test::RunProgram(ntfs ? "/usr/sbin/mkntfs" : "/usr/sbin/mkfs.fat", args);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    CopyVolume(true);
    std::string error;
    EXPECT_TRUE(qx::disks::Rescan(qx::machine::Root(), disk, &error)) << error;
    EXPECT_TRUE(qx::disks::SetLetter(qx::machine::Root(), disk, 1, 'E', &error)) << error;
    guid = disktest::Disks().Find(disk)->volumes.at(0).guid;
  }
  // Copies the file system into the disk image, or back out of it.
  void CopyVolume(bool in) const {
    std::string image = disktest::ImagePath(disk);
    auto r = in ? qx::test::RunProgram("/usr/bin/dd", {"if=" + volume, "of=" + image, "bs=1M", "seek=1",
                                                       "conv=notrunc,sparse", "status=none"})
                : qx::test::RunProgram("/usr/bin/dd", {"if=" + image, "of=" + volume, "bs=1M", "skip=1",
                                                       "count=" + std::to_string(Size() / kMiB), "status=none"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  uint64_t Size() const { return disktest::Disks().Find(disk)->volumes.at(0).length; }
  std::string Fsck() const {
    CopyVolume(false);
    auto r = ntfs ? qx::test::RunProgram("/usr/bin/ntfsfix", {"-n", volume})
                  : qx::test::RunProgram("/usr/sbin/fsck.fat", {"-n", volume});
    return r.exitCode == 0 ? "" : r.out + r.err;
  }
  // The file's bytes as mtools or ntfscat read them.
  std::string Mtype(const std::string& file) const {
    CopyVolume(false);
    if (ntfs) return qx::test::RunProgram("/usr/bin/ntfscat", {volume, file}, kMtoolsEnv).out;
    return qx::test::RunProgram("/usr/bin/mtype", {"-i", volume, "::" + file}, kMtoolsEnv).out;
  }
  bool ntfs = false;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 509);
  return s;
}

bool WriteWhole(const std::wstring& path, const std::string& data, DWORD disposition = CREATE_ALWAYS) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
  DWORD error = GetLastError();
  CloseHandle(h);
  SetLastError(error);
  return ok && put == data.size();
}

std::string ReadWhole(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
  std::string out;
  char buffer[40000];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(h);
  return out;
}

std::vector<std::wstring> Names(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do names.push_back(fd.cFileName);
  while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

TEST(VolumeFiles, FileCallsOnAStickGiveWindowsResultsAndLeaveAFileSystemItsCheckerAccepts) {
  for (const Format& f : {kFormats[0], kFormats[1], kFormats[2], kNtfs}) {
    SCOPED_TRACE(f.what);
    qx::test::TempMachine machine;
    Stick stick(f);
    const std::string data = Pattern(300000), small = "boot data";
    ASSERT_TRUE(WriteWhole(L"C:\\r.bin", data));
    struct Case {
      const char* what;
      BOOL result;
      DWORD error;  // the last error after a failure
      BOOL expected;
      DWORD expectedError;
    };
    auto call = [](BOOL r) { return std::pair<BOOL, DWORD>(r, r ? 0 : GetLastError()); };
    std::vector<Case> cases;
    auto add = [&](const char* what, std::pair<BOOL, DWORD> got, BOOL expected, DWORD expectedError = 0) {
      cases.push_back({what, got.first, got.second, expected, expectedError});
    };
    add("a folder", call(CreateDirectoryW(L"E:\\boot", nullptr)), TRUE);
    add("the same folder again", call(CreateDirectoryW(L"e:\\BOOT", nullptr)), FALSE, ERROR_ALREADY_EXISTS);
    add("a folder under a missing one", call(CreateDirectoryW(L"E:\\none\\x", nullptr)), FALSE, ERROR_PATH_NOT_FOUND);
    add("a Chinese folder", call(CreateDirectoryW(L"E:\\数据", nullptr)), TRUE);
    add("a new file", call(WriteWhole(L"E:\\boot\\boot.sdi", small, CREATE_NEW)), TRUE);
    add("a new file that exists", call(WriteWhole(L"E:\\boot\\BOOT.SDI", small, CREATE_NEW)), FALSE, ERROR_FILE_EXISTS);
    add("a bad name", call(WriteWhole(L"E:\\boot\\a|b", small)), FALSE, ERROR_INVALID_NAME);
    add("a copy in", call(CopyFileW(L"C:\\r.bin", L"E:\\数据\\r.bin", TRUE)), TRUE);
    add("a copy onto a file", call(CopyFileW(L"C:\\r.bin", L"E:\\数据\\r.bin", TRUE)), FALSE, ERROR_FILE_EXISTS);
    add("a copy out", call(CopyFileW(L"E:\\数据\\r.bin", L"C:\\back.bin", FALSE)), TRUE);
    add("a rename", call(MoveFileExW(L"E:\\boot\\boot.sdi", L"E:\\boot\\A long boot name.sdi", 0)), TRUE);
    add("a move onto a file", call(MoveFileExW(L"E:\\数据\\r.bin", L"E:\\boot\\a LONG boot name.sdi", 0)), FALSE,
        ERROR_ALREADY_EXISTS);
    add("a move to another drive without copy", call(MoveFileExW(L"E:\\数据\\r.bin", L"C:\\moved.bin", 0)), FALSE,
        ERROR_NOT_SAME_DEVICE);
    add("a folder to another drive, copy allowed", call(MoveFileExW(L"E:\\数据", L"C:\\moved", MOVEFILE_COPY_ALLOWED)),
        FALSE, ERROR_NOT_SAME_DEVICE);
    add("removing a full folder", call(RemoveDirectoryW(L"E:\\boot")), FALSE, ERROR_DIR_NOT_EMPTY);
    add("a scratch file", call(WriteWhole(L"E:\\scratch.txt", small)), TRUE);
    add("deleting it", call(DeleteFileW(L"E:\\scratch.txt")), TRUE);
    add("deleting it again", call(DeleteFileW(L"E:\\scratch.txt")), FALSE, ERROR_FILE_NOT_FOUND);
    add("deleting a folder", call(DeleteFileW(L"E:\\boot")), FALSE, ERROR_ACCESS_DENIED);
    add("a scratch folder", call(CreateDirectoryW(L"E:\\empty", nullptr)), TRUE);
    add("removing it", call(RemoveDirectoryW(L"E:\\empty")), TRUE);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.result, c.expected);
      EXPECT_EQ(c.error, c.expectedError);
    }
    EXPECT_EQ(ReadWhole(L"E:\\数据\\r.bin"), data);
    EXPECT_EQ(ReadWhole(L"C:\\back.bin"), data);
    EXPECT_EQ(ReadWhole(L"\\\\?\\Volume" + qx::utf8::Decode(stick.guid) + L"\\boot\\A LONG BOOT NAME.SDI"), small);
    EXPECT_EQ(GetFileAttributesW(L"E:\\boot"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // An NTFS root is hidden and a system folder, as on Windows.
    EXPECT_EQ(GetFileAttributesW(L"E:\\"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY) |
                                               (f.ntfs ? FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM : 0));
    SetLastError(qx::test::kUntouched);
    EXPECT_EQ(GetFileAttributesW(L"E:\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    WIN32_FILE_ATTRIBUTE_DATA info{};
    ASSERT_TRUE(GetFileAttributesExW(L"E:\\数据\\r.bin", GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeLow, data.size());
    EXPECT_EQ(info.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_NE(info.ftLastWriteTime.dwHighDateTime, 0u);
    EXPECT_EQ(Names(L"E:\\boot\\*"), (std::vector<std::wstring>{L".", L"..", L"A long boot name.sdi"}));
    EXPECT_EQ(Names(L"E:\\*"), (std::vector<std::wstring>{L"boot", L"数据"}));
    EXPECT_EQ(Names(L"E:\\*.sdi"), std::vector<std::wstring>{});
    // Seeking and the size through a handle.
    HANDLE h = CreateFileW(L"E:\\数据\\r.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{}, to{}, at{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(static_cast<size_t>(size.QuadPart), data.size());
    to.QuadPart = -10;
    ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_END));
    char tail[16];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, tail, sizeof tail, &got, nullptr));
    EXPECT_EQ(std::string(tail, got), data.substr(data.size() - 10));
    CloseHandle(h);
    ULARGE_INTEGER caller{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"E:\\", &caller, &total, &free));
    EXPECT_GT(total.QuadPart, (f.mib - 2) * kMiB);
    EXPECT_LT(free.QuadPart, total.QuadPart - data.size());
    EXPECT_EQ(stick.Mtype("/数据/r.bin"), data);
    EXPECT_EQ(stick.Mtype("/boot/A long boot name.sdi"), small);
    EXPECT_EQ(stick.Fsck(), "");
  }
}

// A copy is refused before it starts; a write through a handle before it changes anything.
TEST(VolumeFiles, WhatDoesNotFitFailsWithDiskFullAndLeavesNothingHalfWritten) {
  for (const Format& f : {Format{"FAT16", 16, {"-F", "16"}}, kNtfs}) {
    SCOPED_TRACE(f.what);
    qx::test::TempMachine machine;
    Stick stick(f);
    const std::string big((f.mib + 1) * kMiB, 'b');
    ASSERT_TRUE(WriteWhole(L"C:\\big.bin", big));
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(CopyFileW(L"C:\\big.bin", L"E:\\big.bin", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(GetFileAttributesW(L"E:\\big.bin"), INVALID_FILE_ATTRIBUTES);
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(WriteWhole(L"E:\\written.bin", big));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    WIN32_FILE_ATTRIBUTE_DATA info{};
    ASSERT_TRUE(GetFileAttributesExW(L"E:\\written.bin", GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeLow, 0u) << "the write changed nothing";
    ULARGE_INTEGER caller{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"E:\\", &caller, &total, &free));
    EXPECT_GT(free.QuadPart, (f.mib - 4) * kMiB) << "no clusters kept by the failed write";
    EXPECT_EQ(stick.Fsck(), "");
  }
}

TEST(VolumeFiles, AVolumeWithoutAFatFileSystemIsNotRecognized) {
  qx::test::TempMachine machine;
  uint32_t disk = disktest::AddDisk(16 * kMiB, 512, true, "usb");
  auto table = qx::test::RunProgram("/usr/sbin/sfdisk", {"-q", disktest::ImagePath(disk)}, {}, "start=2048, type=c\n");
  ASSERT_EQ(table.exitCode, 0) << table.err;
  std::string error;
  ASSERT_TRUE(qx::disks::Rescan(qx::machine::Root(), disk, &error)) << error;
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), disk, 1, 'F', &error)) << error;
  SetLastError(qx::test::kUntouched);
  EXPECT_EQ(GetFileAttributesW(L"F:\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNRECOGNIZED_VOLUME));
}

// A stick once formatted for Linux keeps btrfs's superblock at 64 KiB; Windows knows no btrfs and
// reads the FAT written over it.
TEST(VolumeFiles, AnotherSystemsSuperblockLeftInAFatVolumeDoesNotHideIt) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[0]);
  disktest::PutAt(stick.disk, kMiB + 65536 + 64, "_BHRfS_M");
  wchar_t label[64] = {}, fs[16] = {};
  ASSERT_TRUE(GetVolumeInformationW(L"E:\\", label, 64, nullptr, nullptr, nullptr, fs, 16)) << GetLastError();
  EXPECT_EQ(std::wstring(fs), L"FAT");
}

// Names, bytes and renames on NTFS, against ntfs-3g's own tools on the same image.
TEST(VolumeFiles, NtfsFilesRoundTripWithNtfsToolsWhateverTheCaseOfTheirNames) {
  qx::test::TempMachine machine;
  Stick stick(kNtfs);
  const std::string data = Pattern(1500000);
  ASSERT_TRUE(CreateDirectoryW(L"E:\\数据", nullptr));
  ASSERT_TRUE(WriteWhole(L"E:\\数据\\一个很长的中文文件名 with a long English tail.bin", data));
  EXPECT_EQ(stick.Mtype("/数据/一个很长的中文文件名 with a long English tail.bin"), data);
  auto listed = qx::test::RunProgram("/usr/bin/ntfsls", {"-f", "-p", "/数据", stick.volume}, kMtoolsEnv);
  EXPECT_NE(listed.out.find("一个很长的中文文件名 with a long English tail.bin"), std::string::npos) << listed.out;

  // ntfscp writes behind the layer's back; the next call reads it.
  const std::string host = machine.Root() + "/theirs.bin", theirs = Pattern(70000).substr(3);
  std::ofstream(host, std::ios::binary) << theirs;
  auto put = qx::test::RunProgram("/usr/sbin/ntfscp", {"-f", stick.volume, host, "/数据/他们的文件.bin"}, kMtoolsEnv);
  ASSERT_EQ(put.exitCode, 0) << put.err;
  stick.CopyVolume(true);
  EXPECT_EQ(ReadWhole(L"E:\\数据\\他们的文件.BIN"), theirs);

  // Lookups ignore case; a rename may change the case alone.
  EXPECT_EQ(ReadWhole(L"e:\\数据\\一个很长的中文文件名 WITH A LONG ENGLISH TAIL.BIN"), data);
  ASSERT_TRUE(MoveFileExW(L"E:\\数据\\他们的文件.bin", L"E:\\数据\\他们的文件.BIN", 0)) << GetLastError();
  ASSERT_TRUE(MoveFileExW(L"E:\\数据", L"E:\\Data", 0)) << GetLastError();
  EXPECT_EQ(Names(L"E:\\*"), std::vector<std::wstring>{L"Data"});
  EXPECT_EQ(Names(L"E:\\Data\\*.BIN"),
            (std::vector<std::wstring>{L"一个很长的中文文件名 with a long English tail.bin", L"他们的文件.BIN"}));
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(MoveFileExW(L"E:\\Data", L"E:\\Data\\inside", 0)) << "a folder into itself";
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(RemoveDirectoryW(L"E:\\Data"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_EQ(stick.Mtype("/Data/他们的文件.BIN"), theirs);
  EXPECT_EQ(stick.Fsck(), "");
}

// The long name and 8.3 alias of each entry a search finds.
std::vector<std::pair<std::wstring, std::wstring>> Aliases(const std::wstring& pattern) {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do out.emplace_back(fd.cFileName, fd.cAlternateFileName);
  while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

TEST(VolumeFiles, NewNtfsNamesGetTheShortNamesWindowsGivesThem) {
  qx::test::TempMachine machine;
  Stick stick(kNtfs);
  for (const wchar_t* name :
       {L"Long file name.text", L"Long file name 2.text", L"Long file name 3.text", L"Long file name 4.text",
        L"Long file name 5.text", L"readme.txt", L"a.b.c", L".profile", L"数据.bin"})
    ASSERT_TRUE(WriteWhole(std::wstring(L"E:\\") + name, "x")) << qx::utf8::Encode(name);
  ASSERT_TRUE(CreateDirectoryW(L"E:\\Program Files", nullptr));
  using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;
  // A name that is 8.3 in any case keeps one name; the others get an alias with the first free tail,
  // from the fifth on (and for a basis of two characters) with a hash of the long name.
  EXPECT_EQ(Aliases(L"E:\\*"), (Pairs{{L".profile", L"PROFIL~1"},
                                      {L"a.b.c", L"AB6162~1.C"},
                                      {L"Long file name 2.text", L"LONGFI~2.TEX"},
                                      {L"Long file name 3.text", L"LONGFI~3.TEX"},
                                      {L"Long file name 4.text", L"LONGFI~4.TEX"},
                                      {L"Long file name 5.text", L"LO0D21~1.TEX"},
                                      {L"Long file name.text", L"LONGFI~1.TEX"},
                                      {L"Program Files", L"PROGRA~1"},
                                      {L"readme.txt", L""},
                                      {L"数据.bin", L"__4BE6~1.BIN"}}));
  EXPECT_EQ(ReadWhole(L"E:\\LONGFI~2.TEX"), "x") << "opened by its alias";
  auto listed = qx::test::RunProgram("/usr/bin/ntfsls", {"-f", "-x", (stick.CopyVolume(false), stick.volume)});
  EXPECT_NE(listed.out.find("LONGFI~1.TEX"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("PROGRA~1"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("LO0D21~1.TEX"), std::string::npos) << listed.out;

  // A renamed entry's alias follows its new name; the old alias is free again.
  ASSERT_TRUE(MoveFileExW(L"E:\\Long file name.text", L"E:\\Other long name.txt", 0)) << GetLastError();
  EXPECT_EQ(Aliases(L"E:\\Other*"), (Pairs{{L"Other long name.txt", L"OTHERL~1.TXT"}}));
  SetLastError(qx::test::kUntouched);
  EXPECT_EQ(GetFileAttributesW(L"E:\\LONGFI~1.TEX"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(WriteWhole(L"E:\\Long file name 6.text", "y"));
  EXPECT_EQ(Aliases(L"E:\\Long file name 6.text"), (Pairs{{L"Long file name 6.text", L"LONGFI~1.TEX"}}));
  EXPECT_EQ(stick.Fsck(), "");
}

// A boot sector that claims NTFS over bytes that hold none: the call fails, the image unchanged.
TEST(VolumeFiles, ADamagedNtfsVolumeFailsEachCallAndIsNotWritten) {
  qx::test::TempMachine machine;
  Stick stick(kNtfs);
  ASSERT_TRUE(WriteWhole(L"E:\\a.txt", "a"));
  // The file record table's first records are overwritten where the boot sector says they are.
  stick.CopyVolume(false);
  {
    std::fstream v(stick.volume, std::ios::in | std::ios::out | std::ios::binary);
    char boot[512];
    v.read(boot, sizeof boot);
    uint64_t mftCluster = 0;
    std::memcpy(&mftCluster, boot + 0x30, sizeof mftCluster);
    uint64_t clusterBytes = static_cast<uint64_t>(static_cast<uint8_t>(boot[0x0D])) * 512;
    v.seekp(static_cast<std::streamoff>(mftCluster * clusterBytes));
    std::string junk(8192, '\x5a');
    v.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  stick.CopyVolume(true);
  const std::string before = qx::test::RunProgram("/usr/bin/md5sum", {disktest::ImagePath(stick.disk)}).out;
  for (auto call :
       {+[] { return GetFileAttributesW(L"E:\\a.txt") != INVALID_FILE_ATTRIBUTES; },
        +[] { return WriteWhole(L"E:\\b.txt", "b"); }, +[] { return CreateDirectoryW(L"E:\\d", nullptr) != FALSE; }}) {
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_CORRUPT));
  }
  EXPECT_EQ(qx::test::RunProgram("/usr/bin/md5sum", {disktest::ImagePath(stick.disk)}).out, before);
}

// The boot sector's claims against the partition and what Windows takes: up to the whole partition
// is a volume, one sector more is no NTFS, and neither is a count whose bytes pass 2^64, nor file
// records of 2 GiB (a library that took them would allocate one).
TEST(VolumeFiles, AnNtfsBootSectorClaimingMoreThanItsPartitionHoldsIsNotRecognizedOrWritten) {
  qx::test::TempMachine machine;
  Stick stick(kNtfs);
  const uint64_t partitionSectors = stick.Size() / 512;
  auto le = [](uint64_t v, int n) {
    std::string bytes(n, '\0');
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
    return bytes;
  };
  const struct {
    const char* what;
    uint64_t sectors;
    uint8_t recordClusters;  // 0xF6: 2^10 bytes, as mkntfs writes it
    bool taken;
  } cases[] = {
      {"the whole partition", partitionSectors, 0xF6, true},
      {"a sector more", partitionSectors + 1, 0xF6, false},
      {"past 2^64 bytes", 0x3809'0000'0000'0001, 0xF6, false},
      {"records of 2 GiB", partitionSectors, 0xE1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    disktest::PutAt(stick.disk, kMiB + 0x28, le(c.sectors, 8));
    disktest::PutAt(stick.disk, kMiB + 0x40, le(c.recordClusters, 1));
    const std::string before = qx::test::RunProgram("/usr/bin/md5sum", {disktest::ImagePath(stick.disk)}).out;
    ULARGE_INTEGER caller, total, free;
    SetLastError(qx::test::kUntouched);
    const bool spaced = GetDiskFreeSpaceExW(L"E:\\", &caller, &total, &free);
    EXPECT_EQ(spaced, c.taken);
    if (c.taken) {
      EXPECT_LE(total.QuadPart, stick.Size());
      EXPECT_LE(free.QuadPart, total.QuadPart);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNRECOGNIZED_VOLUME));
      EXPECT_FALSE(WriteWhole(L"E:\\b.txt", "b"));
      EXPECT_EQ(qx::test::RunProgram("/usr/bin/md5sum", {disktest::ImagePath(stick.disk)}).out, before);
    }
  }
}

struct Told {
  std::vector<std::pair<DWORD, int64_t>> calls;  // reason, bytes done
  DWORD answerAt2 = PROGRESS_CONTINUE;           // the answer to the second call
};

DWORD CALLBACK RecordProgress(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER stream, LARGE_INTEGER, DWORD,
                              DWORD reason, HANDLE, HANDLE, LPVOID data) {
  auto* told = static_cast<Told*>(data);
  EXPECT_EQ(total.QuadPart, stream.QuadPart);
  told->calls.emplace_back(reason, done.QuadPart);
  return told->calls.size() == 2 ? told->answerAt2 : PROGRESS_CONTINUE;
}

TEST(VolumeFiles, CopyFileExTellsProgressAndStopsWhenAsked) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[0]);
  const std::string data = Pattern(3 * kMiB + 5);
  ASSERT_TRUE(WriteWhole(L"C:\\r.bin", data));
  const int64_t size = static_cast<int64_t>(data.size());
  for (const wchar_t* target : {L"C:\\copy.bin", L"E:\\copy.bin"}) {
    SCOPED_TRACE(qx::utf8::Encode(target));
    Told told;
    ASSERT_TRUE(CopyFileExW(L"C:\\r.bin", target, RecordProgress, &told, nullptr, COPY_FILE_NO_BUFFERING));
    EXPECT_EQ(told.calls, (std::vector<std::pair<DWORD, int64_t>>{{CALLBACK_STREAM_SWITCH, 0},
                                                                  {CALLBACK_CHUNK_FINISHED, kMiB},
                                                                  {CALLBACK_CHUNK_FINISHED, 2 * kMiB},
                                                                  {CALLBACK_CHUNK_FINISHED, 3 * kMiB},
                                                                  {CALLBACK_CHUNK_FINISHED, size}}));
    EXPECT_EQ(ReadWhole(target), data);
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(CopyFileExW(L"C:\\r.bin", target, nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    ASSERT_TRUE(DeleteFileW(target));
    for (DWORD answer : {PROGRESS_CANCEL, PROGRESS_STOP}) {
      Told stopping;
      stopping.answerAt2 = answer;
      SetLastError(qx::test::kUntouched);
      EXPECT_FALSE(CopyFileExW(L"C:\\r.bin", target, RecordProgress, &stopping, nullptr, 0));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUEST_ABORTED));
      EXPECT_EQ(GetFileAttributesW(target), INVALID_FILE_ATTRIBUTES) << "no partial target";
    }
    Told quiet;
    quiet.answerAt2 = PROGRESS_QUIET;
    ASSERT_TRUE(CopyFileExW(L"C:\\r.bin", target, RecordProgress, &quiet, nullptr, 0));
    EXPECT_EQ(quiet.calls.size(), 2u);
    BOOL cancel = TRUE;
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(CopyFileExW(L"C:\\r.bin", target, nullptr, nullptr, &cancel, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUEST_ABORTED));
  }
  EXPECT_EQ(stick.Fsck(), "");
}

// Where on the host's device a file of the machine's C: drive begins, once written out; -1 for an
// empty file or a file system that does not tell (tmpfs).
int64_t FirstBlock(const std::string& name) {
  int fd = ::open((qx::machine::Root() + "/drives/C/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  alignas(struct fiemap) char query[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
  auto* map = reinterpret_cast<struct fiemap*>(query);
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 1;
  bool told = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1;
  ::close(fd);
  return told ? static_cast<int64_t>(map->fm_extents[0].fe_physical) : -1;
}

// A copy over a file leaves the copy's bytes and size, into a volume and out of it; a host file is
// written over and cut, so the host frees none of its blocks only to take them again.
TEST(VolumeFiles, ACopyOverAFileLeavesTheCopyAndAHostFileKeepsItsBlocks) {
  for (const Format& f : {kFormats[1], kNtfs}) {
    SCOPED_TRACE(f.what);
    qx::test::TempMachine machine;
    Stick stick(f);
    struct Case {
      const char* what;
      size_t before, copied;
    };
    const Case cases[] = {
        {"an empty file over a longer one", 70000, 0},
        {"over a shorter one", 5000, 300000},
        {"over one of the same size", 70000, 70000},
        {"over a longer file", 300000, 70000},
    };
    for (const bool out : {true, false}) {
      const wchar_t *from = out ? L"E:\\source.bin" : L"C:\\source.bin", *to = out ? L"C:\\copy.bin" : L"E:\\copy.bin";
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(out ? "out, " : "in, ") + c.what);
        const std::string data = Pattern(c.copied);
        ASSERT_TRUE(WriteWhole(from, data));
        ASSERT_TRUE(WriteWhole(to, std::string(c.before, 'o')));
        const int64_t block = out ? FirstBlock("copy.bin") : -1;
        ASSERT_TRUE(CopyFileW(from, to, FALSE));
        EXPECT_EQ(ReadWhole(to), data);
        WIN32_FILE_ATTRIBUTE_DATA info{};
        ASSERT_TRUE(GetFileAttributesExW(to, GetFileExInfoStandard, &info));
        EXPECT_EQ(info.nFileSizeLow, c.copied);
        if (block >= 0 && c.copied > 0) {
          EXPECT_EQ(FirstBlock("copy.bin"), block) << "the blocks the file had";
        }
      }
    }
    EXPECT_EQ(stick.Mtype("/copy.bin"), Pattern(70000)) << "the last copy in";
    EXPECT_EQ(stick.Fsck(), "");
  }
}

TEST(VolumeFiles, TheShellDeletesFolderTreesOnVolumesAndKeepsAHeldFile) {
  auto shellDelete = [](const std::wstring& path) {
    const std::wstring from = path + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    return SHFileOperationW(&op);
  };
  for (const Format& f : {kFormats[1], kNtfs}) {
    SCOPED_TRACE(f.what);
    qx::test::TempMachine machine;
    Stick stick(f);
    for (const wchar_t* folder : {L"E:\\t", L"E:\\t\\a", L"E:\\h"}) ASSERT_TRUE(CreateDirectoryW(folder, nullptr));
    ASSERT_TRUE(WriteWhole(L"E:\\t\\a\\x.bin", Pattern(70000)));
    ASSERT_TRUE(WriteWhole(L"E:\\t\\ro.bin", "r"));
    ASSERT_TRUE(SetFileAttributesW(L"E:\\t\\ro.bin", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteWhole(L"E:\\keep.bin", "k"));
    ASSERT_TRUE(WriteWhole(L"E:\\h\\held.bin", "h"));
    EXPECT_EQ(shellDelete(L"E:\\t"), 0);
    EXPECT_EQ(GetFileAttributesW(L"E:\\t"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(shellDelete(L"E:\\t"), ERROR_FILE_NOT_FOUND);
    HANDLE held = CreateFileW(L"E:\\h\\held.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_NE(shellDelete(L"E:\\h"), 0);
    CloseHandle(held);
    EXPECT_EQ(stick.Mtype("/keep.bin"), "k");
    EXPECT_EQ(stick.Mtype("/h/held.bin"), "h");
    EXPECT_EQ(stick.Fsck(), "");
  }
}

TEST(VolumeFiles, RuntimeStreamsReadWriteAndStatVolumeFiles) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[1]);
  const std::string data = Pattern(200000);
  ASSERT_TRUE(CreateDirectoryW(L"E:\\数据", nullptr));
  FILE* out = nullptr;
  ASSERT_EQ(_wfopen_s(&out, L"E:\\数据\\r.bin", L"wb"), 0);
  EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), out), data.size());
  EXPECT_EQ(std::fclose(out), 0);
  EXPECT_EQ(stick.Mtype("/数据/r.bin"), data);

  FILE* in = _wfsopen(L"E:\\数据\\r.bin", L"rb", _SH_DENYWR);
  ASSERT_NE(in, nullptr);
  std::string back(data.size() + 1, '\0');
  EXPECT_EQ(std::fread(back.data(), 1, back.size(), in), data.size());
  back.resize(data.size());
  EXPECT_EQ(back, data);
  EXPECT_EQ(_wfsopen(L"E:\\数据\\R.BIN", L"ab", _SH_DENYNO), nullptr) << "the reader denies writing";
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(std::fclose(in), 0);

  struct _stat64 st;
  ASSERT_EQ(_wstat64(L"E:\\数据\\r.bin", &st), 0);
  EXPECT_EQ(st.st_size, static_cast<__int64>(data.size()));
  EXPECT_EQ(st.st_mode & _S_IFREG, _S_IFREG);
  ASSERT_EQ(_wstat64(L"E:\\数据", &st), 0);
  EXPECT_EQ(st.st_mode & _S_IFDIR, _S_IFDIR);
  EXPECT_EQ(_wstat64(L"E:\\数据\\none", &st), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(stick.Fsck(), "");
}

TEST(VolumeFiles, ShareModesHoldOnVolumeFiles) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[0]);
  ASSERT_TRUE(WriteWhole(L"E:\\held.txt", "held"));
  HANDLE held = CreateFileW(L"E:\\held.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    bool (*call)();
  } cases[] = {
      {"a writer", [] { return WriteWhole(L"E:\\HELD.TXT", "x", OPEN_EXISTING); }},
      {"a delete", [] { return DeleteFileW(L"E:\\held.txt") != FALSE; }},
      {"a rename", [] { return MoveFileExW(L"E:\\held.txt", L"E:\\moved.txt", 0) != FALSE; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(ReadWhole(L"E:\\held.txt"), "held") << "a reader sharing reading";
  CloseHandle(held);
  EXPECT_TRUE(cases[0].call());
  EXPECT_TRUE(cases[2].call());
  EXPECT_EQ(ReadWhole(L"E:\\moved.txt"), "xeld") << "written over, not cut";
}

TEST(VolumeFiles, AVolumeWithAFileOpenIsNotLockedOrWrittenRawAndALockedOneOpensNoFile) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[0]);
  ASSERT_TRUE(WriteWhole(L"E:\\a.txt", "a"));
  auto volume = [] {
    return CreateFileW(L"\\\\.\\E:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  };
  auto control = [](HANDLE h, DWORD code) {
    DWORD n = 0;
    return DeviceIoControl(h, code, nullptr, 0, nullptr, 0, &n, nullptr) != FALSE;
  };
  HANDLE raw = volume();
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);

  HANDLE file = CreateFileW(L"E:\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(control(raw, FSCTL_LOCK_VOLUME));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  std::vector<char> zeros(512, 0);
  DWORD put = 0;
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(WriteFile(raw, zeros.data(), 512, &put, nullptr)) << "a format would wipe the open file's volume";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(file);

  ASSERT_TRUE(control(raw, FSCTL_LOCK_VOLUME));
  HANDLE other = volume();
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(control(other, FSCTL_LOCK_VOLUME)) << "locked by another handle";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(qx::test::kUntouched);
  EXPECT_EQ(CreateFileW(L"E:\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ASSERT_TRUE(control(raw, FSCTL_UNLOCK_VOLUME));

  // Dismounted with a file open, and again with none.
  HANDLE open = CreateFileW(L"E:\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(control(other, FSCTL_DISMOUNT_VOLUME));
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(WriteWhole(L"E:\\b.txt", "b"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  CloseHandle(open);
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(WriteWhole(L"E:\\b.txt", "b"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  CloseHandle(other);
  EXPECT_TRUE(WriteWhole(L"E:\\b.txt", "b")) << "mounted again once the dismounting handle is gone";
  CloseHandle(raw);
  EXPECT_EQ(stick.Fsck(), "");
}

TEST(VolumeFiles, AFileHeldByAnotherProcessKeepsTheVolumeFromBeingLockedUntilThatProcessDies) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[0]);
  ASSERT_TRUE(WriteWhole(L"E:\\a.txt", "a"));
  qx::test::Holder holder(L"E:\\a.txt", L"r", L"r");
  ASSERT_EQ(holder.Reply(), "held");
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(WriteWhole(L"E:\\a.txt", "b", OPEN_EXISTING)) << "the holder shares reading only";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  HANDLE raw = CreateFileW(L"\\\\.\\E:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(DeviceIoControl(raw, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  holder.Kill();
  EXPECT_TRUE(DeviceIoControl(raw, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n, nullptr)) << GetLastError();
  CloseHandle(raw);
  EXPECT_TRUE(WriteWhole(L"E:\\a.txt", "b", OPEN_EXISTING));
}

TEST(VolumeFiles, SearchesMatchShortNamesAndOverlongPathsAreRefused) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[0]);
  ASSERT_TRUE(WriteWhole(L"E:\\Long file name.text", "x"));
  EXPECT_EQ(Names(L"E:\\LONGFI~1.TEX"), std::vector<std::wstring>{L"Long file name.text"});
  EXPECT_EQ(Names(L"E:\\*~1.tex"), std::vector<std::wstring>{L"Long file name.text"});
  EXPECT_EQ(Names(L"E:\\*.tex"), std::vector<std::wstring>{L"Long file name.text"}) << "by the short name's type";

  // 255 UTF-16 units inside the volume fit; one more does not.
  const std::wstring folder = L"E:\\" + std::wstring(200, L'd');
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring fits = folder + L"\\" + std::wstring(54, L'f');
  EXPECT_TRUE(WriteWhole(fits, "fits"));
  struct Case {
    const char* what;
    std::wstring path;
  } cases[] = {
      {"one unit more", fits + L"g"},
      {"a character outside the basic plane counts twice", folder + L"\\" + std::wstring(53, L'f') + L"\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(WriteWhole(c.path, "long"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(CreateDirectoryW(c.path.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(MoveFileExW(fits.c_str(), c.path.c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  }
  EXPECT_EQ(stick.Fsck(), "");
}

FILETIME LocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms) {
  SYSTEMTIME st{};
  st.wYear = year, st.wMonth = month, st.wDay = day, st.wHour = hour, st.wMinute = minute, st.wSecond = second,
  st.wMilliseconds = ms;
  FILETIME local{}, utc{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &local));
  EXPECT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  return utc;
}

uint64_t Ticks(const FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

BOOL SetEndAt(HANDLE h, int64_t at) {
  LARGE_INTEGER to{};
  to.QuadPart = at;
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

TEST(VolumeFiles, HandlesCutGrowAndStampFilesAsOnAFolderBackedDrive) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[1]);
  const std::string data = Pattern(70000);
  // Even seconds: FAT keeps written times in 2-second steps; creation keeps hundredths.
  const FILETIME written = LocalTime(2024, 5, 6, 7, 8, 10, 0), created = LocalTime(2023, 1, 2, 3, 4, 5, 670);
  for (const wchar_t* path : {L"C:\\t.bin", L"E:\\t.bin"}) {
    SCOPED_TRACE(qx::utf8::Encode(path));
    const bool onVolume = path[0] == L'E';
    ASSERT_TRUE(WriteWhole(path, data));
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    ASSERT_TRUE(SetEndAt(h, 40000));
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 40000);
    ASSERT_TRUE(SetEndAt(h, 90000)) << "grown past the old end";
    // A write past the end leaves zeros in the gap.
    LARGE_INTEGER past{};
    past.QuadPart = 100000;
    ASSERT_TRUE(SetFilePointerEx(h, past, nullptr, FILE_BEGIN));
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h, "end", 3, &put, nullptr));
    ASSERT_TRUE(SetFileTime(h, onVolume ? &created : nullptr, nullptr, &written));
    FILETIME c{}, a{}, w{};
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    EXPECT_EQ(Ticks(w), Ticks(written));
    if (onVolume) {
      EXPECT_EQ(Ticks(c), Ticks(created));
    }
    const FILETIME zero{};
    ASSERT_TRUE(SetFileTime(h, &zero, &zero, &zero)) << "zero times are left alone";
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &w));
    EXPECT_EQ(Ticks(w), Ticks(written));
    CloseHandle(h);
    const std::string expected = data.substr(0, 40000) + std::string(60000, '\0') + "end";
    EXPECT_EQ(ReadWhole(path), expected);
    if (onVolume) {
      EXPECT_EQ(stick.Mtype("/t.bin"), expected);
    }

    HANDLE reader = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    struct Case {
      const char* what;
      BOOL result;
    } refused[] = {
        {"a cut through a reader", SetEndAt(reader, 5)},
        {"a time through a reader", SetFileTime(reader, nullptr, nullptr, &written)},
    };
    for (const Case& r : refused) {
      SCOPED_TRACE(r.what);
      EXPECT_FALSE(r.result);
    }
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(reader);
    EXPECT_EQ(ReadWhole(path).size(), expected.size());
  }
  // A growth that cannot fit changes nothing.
  HANDLE h = CreateFileW(L"E:\\t.bin", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(SetEndAt(h, static_cast<int64_t>(stick.Size())));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(SetEndAt(h, int64_t{1} << 32));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
  CloseHandle(h);
  EXPECT_EQ(ReadWhole(L"E:\\t.bin").size(), 100003u);
  EXPECT_EQ(stick.Fsck(), "");
}

TEST(VolumeFiles, AWholeDiskHandleWritesOverAVolumeOnlyWhileNoFileIsOpenOnIt) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[0]);
  ASSERT_TRUE(WriteWhole(L"E:\\a.txt", "a"));
  HANDLE disk = disktest::Open(disktest::DrivePath(stick.disk));
  ASSERT_NE(disk, INVALID_HANDLE_VALUE);
  // Each write puts back the sector it read, so the file system stays as it was.
  auto rewrite = [&](int64_t at) -> BOOL {
    std::vector<char> sector(512);
    LARGE_INTEGER to{};
    to.QuadPart = at;
    DWORD n = 0;
    if (!SetFilePointerEx(disk, to, nullptr, FILE_BEGIN) || !ReadFile(disk, sector.data(), 512, &n, nullptr))
      return FALSE;
    return SetFilePointerEx(disk, to, nullptr, FILE_BEGIN) && WriteFile(disk, sector.data(), 512, &n, nullptr);
  };
  HANDLE file = CreateFileW(L"E:\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(rewrite(0)) << "the partition table lies outside the volume";
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(rewrite(static_cast<int64_t>(kMiB))) << "the volume's boot sector";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(file);
  EXPECT_TRUE(rewrite(static_cast<int64_t>(kMiB)));
  CloseHandle(disk);
  EXPECT_EQ(ReadWhole(L"E:\\a.txt"), "a");
  EXPECT_EQ(stick.Fsck(), "");
}

TEST(VolumeFiles, ChangesMadeBesideTheFileCallsAreSeenByTheNextCall) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[0]);
  ASSERT_TRUE(WriteWhole(L"E:\\a.txt", "a"));
  ASSERT_EQ(Names(L"E:\\*"), std::vector<std::wstring>{L"a.txt"});
  // mtools writes the image behind the layer's back.
  stick.CopyVolume(false);
  auto put = qx::test::RunProgram("/usr/bin/mcopy", {"-i", stick.volume, "-", "::/b.txt"}, kMtoolsEnv, "b");
  ASSERT_EQ(put.exitCode, 0) << put.err;
  stick.CopyVolume(true);
  EXPECT_EQ(Names(L"E:\\*"), (std::vector<std::wstring>{L"a.txt", L"b.txt"}));
  EXPECT_EQ(ReadWhole(L"E:\\b.txt"), "b");
  // A format through a locked volume handle.
  auto made = qx::test::RunProgram("/usr/sbin/mkfs.fat", {"-F", "16", "-C", stick.volume + ".new", "40960"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::string fresh(kMiB, '\0');
  FILE* in = std::fopen((stick.volume + ".new").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(std::fread(fresh.data(), 1, fresh.size(), in), fresh.size());
  std::fclose(in);
  HANDLE raw = disktest::Open(L"\\\\.\\E:");
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(DeviceIoControl(raw, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n, nullptr));
  ASSERT_TRUE(WriteFile(raw, fresh.data(), static_cast<DWORD>(fresh.size()), &n, nullptr));
  CloseHandle(raw);
  EXPECT_EQ(Names(L"E:\\*"), std::vector<std::wstring>{});
  EXPECT_TRUE(WriteWhole(L"E:\\c.txt", "c"));
  EXPECT_EQ(stick.Mtype("/c.txt"), "c");
  EXPECT_EQ(stick.Fsck(), "");
}

// Run by TwoProcessesWritingIntoOneFolderLoseNothing in child processes.
TEST(VolumeFilesChild, DISABLED_WriteFiles) {
  const char* root = std::getenv("QX_TARGET_MACHINE");
  const char* prefix = std::getenv("QX_VALUE_PREFIX");
  ASSERT_TRUE(root && prefix);
  qx::machine::Switch(root);
  const std::wstring p(prefix, prefix + std::strlen(prefix));
  for (int i = 0; i < 200; ++i) {
    const std::wstring name = L"E:\\shared\\" + p + L" file number " + std::to_wstring(i) + L".txt";
    ASSERT_TRUE(WriteWhole(name, qx::utf8::Encode(name))) << GetLastError();
  }
}

TEST(VolumeFiles, TwoProcessesWritingIntoOneFolderLoseNothing) {
  for (const Format& f : {Format{"FAT32", 40, {"-F", "32", "-s", "1"}}, kNtfs}) {
    SCOPED_TRACE(f.what);
    qx::test::TempMachine machine;
    Stick stick(f);
    ASSERT_TRUE(CreateDirectoryW(L"E:\\shared", nullptr));
    auto [a, b] =
        qx::test::RunTwoWriters("platform_integration_tests", "VolumeFilesChild.DISABLED_WriteFiles", machine.Root());
    ASSERT_EQ(a.exitCode, 0) << a.out;
    ASSERT_EQ(b.exitCode, 0) << b.out;
    EXPECT_EQ(Names(L"E:\\shared\\*.txt").size(), 400u);
    for (const wchar_t* prefix : {L"a", L"b"})
      for (int i = 0; i < 200; i += 37) {
        const std::wstring name =
            L"E:\\shared\\" + std::wstring(prefix) + L" file number " + std::to_wstring(i) + L".txt";
        EXPECT_EQ(ReadWhole(name), qx::utf8::Encode(name));
      }
    EXPECT_EQ(stick.Fsck(), "");
  }
}

}  // namespace

namespace {

// Labels go to the root directory in the OEM code page, upper-cased; bad ones change nothing.
TEST(VolumeFiles, SetVolumeLabelWritesTheRootLabelAndRefusesBadOnes) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[0]);
  const std::wstring byGuid = L"\\\\?\\Volume" + qx::utf8::Decode(stick.guid) + L"\\";
  struct Row {
    const char* what;
    std::wstring root, label;
    DWORD error;         // 0: written
    std::wstring shown;  // the label read back afterwards
  } rows[] = {
      {"by letter", L"E:\\", L"stick", 0, L"STICK"},
      {"by volume name, Chinese", byGuid, L"青岫PE", 0, L"青岫PE"},
      {"twelve bytes", L"E:\\", L"青岫重装ABCD", ERROR_INVALID_NAME, L"青岫PE"},
      {"a forbidden character", L"E:\\", L"A*B", ERROR_INVALID_NAME, L"青岫PE"},
      {"empty: removed", L"E:\\", L"", 0, L""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetLastError(qx::test::kUntouched);
    EXPECT_EQ(SetVolumeLabelW(r.root.c_str(), r.label.c_str()), r.error == 0);
    EXPECT_EQ(GetLastError(), r.error == 0 ? qx::test::kUntouched : r.error);
    wchar_t label[64] = {};
    ASSERT_TRUE(GetVolumeInformationW(L"E:\\", label, 64, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(std::wstring(label), r.shown);
  }
  EXPECT_EQ(stick.Fsck(), "");
}

// A stick once in a Linux RAID keeps the member's mark in the last 64 KiB of the partition, in
// free clusters the format did not clear: Windows' FAT driver never looks there.
TEST(VolumeFiles, AFatVolumeWithARaidMembersMarkInItsFreeClustersIsStillFat) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[1]);
  const uint64_t mark = stick.Size() / (64 * 1024) * (64 * 1024) - 64 * 1024;
  disktest::PutAt(stick.disk, kMiB + mark, std::string("\xFC\x4E\x2B\xA9\0\0\0\0\x5A\0\0\0", 12));
  ASSERT_EQ(stick.Fsck(), "");
  wchar_t label[64] = {}, fs[16] = {};
  ASSERT_TRUE(GetVolumeInformationW(L"E:\\", label, 64, nullptr, nullptr, nullptr, fs, 16)) << GetLastError();
  EXPECT_EQ(std::wstring(fs), L"FAT32");
  EXPECT_TRUE(SetVolumeLabelW(L"E:\\", L"raid")) << GetLastError();
  ASSERT_TRUE(GetVolumeInformationW(L"E:\\", label, 64, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(std::wstring(label), L"RAID");
}

// A volume locked through another handle keeps its label until the lock goes.
TEST(VolumeFiles, SetVolumeLabelIsRefusedWhileAnotherHandleLocksTheVolume) {
  qx::test::TempMachine machine;
  Stick stick(kFormats[1]);
  HANDLE raw = CreateFileW(L"\\\\.\\E:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(DeviceIoControl(raw, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n, nullptr)) << GetLastError();
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(SetVolumeLabelW(L"E:\\", L"LOCKED"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  wchar_t label[64] = {};
  ASSERT_TRUE(GetVolumeInformationW(L"E:\\", label, 64, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(std::wstring(label), L"");
  CloseHandle(raw);
  EXPECT_TRUE(SetVolumeLabelW(L"E:\\", L"free")) << GetLastError();
  ASSERT_TRUE(GetVolumeInformationW(L"E:\\", label, 64, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(std::wstring(label), L"FREE");
  ASSERT_TRUE(SetVolumeLabelW(L"E:\\", L""));  // fsck.fat judges a root label without a boot sector one
  EXPECT_EQ(stick.Fsck(), "");
}

}  // namespace

namespace {

uint64_t FreeBytes(const wchar_t* root, uint64_t* total = nullptr) {
  ULARGE_INTEGER caller{}, all{}, free{};
  EXPECT_TRUE(GetDiskFreeSpaceExW(root, &caller, &all, &free)) << GetLastError();
  if (total) *total = all.QuadPart;
  return free.QuadPart;
}

}  // namespace

// A "free" fault: the volume holds its present data and 1 MiB more; what would grow past that fails
// with 112 and changes nothing, what fits lands whole.
TEST(VolumeFiles, AFreeFaultCapsWhatTheVolumeReportsAndTakes) {
  for (const Format& f : {kFormats[1], kNtfs}) {
    SCOPED_TRACE(f.what);
    qx::test::TempMachine machine;
    Stick stick(f);
    uint64_t total = 0, before = FreeBytes(L"E:\\", &total);
    machine.Set("faults",
                qx::machine::Json::array({{{"disk", stick.disk}, {"partition", 1}, {"free", total - before + kMiB}}}));
    EXPECT_EQ(FreeBytes(L"E:\\"), kMiB);
    const std::string small = Pattern(kMiB / 2), big = Pattern(2 * kMiB);
    ASSERT_TRUE(WriteWhole(L"E:\\small.bin", small));
    EXPECT_LE(FreeBytes(L"E:\\"), kMiB / 2);
    ASSERT_TRUE(WriteWhole(L"C:\\big.bin", big));
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(CopyFileW(L"C:\\big.bin", L"E:\\big.bin", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(WriteWhole(L"E:\\written.bin", big));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(ReadWhole(L"E:\\written.bin"), "") << "the write changed nothing";
    EXPECT_EQ(stick.Mtype(f.ntfs ? "/small.bin" : "/SMALL.BIN"), small);
    EXPECT_EQ(stick.Fsck(), "");
    machine.Set("faults", qx::machine::Json::array());
    EXPECT_GT(FreeBytes(L"E:\\"), kMiB) << "the real room comes back with the rule gone";
  }
}

// An "unplug_on" fault pulls the stick at the first write to a matching file: that write and every
// later call of a handle opened before give 1167, the old letter 3, and nothing is written.
TEST(VolumeFiles, AnUnplugOnFaultPullsTheStickAtTheFirstMatchingWrite) {
  for (const Format& f : {kFormats[1], kNtfs}) {
    SCOPED_TRACE(f.what);
    qx::test::TempMachine machine;
    Stick stick(f);
    // Two spellings: a rule fires once per process, counted by its text.
    const char* pattern = f.ntfs ? "\\image\\*.esd" : "*\\IMAGE\\*.ESD";
    machine.Set("faults", qx::machine::Json::array({{{"disk", stick.disk}, {"unplug_on", pattern}}}));
    ASSERT_TRUE(WriteWhole(L"E:\\kept.txt", "kept"));
    ASSERT_TRUE(CreateDirectoryW(L"E:\\image", nullptr));
    ASSERT_TRUE(WriteWhole(L"E:\\other.esd", "not in image"));
    HANDLE before = CreateFileW(L"E:\\kept.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(before, INVALID_HANDLE_VALUE);
    HANDLE esd = CreateFileW(L"E:\\image\\win10.esd", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(esd, INVALID_HANDLE_VALUE);
    const auto image = disktest::ImageBytes(stick.disk, 0, (f.mib + 2) * kMiB);

    const std::string data = Pattern(100000);
    DWORD put = 0;
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(WriteFile(esd, data.data(), static_cast<DWORD>(data.size()), &put, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    CloseHandle(esd);
    EXPECT_EQ(disktest::Disks().Find(stick.disk), nullptr) << "pulled out";
    char buffer[8];
    DWORD got = 0;
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(ReadFile(before, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    SetLastError(qx::test::kUntouched);
    EXPECT_EQ(GetFileAttributesW(L"E:\\kept.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    std::string error;
    ASSERT_TRUE(qx::disks::InsertDisk(qx::machine::Root(), stick.disk, &error)) << error;
    ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), stick.disk, 1, 'E', &error)) << error;
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(ReadFile(before, buffer, sizeof buffer, &got, nullptr)) << "a handle of the first arrival";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    CloseHandle(before);
    EXPECT_EQ(ReadWhole(L"E:\\kept.txt"), "kept");
    EXPECT_EQ(disktest::ImageBytes(stick.disk, 0, (f.mib + 2) * kMiB), image) << "the pulling write wrote nothing";
    EXPECT_TRUE(WriteWhole(L"E:\\image\\win10.esd", "again")) << "once per process: a stick put back stays in";
    EXPECT_EQ(stick.Fsck(), "");
  }
}
