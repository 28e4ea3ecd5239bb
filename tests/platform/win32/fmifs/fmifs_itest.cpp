// The format library's stand-in called as the product calls it: found by name, every answer through
// the callback; the results read by fsck.fat and ntfsinfo on the volume copied out.
#include <fmifs.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "disk_support.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "sizes.h"
#include "untouched.h"
#include "test_paths.h"

namespace {

using qx::test::kMiB;

// What the callback saw: each command with its percentage or done flag.
struct Call {
  DWORD command;
  DWORD value;
};
std::vector<Call> g_calls;
size_t g_stopAt = SIZE_MAX;  // the call that answers FALSE

BOOLEAN WINAPI Record(DWORD command, DWORD, PVOID info) {
  DWORD value = 0;
  if (command == FCC_PROGRESS) value = *static_cast<DWORD*>(info);
  if (command == FCC_DONE) value = *static_cast<BOOLEAN*>(info);
  g_calls.push_back({command, value});
  return g_calls.size() - 1 != g_stopAt;
}

// A machine with the library installed and a stick of one partition at 1 MiB.
struct Library {
  qx::test::TempMachine machine;
  HMODULE module = nullptr;
  PFORMATEX formatEx = nullptr;
  PENABLEVOLUMECOMPRESSION compress = nullptr;
  uint32_t disk = 0;
  std::wstring volume;  // "\\?\Volume{GUID}" without the backslash

  Library(uint64_t mib, uint32_t sectorSize, const char* type) {
    std::string error;
    EXPECT_TRUE(qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", L"C:\\Windows\\System32", &error))
        << error;
    module = LoadLibraryW(L"C:\\Windows\\System32\\fmifs.dll");
    EXPECT_NE(module, nullptr) << GetLastError();
    formatEx = reinterpret_cast<PFORMATEX>(reinterpret_cast<void (*)()>(GetProcAddress(module, "FormatEx")));
    compress = reinterpret_cast<PENABLEVOLUMECOMPRESSION>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "EnableVolumeCompression")));
    disk = disktest::AddDisk((mib + 2) * kMiB, sectorSize, true, "usb");
    const uint64_t start = kMiB / sectorSize, sectors = mib * kMiB / sectorSize;
    auto table = qx::test::RunProgram(
        "/usr/sbin/sfdisk", {"-q", disktest::ImagePath(disk)}, {},
        "start=" + std::to_string(start) + ", size=" + std::to_string(sectors) + ", type=" + type + "\n");
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_TRUE(qx::disks::Rescan(qx::machine::Root(), disk, &error)) << error;
    volume = L"\\\\?\\Volume" + qx::utf8::Decode(Volume().guid);
  }
  ~Library() {
    if (module) FreeLibrary(module);
  }
  qx::disks::Volume Volume() const { return disktest::Disks().Find(disk)->volumes.at(0); }

  // Formats through the callback; the calls it saw.
  std::vector<Call> Format(const wchar_t* fs, bool quick, DWORD cluster = 0, size_t stopAt = SIZE_MAX) {
    g_calls.clear();
    g_stopAt = stopAt;
    std::wstring root = volume, name = fs, label;
    formatEx(root.data(), 0, name.data(), label.data(), quick, cluster, Record);
    return g_calls;
  }

  // The volume's bytes in a file of their own, for the host's checkers.
  std::string CopyOut() const {
    std::string path = qx::machine::Root() + "/v.img";
    const qx::disks::Volume v = Volume();
    auto r = qx::test::RunProgram("/usr/bin/dd", {"if=" + disktest::ImagePath(disk), "of=" + path, "bs=1M", "skip=1",
                                                  "count=" + std::to_string(v.length / kMiB), "status=none"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
  }
};

struct ProgressCase {
  const char* what;
  const wchar_t* fs;
  bool quick;
};

// 0 first, never falling, 100 last, then done; a full format reports steps of its zeroing.
TEST(FormatEx, ProgressRisesFromZeroToOneHundredThenTheFormatIsDone) {
  const ProgressCase cases[] = {
      {"FAT, quick", L"FAT", true},
      {"FAT, full", L"FAT", false},
      {"NTFS, quick", L"NTFS", true},
      {"NTFS, full", L"NTFS", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Library lib(64, 512, c.fs == std::wstring(L"NTFS") ? "7" : "6");
    auto calls = lib.Format(c.fs, c.quick);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().command, static_cast<DWORD>(FCC_PROGRESS));
    EXPECT_EQ(calls.front().value, 0u);
    EXPECT_EQ(calls.back().command, static_cast<DWORD>(FCC_DONE));
    EXPECT_EQ(calls.back().value, 1u);
    DWORD last = 0;
    size_t between = 0;
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
      ASSERT_EQ(calls[i].command, static_cast<DWORD>(FCC_PROGRESS)) << i;
      EXPECT_GE(calls[i].value, last) << i;
      last = calls[i].value;
      between += last > 0 && last < 100;
    }
    EXPECT_EQ(last, 100u);
    EXPECT_GE(between, c.quick ? 1u : 8u);
  }
}

