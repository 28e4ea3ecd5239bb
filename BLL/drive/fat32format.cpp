// The large FAT32 writer: the reserved area, two FATs and the root cluster written straight onto
// the locked volume; the label goes through the system once the volume is closed.
#include <cstring>
#include <string>
#include <vector>

#include "diskio/log.h"
#include "diskio/sectorfile.h"
#include "drive/access.h"
#include "drive/diag.h"
#include "drive/format.h"
#include "drive/lookup.h"

namespace {

constexpr uint32_t kStartReserved = 32, kBurstSectors = 128, kFats = 2;
constexpr uint32_t kMaxClusters = 0x0FFFFFF5;  // from 0x0FFFFFF7 cluster numbers are reserved
constexpr uint64_t MiB = 1 << 20, GiB = 1ull << 30;

struct Geometry {
  uint32_t bytesPerSector;
  uint32_t sectorsPerTrack;
  uint32_t heads;
  uint64_t partitionLength;
  uint32_t hiddenSectors;
};

DWORD DefaultClusterSize(uint64_t length) {
  static const struct {
    uint64_t below;
    DWORD cluster;
  } kDefaults[] = {{64 * MiB, 512},  {128 * MiB, 1024}, {256 * MiB, 2048},  {8 * GiB, 4096},
                   {16 * GiB, 8192}, {32 * GiB, 16384}, {2048 * GiB, 32768}};
  for (const auto& d : kDefaults)
    if (length < d.below) return d.cluster;
  return 65536;
}

uint32_t VolumeIdFromNow() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  uint32_t low = (static_cast<uint32_t>(t.wMonth) * 256 + t.wDay + t.wSecond * 256u + t.wMilliseconds / 10u) & 0xFFFF;
  uint32_t high = (static_cast<uint32_t>(t.wHour) * 256 + t.wMinute + t.wYear) & 0xFFFF;
  return high << 16 | low;
}

bool ReadGeometry(HANDLE volume, Geometry* g) {
  DISK_GEOMETRY_EX ex{};
  DWORD n = 0;
  if (!DeviceIoControl(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &ex.Geometry, sizeof ex.Geometry, &n,
                       nullptr)) {
    std::string error = GetLastErrorText();
    if (!DeviceIoControl(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &ex, sizeof ex, &n, nullptr)) {
      DiskLogPrintf("IOCTL_DISK_GET_DRIVE_GEOMETRY error: %s", error.c_str());
      DiskLogPrintf("Failed to get device geometry (both regular and _ex)");
      return false;
    }
  }
  g->bytesPerSector = ex.Geometry.BytesPerSector < 512 ? 512 : ex.Geometry.BytesPerSector;
  g->sectorsPerTrack = ex.Geometry.SectorsPerTrack;
  g->heads = ex.Geometry.TracksPerCylinder;
  return true;
}

bool ReadPartition(HANDLE volume, Geometry* g) {
  PARTITION_INFORMATION info{};
  DWORD n = 0;
  if (DeviceIoControl(volume, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &info, sizeof info, &n, nullptr)) {
    g->partitionLength = static_cast<uint64_t>(info.PartitionLength.QuadPart);
    g->hiddenSectors = info.HiddenSectors;
    return true;
  }
  std::string error = GetLastErrorText();
  PARTITION_INFORMATION_EX ex{};
  if (!DeviceIoControl(volume, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &ex, sizeof ex, &n, nullptr)) {
    DiskLogPrintf("IOCTL_DISK_GET_PARTITION_INFO error: %s", error.c_str());
    DiskLogPrintf("Failed to get partition info (both regular and _ex)");
    return false;
  }
  g->partitionLength = static_cast<uint64_t>(ex.PartitionLength.QuadPart);
  g->hiddenSectors = static_cast<uint32_t>(static_cast<uint64_t>(ex.StartingOffset.QuadPart) / g->bytesPerSector);
  return true;
}

