// Drive letters, one view: the machine's folder-backed drives, the disks' mounted volumes and
// the DOS devices defined on partitions and volumes. Nothing is mounted on the host.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

#include "qx/disks.h"

namespace qx::letters {

// What a letter names among the disks: a volume (by GUID) or a raw partition.
struct Target {
  std::string guid;  // the volume's GUID, empty for a raw partition
  uint32_t disk = 0, partition = 0;
  bool removable = false;
  std::string kind = "disk";  // disk, floppy, cdrom
};

// The disk volume or partition a letter names through its mount or DOS device.
std::optional<Target> OnDisks(const qx::disks::State& state, char letter);
// The target of "\Device\HarddiskVolumeN" or "\Device\HarddiskN\PartitionM"; nullopt for other texts.
std::optional<Target> DeviceTarget(const qx::disks::State& state, const std::string& device);
// Bits of the letters in use, folder-backed or on the disks.
DWORD InUse(const qx::disks::State& state);
// The volume GUID of "\\?\Volume{GUID}" with or without the trailing backslash, else empty.
std::string VolumePathGuid(std::wstring_view path);

}  // namespace qx::letters
