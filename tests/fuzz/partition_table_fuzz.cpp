// The input is disk 0's first 64 KiB: an MBR with its extended chain, or a protective MBR with a
// GPT header and entries of any count, size and checksum. The machine reads the table as at start
// (its volumes derived from it); then the layout, geometry and partition-information control codes
// on the disk, the volume list with each volume's extents and device, and the drive layer's disk
// report, partition inventory, MBR kind and identification run on it.
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "drive/access.h"
#include "drive/describe.h"
#include "drive/identify.h"
#include "drive/inventory.h"
#include "drive/layout.h"
#include "fuzz_support.h"
#include "qx/disks.h"

namespace {

constexpr size_t kHead = 64 << 10;

struct System {
  std::string image, records, recordsText;
};

// Disk 0 and its records as the machine made them.
const System& TheSystem() {
  static const System system = [] {
    System s;
    s.image = qx::fuzz::Machine() + "/disks/disk0.img";
    s.records = qx::fuzz::Machine() + "/disks/disks.json";
    std::ifstream in(s.records, std::ios::binary);
    s.recordsText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    QX_FUZZ_CHECK(!s.recordsText.empty());
    return s;
  }();
  return system;
}

// The input over the disk's head, the rest of it kept; the machine's records as they were, then
// read again from the table.
void Plug(std::string_view input) {
  const System& s = TheSystem();
  std::string head(kHead, '\0');
  std::memcpy(head.data(), input.data(), input.size());
  int fd = ::open(s.image.c_str(), O_WRONLY | O_CLOEXEC);
  QX_FUZZ_CHECK(fd >= 0 && ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()));
  ::close(fd);
  QX_FUZZ_CHECK(qx::fuzz::WriteFresh(s.records, s.recordsText));
  std::string error;
  QX_FUZZ_CHECK(qx::disks::Rescan(qx::fuzz::Machine(), 0, &error));
}

// A control code's answer in a buffer grown while the layer asks for more, as callers do.
std::vector<BYTE> Ask(HANDLE h, DWORD code) {
  for (DWORD size = 256; size <= (1u << 20); size *= 4) {
    std::vector<BYTE> out(size);
    DWORD returned = 0;
    if (DeviceIoControl(h, code, nullptr, 0, out.data(), size, &returned, nullptr)) {
      QX_FUZZ_CHECK(returned <= size);
      out.resize(returned);
      return out;
    }
    DWORD e = GetLastError();
    if (e != ERROR_INSUFFICIENT_BUFFER && e != ERROR_MORE_DATA) break;
  }
  return {};
}

void CheckLayout(const std::vector<BYTE>& answer) {
  const size_t header = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
  if (answer.empty()) return;
  QX_FUZZ_CHECK(answer.size() >= header);
  const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(answer.data());
  QX_FUZZ_CHECK(header + uint64_t{layout->PartitionCount} * sizeof(PARTITION_INFORMATION_EX) <= answer.size());
}

void Disk() {
  HandleGuard h(CreateFileW(L"\\\\.\\PhysicalDrive0", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
  QX_FUZZ_CHECK(h.valid());
  CheckLayout(Ask(h.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX));
  Ask(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX);
  Ask(h.get(), IOCTL_DISK_GET_PARTITION_INFO_EX);
  Ask(h.get(), IOCTL_DISK_GET_PARTITION_INFO);
}

void Volumes() {
  wchar_t name[MAX_PATH];
  HANDLE find = FindFirstVolumeW(name, MAX_PATH);
  if (find == INVALID_HANDLE_VALUE) return;
  int volumes = 0;
  do {
    QX_FUZZ_CHECK(++volumes <= 256);
    std::wstring volume = name;
    wchar_t device[1024];
    if (volume.size() > 4) QueryDosDeviceW(volume.substr(4, volume.size() - 5).c_str(), device, 1024);
    wchar_t label[MAX_PATH + 1], fs[MAX_PATH + 1];
    GetVolumeInformationW(volume.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, fs, MAX_PATH + 1);
    if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
    HandleGuard h(CreateFileW(volume.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr));
    if (!h.valid()) continue;
    Ask(h.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS);
    Ask(h.get(), IOCTL_DISK_GET_PARTITION_INFO_EX);
  } while (FindNextVolumeW(find, name, MAX_PATH));
  FindVolumeClose(find);
}

void DriveLayer() {
  DriveFormatParams params{};
  DescribeDisk(kDriveIndexFirst, &params);
  QX_FUZZ_CHECK(params.PartitionCount <= kMaxLayoutSlots);
  std::vector<PartitionInventoryEntry> entries;
  std::map<uint32_t, uint64_t> unallocated;
  EnumDiskPartitions(&entries, &unallocated);
  {
    HandleGuard h(OpenPhysicalDrive(kDriveIndexFirst, false, false, true));
    if (h.valid()) {
      ReportMbrType(h.get(), &params, "Disk 0");
      for (uint32_t i = 0; i < params.PartitionCount; ++i) DetectFileSystem(h.get(), params.Partitions[i].Offset);
    }
  }
  uint64_t offset = 0;
  QueryPartitionInfo('C', &offset);
  BOOL oem = FALSE;
  HasOemPartition(L"\\\\?\\C:", &oem);
  DWORD number = 0;
  GetVolumeDiskNumber(L"\\\\?\\C:", &number);
  GetVolumePartitionStyle(L"\\\\?\\C:");
  std::vector<FixedDriveInfo> drives;
  EnumFixedDrives(&drives);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kHead) return -1;
  Plug(qx::fuzz::Bytes(data, size));
  Disk();
  Volumes();
  DriveLayer();
  return 0;
}
