// The input is a USB stick's hidden area (its header, second stage and FAT16 at 12,288), up to
// 4 MiB, where the search for it looks on a 101 MiB stick: 1 MiB in, named by the MBR's 0x1B0.
// The search, the header reader, the area's report and its FAT16 listing run on it; then, on a
// fresh copy, a folder is copied into the FAT16. Checks: the copy writes nothing before the file
// system (the MBR, the header, the second stage).
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "drive/access.h"
#include "drive/diag.h"
#include "drive/fat16.h"
#include "drive/udarea.h"
#include "fuzz_support.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kAreaAt = kMiB;

const qx::fuzz::Disk& TheStick() {
  static const qx::fuzz::Disk stick = qx::fuzz::AddDisk(101 * kMiB);
  return stick;
}

// The first sector: no partitions, the area's start sector at 0x1B0 and the boot marker.
std::string_view Mbr() {
  static const std::string mbr = [] {
    std::string s(512, '\0');
    const uint64_t lba = kAreaAt / 512;
    std::memcpy(&s[0x1B0], &lba, sizeof lba);
    s[510] = '\x55', s[511] = '\xAA';
    return s;
  }();
  return mbr;
}

// A folder of the machine to copy into the area, made once.
const std::wstring& Folder() {
  static const std::wstring folder = [] {
    CreateDirectoryW(L"C:\\fuzz", nullptr);
    HANDLE h = CreateFileW(L"C:\\fuzz\\boot.ini", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    QX_FUZZ_CHECK(h != INVALID_HANDLE_VALUE);
    const std::string text(3000, 'u');
    DWORD put = 0;
    QX_FUZZ_CHECK(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr));
    CloseHandle(h);
    return std::wstring(L"C:\\fuzz");
  }();
  return folder;
}

void Plug(std::string_view input) {
  QX_FUZZ_CHECK(qx::fuzz::WriteFresh(TheStick().image, {{0, Mbr()}, {kAreaAt, input}}, TheStick().size));
}

// The disk up to the area's file system: the table, the header and the second stage.
std::vector<char> Head() {
  std::vector<char> bytes(kAreaAt + kUdFsOffset);
  int fd = ::open(TheStick().image.c_str(), O_RDONLY | O_CLOEXEC);
  QX_FUZZ_CHECK(fd >= 0 && ::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4 * kMiB) return -1;
  const std::string_view input = qx::fuzz::Bytes(data, size);
  const std::wstring& folder = Folder();
  Plug(input);
  UDHeader header{};
  if (FindUDHeader(kDriveIndexFirst + TheStick().number, &header)) QX_FUZZ_CHECK(IsValidUDHeader(&header));
  {
    HandleGuard drive(OpenPhysicalDrive(kDriveIndexFirst + TheStick().number, false, false, true));
    QX_FUZZ_CHECK(drive.valid());
    ReadUDHeader(drive.get(), kAreaAt, &header);
    VerifyUDPartition(drive.get(), kAreaAt, 512);
    Fat16FileList files;
    ListFAT16Files(drive.get(), kAreaAt + kUdFsOffset, 512, &files);
    for (const auto& [path, bytes] : files) QX_FUZZ_CHECK(path.size() <= 32767);
  }

  Plug(input);
  const std::vector<char> before = Head();
  {
    HandleGuard drive(OpenPhysicalDrive(kDriveIndexFirst + TheStick().number, false, true, true));
    QX_FUZZ_CHECK(drive.valid());
    CopyDirectoryToFAT16(drive.get(), kAreaAt + kUdFsOffset, 512, folder.c_str(), {});
  }
  QX_FUZZ_CHECK(Head() == before);
  return 0;
}