// A FALSE answer at any step ends the format there: nothing more is called back.
TEST(FormatEx, AFalseAnswerStopsTheFormat) {
  for (size_t stopAt : {0u, 3u, 9u}) {
    SCOPED_TRACE(stopAt);
    Library lib(64, 512, "6");
    auto calls = lib.Format(L"FAT", false, 0, stopAt);
    EXPECT_EQ(calls.size(), stopAt + 1);
    for (const auto& call : calls) EXPECT_EQ(call.command, static_cast<DWORD>(FCC_PROGRESS));
  }
}

struct SectorCase {
  const char* what;
  const wchar_t* fs;
  uint64_t mib;
  const char* type;
  const char* check;  // the host program that reads the volume
};

// On 4,096-byte sectors the file system starts at the partition and counts in the disk's sectors.
TEST(FormatEx, FourKilobyteSectorDisksGetFileSystemsOfTheirSectorSize) {
  const SectorCase cases[] = {
      {"FAT", L"FAT", 200, "6", "/usr/sbin/fsck.fat"},
      {"FAT32", L"FAT32", 400, "c", "/usr/sbin/fsck.fat"},
      {"NTFS", L"NTFS", 200, "7", "/usr/bin/ntfsinfo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Library lib(c.mib, 4096, c.type);
    auto calls = lib.Format(c.fs, true);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().command, static_cast<DWORD>(FCC_DONE));
    EXPECT_EQ(calls.back().value, 1u);
    std::string boot(512, '\0');
    FILE* image = fopen(disktest::ImagePath(lib.disk).c_str(), "rb");
    ASSERT_NE(image, nullptr);
    fseek(image, kMiB, SEEK_SET);
    EXPECT_EQ(fread(boot.data(), 1, boot.size(), image), boot.size());
    fclose(image);
    EXPECT_EQ(static_cast<uint8_t>(boot[11]) | static_cast<uint8_t>(boot[12]) << 8, 4096);
    const uint32_t hidden = static_cast<uint8_t>(boot[28]) | static_cast<uint8_t>(boot[29]) << 8;
    EXPECT_EQ(hidden, kMiB / 4096);
    std::vector<std::string> args = {"-n", lib.CopyOut()};
    if (std::string(c.check).find("ntfsinfo") != std::string::npos) args = {"-m", lib.CopyOut()};
    auto r = qx::test::RunProgram(c.check, args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }
}

// Compression on NTFS of small clusters is recorded; a new file system clears it; larger clusters
// and FAT cannot have it.
TEST(FormatEx, CompressionIsRecordedUntilTheNextFormat) {
  Library lib(200, 512, "7");
  std::wstring root = lib.volume + L"\\";
  lib.Format(L"NTFS", true, 4096);
  EXPECT_TRUE(lib.compress(root.data(), 1)) << GetLastError();
  EXPECT_TRUE(lib.Volume().compressed);
  lib.Format(L"NTFS", true, 32768);
  EXPECT_FALSE(lib.Volume().compressed);
  for (const wchar_t* fs : {L"NTFS", L"FAT"}) {
    SCOPED_TRACE(qx::utf8::Encode(fs));
    lib.Format(fs, true, 32768);
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(lib.compress(root.data(), 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_FALSE(lib.Volume().compressed);
  }
}

}  // namespace
