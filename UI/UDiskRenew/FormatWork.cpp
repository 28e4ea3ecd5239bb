// The worker of FormatTipDlg: the stick's partitions deleted, the new layout written and
// formatted, the boot records written and the volumes mounted on free letters.
#include <winioctl.h>

#include <cstring>
#include <exception>

#include "FormatTipDlg.h"
#include "QXLog.h"
#include "Utility.h"
#include "diskio/log.h"
#include "drive/access.h"
#include "drive/bootdata.h"
#include "drive/describe.h"
#include "drive/format.h"
#include "drive/layout.h"
#include "drive/lookup.h"
#include "drive/vds.h"

namespace {

constexpr DWORD kUnit = 0x8000;
constexpr int kStyleMbrLayout = 0;
constexpr wchar_t kOpenFailed[] = L"打开驱动器句柄失败!";

}  // namespace

// One run's working values; the handles are closed when it goes, before the dialog is told.
struct FormatRun {
  DriveFormatParams params{};
  HANDLE drive = INVALID_HANDLE_VALUE;
  HANDLE volume = INVALID_HANDLE_VALUE;
  char names[2][5] = {"?:\\", "?:\\"};
  uint16_t fs = kFsFat32;
  ~FormatRun() {
    FormatTipDlg::CloseDeviceHandle(volume);
    FormatTipDlg::CloseDeviceHandle(drive);
  }
};

namespace {

// The boot records; 0 or the code to end with.
int32_t WriteBootRecords(FormatRun& run) {
  if (!WriteMbr(run.drive, &run.params, kStyleMbrLayout, 0)) {
    QXLOG_ERROR(L"写入MBR失败！");
    return ERROR_WRITE_FAULT;
  }
  const DWORD code = WriteSbr(run.drive, &run.params, kStyleMbrLayout);
  if (code == 0) return 0;
  SetLastError(code);
  QXLOG_ERROR(L"写入SBR失败，原因：{}", std::string(GetLastErrorText()));
  return static_cast<int32_t>(code);
}

}  // namespace

int32_t FormatTipDlg::RunFormatWork(FormatTipDlg* dialog, std::shared_ptr<task_scheduler::Context>) {
  // Told on every way out, after the run's handles have gone.
  struct Finish {
    FormatTipDlg* dialog;
    ~Finish() { dialog->PostFormatResult(); }
  } finish{dialog};
  try {
    dialog->m_result = dialog->FormatDevice();
  } catch (const std::exception& e) {
    // A missing format library throws: the stick is not prepared, and the owner must hear so.
    QXLOG_ERROR(L"格式化异常：{}", std::string(e.what()));
    dialog->m_result = ERROR_IO_DEVICE;
  }
  return dialog->m_result;
}

bool FormatTipDlg::IsWin7SinglePartition() const {
  return m_bootDrive && !m_largeImage && Utility::GetOsMajorVersion() == 6;
}

