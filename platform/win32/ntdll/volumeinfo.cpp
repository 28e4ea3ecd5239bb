// What a handle's device is, for the callers that tell floppies and removable media apart.
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstring>

#include "diskdevice.h"
#include "fileobject.h"
#include "qx/handles.h"

namespace {

constexpr ULONG kDeviceInformationSize = sizeof(FILE_FS_DEVICE_INFORMATION);

// The disk device's type and characteristics from its record as disks.json has it now.
NTSTATUS DiskInformation(const qx::devices::DiskDevice& device, FILE_FS_DEVICE_INFORMATION* info) {
  qx::disks::State state;
  const qx::disks::Disk* disk = nullptr;
  if (!device.Describe(&state, &disk)) return STATUS_INVALID_HANDLE;
  info->DeviceType = disk->kind == "cdrom" ? FILE_DEVICE_CD_ROM : FILE_DEVICE_DISK;
  info->Characteristics =
      (disk->removable ? FILE_REMOVABLE_MEDIA : 0) | (disk->kind == "floppy" ? FILE_FLOPPY_DISKETTE : 0);
  return 0;
}

}  // namespace

NTSTATUS NtQueryVolumeInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock, PVOID FsInformation,
                                      ULONG Length, FS_INFORMATION_CLASS FsInformationClass) {
  if (!IoStatusBlock || !FsInformation) return STATUS_INVALID_PARAMETER;
  if (FsInformationClass != FileFsDeviceInformation) return STATUS_INVALID_INFO_CLASS;
  if (Length < kDeviceInformationSize) return STATUS_INFO_LENGTH_MISMATCH;
  FILE_FS_DEVICE_INFORMATION info{};
  NTSTATUS status = STATUS_INVALID_HANDLE;
  if (auto device = qx::handles::Get<qx::devices::DiskDevice>(FileHandle)) {
    status = DiskInformation(*device, &info);
  } else if (qx::handles::Get<qx::files::FileObject>(FileHandle)) {
    info.DeviceType = FILE_DEVICE_DISK_FILE_SYSTEM;
    status = 0;
  }
  if (status) return status;
  std::memcpy(FsInformation, &info, sizeof info);
  IoStatusBlock->Status = 0;
  IoStatusBlock->Information = kDeviceInformationSize;
  return 0;
}
