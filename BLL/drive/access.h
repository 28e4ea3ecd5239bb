// Opening disks and volumes (with retries while others hold them, and the volume lock),
// dismounting, flushing, mounting, the disk a volume lies on, and drive letters.
// A disk is named by its drive index: 0x80 plus its disk number, 0x80 to 0xC0.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

constexpr DWORD kDriveIndexFirst = 0x80;
constexpr DWORD kDriveIndexLast = 0xC0;
inline bool IsDriveIndex(DWORD DriveIndex) { return DriveIndex >= kDriveIndexFirst && DriveIndex <= kDriveIndexLast; }

// Closes the handle it holds on every exit path: only one that is neither INVALID_HANDLE_VALUE
// nor null, which then becomes INVALID_HANDLE_VALUE.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~HandleGuard() { Close(); }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }

 private:
  void Close() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  HANDLE handle_;
};

// DeviceIoControl, waiting for the answer; *returned (when given) gets the bytes put in out.
bool DeviceControl(HANDLE h, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned = nullptr);

// Opens a device path, retrying for about 15 seconds while others hold it (switching to write
// sharing after about 5), then with bLockDrive takes the volume lock for up to 15 seconds.
HANDLE OpenDeviceLocked(const char* Path, bool bLockDrive, bool bWriteAccess, bool bWriteShare);
// "\\.\PhysicalDriveN", or empty out of range.
std::string GetPhysicalDriveName(DWORD DriveIndex);
HANDLE OpenPhysicalDrive(DWORD DriveIndex, bool bLockDrive, bool bWriteAccess, bool bWriteShare);
bool DismountVolumeHandle(HANDLE hVolume);
bool FlushVolume(char DriveLetter);
// Mounts the volume ("\\?\Volume{...}\" or "\\?\GLOBALROOT..." device) at "X:\".
bool MountVolumeAs(const char* MountPoint, const char* VolumeName);
bool RemountVolumeAs(const char* MountPoint);
// The disk (0-63) the open volume or disk lies on, or -1 (spanned, unknown or too big; logged).
int GetDiskNumber(HANDLE hDrive, const char* Name);
// The letters (27 bytes) of the disk's volumes and their drive type; a hung volume is skipped after 3 s.
bool GetDriveLettersAndType(DWORD DriveIndex, char* DriveLetters, UINT* DriveType);
bool GetDriveLetters(DWORD DriveIndex, char* DriveLetters);
// The first letter from C to Z that no drive uses, or 0.
char GetUnusedDriveLetter();
// Takes the disk's letters away; answers its first (or last) letter, or a free one when it had none.
char FreeDriveLetter(DWORD DriveIndex, bool bReturnLast);