void FormatTipDlg::CloseDeviceHandle(HANDLE& handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
  DWORD returned = 0;
  DeviceIoControl(handle, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
  CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

bool FormatTipDlg::StillPresent() const {
  UsbDeviceList devices;
  EnumUsbDevices(&devices);
  for (const UsbDeviceInfo& d : devices)
    if (d.DriveIndex == m_device.DriveIndex && d.InstanceId == m_device.InstanceId) return true;
  return false;
}

// Another stick can come under the same number while the run waits: each open of the whole drive
// first finds the chosen one again.
int32_t FormatTipDlg::OpenDrive(FormatRun& run, bool lock) {
  if (!StillPresent()) {
    QXLOG_ERROR(L"无法找到该设备：{}", m_device.DisplayName);
    return ERROR_DEV_NOT_EXIST;
  }
  run.drive = OpenPhysicalDrive(static_cast<DWORD>(m_device.DriveIndex), lock, true, !lock);
  if (run.drive != INVALID_HANDLE_VALUE) return 0;
  QXLOG_ERROR(kOpenFailed);
  return ERROR_OPEN_FAILED;
}

int32_t FormatTipDlg::FormatDevice() {
  QXLOG_TRACE(L"===BEGIN=== 进入格式化弹窗 ===BEGIN=== ");
  QXLOG_TRACE(L"正在对设备进行一系列操作，设备：{}", m_device.DisplayName);
  FormatRun run;
  run.fs = m_largeImage ? kFsNtfs : kFsFat32;
  if (!StillPresent()) {
    QXLOG_ERROR(L"无法找到该设备：{}", m_device.DisplayName);
    return ERROR_DEV_NOT_EXIST;
  }
  return IsWin7SinglePartition() ? RunSinglePartition(run) : RunTwoPartitions(run);
}

int32_t FormatTipDlg::ClearStick(FormatRun& run) {
  const DWORD index = static_cast<DWORD>(m_device.DriveIndex);
  if (int32_t e = OpenDrive(run, false)) return e;
  FreeDriveLetter(index, true);
  CloseDeviceHandle(run.drive);
  VdsDeletePartitions(index, 0);
  DescribeDisk(index, &run.params);
  if (int32_t e = OpenDrive(run, false)) return e;
  RefreshDriveLayout(run.drive);
  const bool lock = true;
  run.volume = OpenLogicalDrive(index, 0, lock, false, !lock);
  if (run.volume == INVALID_HANDLE_VALUE) {
    QXLOG_ERROR(kOpenFailed);
    return ERROR_OPEN_FAILED;
  }
  if (run.volume != nullptr && !DismountVolumeHandle(run.volume)) DiskLogPrintf("Trying to continue regardless...");
  if (!EraseSectors(run.drive, run.params.FirstDataSector, run.params.DiskSize, run.params.SectorSize, true) ||
      !ClearDriveLayout(run.drive)) {
    QXLOG_ERROR(L"初始化清理驱动器失败!");
    return ERROR_IO_DEVICE;
  }
  QXLOG_TRACE(L"正在创建分区...");
  return 0;
}

bool FormatTipDlg::MountAt(char letter, char* mountPoint, const std::string& volume) {
  mountPoint[0] = letter;
  return MountVolumeAs(mountPoint, volume.c_str());
}

int32_t FormatTipDlg::RunTwoPartitions(FormatRun& run) {
  const DWORD index = static_cast<DWORD>(m_device.DriveIndex);
  if (int32_t e = ClearStick(run)) return e;
  if (!CreateUsbLayoutEsp(run.drive, &run.params, kUnit, kStyleMbrLayout, run.fs, false)) {
    QXLOG_ERROR(L"创建分区失败!");
    return ERROR_IO_DEVICE;
  }
  CloseDeviceHandle(run.volume);
  CloseDeviceHandle(run.drive);
  const uint64_t peOffset = run.params.Partitions[0].Offset, dataOffset = run.params.Partitions[1].Offset;
  QXLOG_TRACE(L"正在格式化PE分区....");
  Sleep(500);
  WaitLogicalDriveReady(index, 0);
  if (!FormatPartitionFs(index, &run.params, peOffset, kUnit, kFsFat, "青岫PE", 0x10002)) {
    QXLOG_ERROR(L"格式化PE分区失败!");
    return ERROR_IO_DEVICE;
  }
  QXLOG_TRACE(L"正在格式化主数据分区....");
  Sleep(2000);
  WaitLogicalDriveReady(index, peOffset);
  if (!FormatPartitionFs(index, &run.params, dataOffset, kUnit, run.fs, "青岫重装", 0x30003)) {
    QXLOG_ERROR(L"格式化主分区失败!");
    return ERROR_IO_DEVICE;
  }
  QXLOG_TRACE(L"重新分配盘符中...");
  if (int32_t e = OpenDrive(run, true)) return e;
  if (int32_t e = WriteBootRecords(run)) return e;
  WaitLogicalDriveReady(index, 0);
  const std::string peVolume = FindDiskVolume(index, peOffset, true);
  const std::string dataVolume = FindDiskVolume(index, dataOffset, true);
  FreeDriveLetter(index, true);
  m_peLetter = GetUnusedDriveLetter();
  if (!MountAt(m_peLetter, run.names[0], peVolume)) {
    QXLOG_ERROR(L"挂载PE分区卷失败！");
    return ERROR_IO_DEVICE;
  }
  m_dataLetter = GetUnusedDriveLetter();
  if (!MountAt(m_dataLetter, run.names[1], dataVolume)) {
    QXLOG_ERROR(L"挂载主分区卷失败！");
    return ERROR_IO_DEVICE;
  }
  RefreshDriveLayout(run.drive);
  return 0;
}

int32_t FormatTipDlg::RunSinglePartition(FormatRun& run) {
  const DWORD index = static_cast<DWORD>(m_device.DriveIndex);
  if (int32_t e = ClearStick(run)) return e;
  run.fs = kFsFat32;
  if (!CreateUsbLayoutSingle(run.drive, &run.params, kUnit, kStyleMbrLayout, run.fs, false)) {
    QXLOG_ERROR(L"创建分区失败!");
    return ERROR_IO_DEVICE;
  }
  CloseDeviceHandle(run.volume);
  CloseDeviceHandle(run.drive);
  const uint64_t offset = run.params.Partitions[0].Offset;
  QXLOG_TRACE(L"正在格式化主数据分区...");
  Sleep(2000);
  WaitLogicalDriveReady(index, 0);
  if (!FormatPartitionFs(index, &run.params, offset, kUnit, run.fs, "U盘", 0x10003)) {
    QXLOG_ERROR(L"格式化主分区失败!");
    return ERROR_IO_DEVICE;
  }
  QXLOG_TRACE(L"正在写入MBR/SBR...");
  if (int32_t e = OpenDrive(run, false)) return e;
  if (int32_t e = WriteBootRecords(run)) return e;
  CloseDeviceHandle(run.drive);
  QXLOG_TRACE(L"重新分配盘符中...");
  Sleep(1000);
  WaitLogicalDriveReady(index, 0);
  if (int32_t e = OpenDrive(run, true)) return e;
  WaitLogicalDriveReady(index, 0);
  const std::string volume = FindDiskVolume(index, offset, true);
  FreeDriveLetter(index, true);
  m_dataLetter = GetUnusedDriveLetter();
  if (!MountAt(m_dataLetter, run.names[1], volume)) {
    QXLOG_ERROR(L"挂载卷失败!");
    return ERROR_IO_DEVICE;
  }
  RefreshDriveLayout(run.drive);
  m_peLetter = m_dataLetter;
  return 0;
}