void Put16(BYTE* p, uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void Put32(BYTE* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

void FillBootSector(BYTE* s, const Geometry& g, uint32_t sectorsPerCluster, uint32_t total, uint32_t volumeId) {
  std::memcpy(s, "\xEB\x58\x90MSWIN4.1", 11);
  Put16(s + 11, g.bytesPerSector);
  s[13] = static_cast<BYTE>(sectorsPerCluster);
  s[16] = kFats;
  s[21] = 0xF8;
  Put16(s + 24, g.sectorsPerTrack);
  Put16(s + 26, g.heads);
  Put32(s + 28, g.hiddenSectors);
  Put32(s + 32, total);
  Put32(s + 44, 2);
  Put16(s + 48, 1);
  Put16(s + 50, 6);
  s[64] = 0x80;
  s[66] = 0x29;
  Put32(s + 67, volumeId);
  std::memcpy(s + 71, "NO NAME    FAT32   ", 19);
  s[510] = 0x55, s[511] = 0xAA;
  if (g.bytesPerSector != 512) s[g.bytesPerSector - 2] = 0x55, s[g.bytesPerSector - 1] = 0xAA;
}

// The sizes of the layout; false (logged) when the volume cannot hold a FAT32 of that cluster.
struct Layout {
  uint32_t sectorsPerCluster, fatSize, reserved, clusters;
};

bool PlanLayout(const Geometry& g, uint32_t total, Layout* l) {
  const uint64_t spc = l->sectorsPerCluster, bps = g.bytesPerSector;
  l->fatSize = static_cast<uint32_t>(((total - kStartReserved) + 2 * spc) / ((spc * bps) / 4 + 2) + 1);
  const uint64_t unit = MiB / bps;
  const uint64_t system = (kStartReserved + 2ull * l->fatSize + unit - 1) / unit * unit;
  l->reserved = static_cast<uint32_t>(system - 2ull * l->fatSize);
  const uint64_t clusters = (total - l->reserved - 2ull * l->fatSize) / spc;
  l->clusters = static_cast<uint32_t>(clusters);
  if (clusters > kMaxClusters) {
    DiskLogPrintf("This drive has more than 2^28 clusters, try to specify a larger cluster size or use the default");
    return false;
  }
  if (clusters < 65536) {
    DiskLogPrintf("FAT32 must have at least 65536 clusters, try to specify a smaller cluster size or use the default");
    return false;
  }
  if ((clusters * 4 + bps - 1) / bps > l->fatSize) {
    DiskLogPrintf("This drive is too big for large FAT32 format");
    return false;
  }
  return true;
}

bool ClearSystemArea(HANDLE volume, uint32_t bps, uint64_t clear) {
  DiskLogPrintf("Clearing out %d sectors for reserved sectors, FATs and root cluster...", static_cast<int>(clear));
  std::vector<BYTE> zero(static_cast<size_t>(kBurstSectors) * bps, 0);
  for (uint64_t at = 0; at < clear + kBurstSectors - 1; at += kBurstSectors) {
    if (write_sectors(volume, bps, at, kBurstSectors, zero.data()) != static_cast<int64_t>(zero.size())) {
      DiskLogPrintf("Error clearing reserved sectors");
      return false;
    }
  }
  return true;
}

// A stick without its boot sector or first FAT must not be reported formatted: the maker would
// copy gigabytes onto it. The backups are written but not required.
bool WriteRecords(HANDLE volume, uint32_t bps, const Layout& l, const BYTE* boot, const BYTE* fsinfo, const BYTE* fat) {
  DiskLogPrintf("Initializing reserved sectors and FATs...");
  bool ok = write_sectors(volume, bps, 0, 1, boot) > 0;
  write_sectors(volume, bps, 6, 1, boot);
  ok = write_sectors(volume, bps, 1, 1, fsinfo) > 0 && ok;
  write_sectors(volume, bps, 7, 1, fsinfo);
  for (uint32_t i = 0; i < kFats; ++i) {
    uint32_t sector = l.reserved + i * l.fatSize;
    DiskLogPrintf("FAT #%d sector at address: %d", i, sector);
    bool written = write_sectors(volume, bps, sector, 1, fat) > 0;
    if (i == 0) ok = ok && written;
  }
  return ok;
}

void SetLabel(DWORD DriveIndex, uint64_t PartitionOffset, const char* Label) {
  std::string volume = FindDiskVolume(DriveIndex, PartitionOffset, true);
  std::wstring wideVolume = Utf8ToWideString(volume);
  std::wstring wideLabel = Label ? Utf8ToWideString(Label) : std::wstring();
  if (wideVolume.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
  if (wideVolume.empty() || !SetVolumeLabelW(wideVolume.c_str(), wideLabel.c_str()))
    DiskLogPrintf("Could not set label: %s", GetLastErrorText());
}

}  // namespace

bool FormatLargeFat32(DWORD DriveIndex, uint64_t PartitionOffset, DWORD ClusterSize, const char* FSName,
                      const char* Label) {
  if (std::strncmp(FSName ? FSName : "<NULL>", "FAT", 3) != 0) return false;
  const uint32_t volumeId = VolumeIdFromNow();
  HandleGuard volume(OpenLogicalDrive(DriveIndex, PartitionOffset, true, true, false));
  if (!volume.valid()) {
    DiskLogPrintf("Invalid logical volume handle");
    return false;
  }
  DismountVolumeHandle(volume.get());
  Geometry g{};
  if (!ReadGeometry(volume.get(), &g) || !ReadPartition(volume.get(), &g)) return false;
  const uint64_t total = g.partitionLength / g.bytesPerSector;
  if (total < 65536) {
    DiskLogPrintf("This drive is too small for FAT32 - there must be at least 64K clusters");
    return false;
  }
  if (total >= 0xFFFFFFFF) {
    DiskLogPrintf("This drive is too big for FAT32 - max 2TB supported");
    return false;
  }
  if (ClusterSize == 0) ClusterSize = DefaultClusterSize(g.partitionLength);
  Layout l{ClusterSize / g.bytesPerSector, 0, 0, 0};
  // One byte holds sectors per cluster, and only powers of two up to 128 are valid there.
  const uint32_t spc = l.sectorsPerCluster;
  if (ClusterSize % g.bytesPerSector != 0 || spc == 0 || spc > 128 || (spc & (spc - 1)) != 0) {
    DiskLogPrintf("Invalid cluster size %lu for %lu bytes per sector", ClusterSize, g.bytesPerSector);
    return false;
  }
  std::vector<BYTE> boot(g.bytesPerSector, 0), fsinfo(g.bytesPerSector, 0), fat(g.bytesPerSector, 0);
  FillBootSector(boot.data(), g, l.sectorsPerCluster, static_cast<uint32_t>(total), volumeId);
  if (!PlanLayout(g, static_cast<uint32_t>(total), &l)) return false;
  Put16(boot.data() + 14, l.reserved);
  Put32(boot.data() + 36, l.fatSize);
  Put32(fsinfo.data(), 0x41615252);
  Put32(fsinfo.data() + 484, 0x61417272);
  Put32(fsinfo.data() + 508, 0xAA550000);
  Put32(fat.data(), 0x0FFFFFF8);
  Put32(fat.data() + 4, 0x0FFFFFFF);
  Put32(fat.data() + 8, 0x0FFFFFFF);
  DiskLogPrintf("Size : %s %lu sectors", SizeToText(g.partitionLength).c_str(), static_cast<DWORD>(total));
  DiskLogPrintf("Cluster size %lu bytes, %lu bytes per sector", l.sectorsPerCluster * g.bytesPerSector,
                g.bytesPerSector);
  DiskLogPrintf("Volume ID is %x:%x", volumeId >> 16, volumeId & 0xFFFF);
  DiskLogPrintf("%lu Reserved sectors, %lu sectors per FAT, %lu FATs", l.reserved, l.fatSize, kFats);
  DiskLogPrintf("%llu Total clusters", static_cast<unsigned long long>(l.clusters));
  Put32(fsinfo.data() + 488, l.clusters - 1);
  Put32(fsinfo.data() + 492, 3);
  DiskLogPrintf("%lu Free clusters", l.clusters - 1);
  const uint64_t clear = l.reserved + 2ull * l.fatSize + l.sectorsPerCluster;
  if (!ClearSystemArea(volume.get(), g.bytesPerSector, clear)) return false;
  if (!WriteRecords(volume.get(), g.bytesPerSector, l, boot.data(), fsinfo.data(), fat.data())) return false;
  DiskLogPrintf("Setting label...");
  volume.reset(INVALID_HANDLE_VALUE);
  SetLabel(DriveIndex, PartitionOffset, Label);
  DiskLogPrintf("Format completed.");
  return true;
}
