// Test helpers: disks of the current machine and handles on them.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "qx/disks.h"
#include "qx/machine.h"

namespace disktest {

// GPT partition types: the EFI system partition, the Microsoft reserved partition and basic data.
inline const GUID kEsp = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
inline const GUID kReserved = {0xE3C9E316, 0x0B5C, 0x4DB8, {0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE}};
inline const GUID kBasic = {0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};

// Adds a disk image to the current machine; its number.
inline uint32_t AddDisk(uint64_t size, uint32_t sectorSize = 512, bool removable = false, const std::string& bus = "") {
  qx::disks::NewDisk spec;
  spec.size = size;
  spec.sectorSize = sectorSize;
  spec.removable = removable;
  spec.bus = bus;
  uint32_t n = 0;
  std::string error;
  EXPECT_TRUE(qx::disks::AddDisk(qx::machine::Root(), spec, &n, &error)) << error;
  return n;
}

inline std::wstring DrivePath(uint32_t n) { return L"\\\\.\\PhysicalDrive" + std::to_wstring(n); }

inline HANDLE Open(const std::wstring& path, DWORD access = GENERIC_READ | GENERIC_WRITE,
                   DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

inline std::string ImagePath(uint32_t n) { return qx::machine::Root() + "/disks/disk" + std::to_string(n) + ".img"; }

// Bytes of a disk's image on the host, read past the layer.
inline std::vector<uint8_t> ImageBytes(uint32_t n, uint64_t offset, size_t size) {
  std::ifstream in(ImagePath(n), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> out(size);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
  return out;
}

// Writes the bytes into the disk's image at the offset, behind the layer's back.
inline void PutAt(uint32_t disk, uint64_t offset, const std::string& bytes) {
  int fd = ::open(ImagePath(disk).c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

inline qx::disks::State Disks() {
  qx::disks::State s;
  std::string error;
  EXPECT_TRUE(qx::disks::Load(qx::machine::Root(), &s, &error)) << error;
  return s;
}

// Changes a disk's record in disks.json (serial, media, kind...).
inline void ChangeDisk(uint32_t n, const std::function<void(qx::disks::Disk&)>& change) {
  std::string error;
  EXPECT_TRUE(qx::disks::Update(
      qx::machine::Root(),
      [&](qx::disks::State& s, std::string*) {
        change(*s.Find(n));
        return true;
      },
      &error))
      << error;
}

// One MBR entry of a layout buffer: the table slot, not the partition number.
inline void SetMbrEntry(std::vector<BYTE>& layout, size_t slot, uint64_t start, uint64_t length, BYTE type) {
  PARTITION_INFORMATION_EX& p = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(layout.data())->PartitionEntry[slot];
  p.PartitionStyle = PARTITION_STYLE_MBR;
  p.StartingOffset.QuadPart = static_cast<LONGLONG>(start);
  p.PartitionLength.QuadPart = static_cast<LONGLONG>(length);
  p.Mbr.PartitionType = type;
}

// An MBR layout in Windows' form: primary entries (start, length, type) padded to four.
inline std::vector<BYTE> MbrLayout(DWORD signature, const std::vector<std::tuple<uint64_t, uint64_t, BYTE>>& parts,
                                   size_t slots = 4) {
  const size_t header = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
  std::vector<BYTE> buffer(header + slots * sizeof(PARTITION_INFORMATION_EX), 0);
  auto* l = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  l->PartitionStyle = PARTITION_STYLE_MBR;
  l->PartitionCount = static_cast<DWORD>(slots);
  l->Mbr.Signature = signature;
  for (size_t i = 0; i < parts.size(); ++i) {
    SetMbrEntry(buffer, i, std::get<0>(parts[i]), std::get<1>(parts[i]), std::get<2>(parts[i]));
    l->PartitionEntry[i].PartitionNumber = static_cast<DWORD>(i + 1);
    l->PartitionEntry[i].RewritePartition = TRUE;
  }
  return buffer;
}

// A GPT layout in Windows' form: entries (start, length, type, name).
inline std::vector<BYTE> GptLayout(const std::vector<std::tuple<uint64_t, uint64_t, GUID, std::u16string>>& parts) {
  const size_t header = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
  std::vector<BYTE> buffer(header + parts.size() * sizeof(PARTITION_INFORMATION_EX), 0);
  auto* l = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  l->PartitionStyle = PARTITION_STYLE_GPT;
  l->PartitionCount = static_cast<DWORD>(parts.size());
  l->Gpt.MaxPartitionCount = 16;
  for (size_t i = 0; i < parts.size(); ++i) {
    auto& p = l->PartitionEntry[i];
    p.PartitionStyle = PARTITION_STYLE_GPT;
    p.StartingOffset.QuadPart = static_cast<LONGLONG>(std::get<0>(parts[i]));
    p.PartitionLength.QuadPart = static_cast<LONGLONG>(std::get<1>(parts[i]));
    p.Gpt.PartitionType = std::get<2>(parts[i]);
    const auto& name = std::get<3>(parts[i]);
    std::copy(name.begin(), name.end(), p.Gpt.Name);
  }
  return buffer;
}

inline BOOL Control(HANDLE h, DWORD code, const void* in, size_t inSize, void* out = nullptr, size_t outSize = 0,
                    DWORD* returned = nullptr) {
  DWORD n = 0;
  BOOL ok = DeviceIoControl(h, code, const_cast<void*>(in), static_cast<DWORD>(inSize), out,
                            static_cast<DWORD>(outSize), &n, nullptr);
  if (returned) *returned = n;
  return ok;
}

inline BOOL CreateMbr(HANDLE h, DWORD signature) {
  CREATE_DISK cd{};
  cd.PartitionStyle = PARTITION_STYLE_MBR;
  cd.Mbr.Signature = signature;
  return Control(h, IOCTL_DISK_CREATE_DISK, &cd, sizeof cd);
}

// A disk with MBR partitions (start, length, type) laid out through the layer; partition 1's
// volume gets the letter (0: none). Its number.
inline uint32_t PartitionedDisk(uint64_t size, const std::vector<std::tuple<uint64_t, uint64_t, BYTE>>& parts,
                                char letter = 0, bool removable = true) {
  uint32_t n = AddDisk(size, 512, removable, removable ? "usb" : "sata");
  HANDLE h = Open(DrivePath(n));
  auto layout = MbrLayout(0x4800 + n, parts);
  EXPECT_TRUE(CreateMbr(h, 0x4800 + n));
  EXPECT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  CloseHandle(h);
  std::string error;
  if (letter) {
    EXPECT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, 1, letter, &error)) << error;
  }
  return n;
}

}  // namespace disktest
