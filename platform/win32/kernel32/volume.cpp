// Volumes: drive types, labels, free space and the quota of each drive: its "size", else the
// size of the partition that holds a fixed drive.
#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <optional>

#include "diskdevice.h"
#include "fileobject.h"
#include "letters.h"
#include "qx/disks.h"
#include "qx/fatfs.h"
#include "qx/fixme.h"
#include "qx/faults.h"
#include "qx/machine.h"
#include "qx/process.h"
#include "qx/utf8.h"
#include "textout.h"
#include "volumefiles.h"

using qx::text::CopyOut;
using qx::text::Fail;

namespace qx::files::quota {
namespace {

using Clock = std::chrono::steady_clock;

struct Drive {
  bool loaded = false;
  std::optional<uint64_t> size;  // the drive's total
  bool pinned = false;           // the total is drives.<L>.size, not the partition's
  std::string base;
  uint64_t used = 0;
  Clock::time_point counted{};
};

struct State {
  std::mutex mutex;
  std::map<wchar_t, Drive> drives;
};

State& TheState() {
  static State* state = new State;
  return *state;
}

const bool kRegistered = [] {
  qx::machine::OnReload([] {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.drives.clear();
  });
  return true;
}();

// Blocks that the regular files below a folder occupy (links and other file systems skipped).
uint64_t Occupied(int dirFd, dev_t dev) {
  uint64_t total = 0;
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    return 0;
  }
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != dev) continue;
    if (S_ISREG(st.st_mode)) {
      total += static_cast<uint64_t>(st.st_blocks) * 512;
    } else if (S_ISDIR(st.st_mode)) {
      int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) total += Occupied(fd, dev);
    }
  }
  ::closedir(d);
  return total;
}

uint64_t HostFree(const std::string& base) {
  struct statvfs vfs;
  if (::statvfs(base.c_str(), &vfs) != 0) return 0;
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// The length of the disk partition whose volume is the drive's folder.
std::optional<uint64_t> PartitionSize(const std::string& root, char letter) {
  qx::disks::State state;
  std::string error;
  if (!qx::disks::Load(root, &state, &error)) return std::nullopt;
  const std::string folder = std::string("drives/") + letter;
  for (const auto& disk : state.disks)
    for (const auto& v : disk.volumes)
      if (v.folder == folder) return v.length;
  return std::nullopt;
}

void Load(Drive& d, wchar_t letter) {
  d.loaded = true;
  auto snap = qx::machine::Current();
  std::string key(1, static_cast<char>(letter));
  d.base = snap->root + "/drives/" + key;
  auto entry = snap->drives.find(key[0]);
  if (entry == snap->drives.end()) return;
  if (entry->second.size) {
    d.size = *entry->second.size;
    d.pinned = true;
  } else if (entry->second.type == "fixed") {
    d.size = PartitionSize(snap->root, static_cast<char>(letter));
  }
}

// The drive's entry, loaded and (after a second, so other processes' writes show) recounted.
Drive& Get(State& s, wchar_t letter) {
  (void)kRegistered;
  Drive& d = s.drives[letter];
  if (!d.loaded) Load(d, letter);
  if (d.size && Clock::now() - d.counted >= std::chrono::seconds(1)) {
    struct stat st;
    d.used = 0;
    int fd = ::open(d.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &st) == 0)
      d.used = Occupied(fd, st.st_dev);  // takes the descriptor
    else if (fd >= 0)
      ::close(fd);
    d.counted = Clock::now();
  }
  return d;
}

}  // namespace

uint32_t Reserve(wchar_t drive, uint64_t bytes) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  Drive& d = Get(s, drive);
  if (!d.size) return 0;
  uint64_t free = *d.size > d.used ? *d.size - d.used : 0;
  if (bytes > free) return ERROR_DISK_FULL;  // the host's own limit shows when the blocks are taken
  d.used += bytes;
  return 0;
}

void Release(wchar_t drive, uint64_t bytes) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  Drive& d = s.drives[drive];
  d.used -= std::min(d.used, bytes);
}

// Total and free bytes of a drive with a size; false for a drive without one. A pinned size gives
// the same answer on any host; a partition's size is also held to what the host has left.
bool Space(wchar_t drive, uint64_t* total, uint64_t* free) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  Drive& d = Get(s, drive);
  if (!d.size) return false;
  *total = *d.size;
  *free = *d.size > d.used ? *d.size - d.used : 0;
  if (!d.pinned) *free = std::min(*free, HostFree(d.base));
  return true;
}

}  // namespace qx::files::quota

namespace {

// The drive's description; nothing for a letter the machine has no drive for.
std::optional<qx::machine::Drive> DriveEntry(wchar_t letter) {
  auto snap = qx::machine::Current();
  auto it = snap->drives.find(static_cast<char>(letter));
  if (it == snap->drives.end() || !snap->Listed(it->second, qx::process::Elevated())) return std::nullopt;
  return it->second;
}

// The letter of a root text "X:", "X:\" or "\\?\X:\" (null: the current directory's drive).
wchar_t RootLetter(LPCWSTR root, bool needSeparator, DWORD* error) {
  std::wstring r = root ? root : qx::files::CurrentDirectory().substr(0, 3);
  if (r.size() >= 4 && r.compare(0, 4, L"\\\\?\\") == 0) r = r.substr(4);
  for (auto& c : r)
    if (c == L'/') c = L'\\';
  if (needSeparator && (r.empty() || r.back() != L'\\')) {
    *error = ERROR_INVALID_NAME;
    return 0;
  }
  if (r.size() >= 2 && std::iswalpha(r[0]) && r[1] == L':' && (r.size() == 2 || (r.size() == 3 && r[2] == L'\\')))
    return static_cast<wchar_t>(std::towupper(r[0]));
  qx::files::Target t;
  DWORD e = qx::files::Resolve(r, &t);
  *error = e ? e : t.exists && S_ISDIR(t.target.st_mode) ? ERROR_DIR_NOT_ROOT : ERROR_PATH_NOT_FOUND;
  return 0;
}

}  // namespace

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  if (auto e = qx::faults::Hit("GetDiskFreeSpaceExW")) return Fail(*e, FALSE);
  std::wstring path = lpDirectoryName ? lpDirectoryName : qx::files::CurrentDirectory();
  qx::files::Target t;
  if (DWORD e = qx::files::Resolve(path, &t)) return Fail(e, FALSE);
  uint64_t total = 0, free = 0, caller = 0;
  if (!t.volume.empty()) {
    if (uint32_t e = qx::volfiles::Space(t, &total, &free)) return Fail(e, FALSE);
    caller = free;
  } else if (!t.exists) {
    return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  } else if (!S_ISDIR(t.target.st_mode)) {
    return Fail(ERROR_DIRECTORY, FALSE);
  } else if (qx::files::quota::Space(t.drive, &total, &free)) {
    caller = free;
  } else {
    qx::files::Target root;
    qx::files::Resolve(std::wstring(1, t.drive) + L":\\", &root);
    struct statvfs vfs;
    if (::statvfs(root.host.c_str(), &vfs) != 0) return Fail(qx::files::ErrorFromErrno(errno), FALSE);
    total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    free = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
    caller = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  }
  auto entry = DriveEntry(t.drive);
  if (entry && entry->callerFree) caller = std::min(caller, *entry->callerFree);
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = caller;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = total;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = free;
  return TRUE;
}

namespace {

struct ImageVolumeInfo {
  std::wstring label, fs;
  DWORD serial = 0;
};

std::string BlkidValue(blkid_probe probe, const char* name) {
  const char* value = nullptr;
  size_t size = 0;
  if (blkid_probe_lookup_value(probe, name, &value, &size) != 0 || !value) return "";
  return std::string(value, strnlen(value, size));
}

std::wstring OemText(std::string raw) {
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.pop_back();
  if (raw.empty()) return L"";
  int n = MultiByteToWideChar(CP_OEMCP, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_OEMCP, 0, raw.data(), static_cast<int>(raw.size()), out.data(), n);
  return out;
}

// The file systems Windows mounts here. Each of its drivers looks at its own boot sector alone, so
// another system's mark elsewhere (a RAID member's at the end, a btrfs superblock at 64 KiB) neither
// hides the volume nor makes the probe ambivalent, and libblkid skips the other systems' reads (a
// ZFS probe alone reads 1 MiB).
const char* const kMountedTypes[] = {"vfat", "ntfs", "exfat", nullptr};

// The file system and label at a disk volume's range, by libblkid on the image: nothing is mounted.
uint32_t ProbeImageVolume(const qx::disks::Disk& disk, const qx::disks::Volume& volume, ImageVolumeInfo* info) {
  if (!disk.media) return ERROR_NOT_READY;
  int fd = qx::disks::OpenImage(qx::machine::Root(), disk, false);
  if (fd < 0) return ERROR_UNRECOGNIZED_VOLUME;
  blkid_probe probe = blkid_new_probe();
  uint32_t e = ERROR_UNRECOGNIZED_VOLUME;
  if (probe && blkid_probe_set_device(probe, fd, static_cast<blkid_loff_t>(volume.offset),
                                      static_cast<blkid_loff_t>(volume.length)) == 0) {
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_filter_superblocks_type(probe, BLKID_FLTR_ONLYIN, const_cast<char**>(kMountedTypes));
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_LABELRAW | BLKID_SUBLKS_TYPE |
                                                 BLKID_SUBLKS_VERSION | BLKID_SUBLKS_UUID);
    if (blkid_do_safeprobe(probe) == 0) {
      std::string type = BlkidValue(probe, "TYPE");
      std::string uuid = BlkidValue(probe, "UUID");
      uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
      info->serial =
          static_cast<DWORD>(std::strtoul(uuid.substr(uuid.size() > 8 ? uuid.size() - 8 : 0).c_str(), nullptr, 16));
      e = 0;
      if (type == "vfat") {
        info->fs = BlkidValue(probe, "VERSION") == "FAT32" ? L"FAT32" : L"FAT";
        info->label = OemText(BlkidValue(probe, "LABEL_RAW"));
      } else if (type == "ntfs") {
        info->fs = L"NTFS";
        info->label = qx::utf8::Decode(BlkidValue(probe, "LABEL"));
      } else if (type == "exfat") {
        info->fs = L"exFAT";
        info->label = qx::utf8::Decode(BlkidValue(probe, "LABEL"));
      } else {
        e = ERROR_UNRECOGNIZED_VOLUME;
      }
    }
  }
  if (probe) blkid_free_probe(probe);
  ::close(fd);
  return e;
}

// The disk volume a root names ("X:\\" of a mounted letter or "\\?\Volume{GUID}\\"), probed.
std::optional<uint32_t> ImageRoot(LPCWSTR root, ImageVolumeInfo* info) {
  if (!root) return std::nullopt;
  qx::disks::State state;
  std::string error;
  if (!qx::disks::Load(qx::machine::Root(), &state, &error)) return std::nullopt;
  std::string guid = qx::letters::VolumePathGuid(root);
  std::wstring r = root;
  if (guid.empty() && r.size() == 3 && r[1] == L':' && r[2] == L'\\' && std::iswalpha(r[0]) && r[0] < 128 &&
      !DriveEntry(static_cast<wchar_t>(std::towupper(r[0])))) {
    auto target = qx::letters::OnDisks(state, static_cast<char>(std::towupper(r[0])));
    if (!target) return std::nullopt;
    if (target->guid.empty()) return ERROR_UNRECOGNIZED_VOLUME;
    guid = target->guid;
  }
  if (guid.empty()) return std::nullopt;
  const qx::disks::Disk* disk = nullptr;
  const qx::disks::Volume* volume = state.FindVolume(guid, &disk);
  if (!volume) return ERROR_FILE_NOT_FOUND;
  if (!volume->folder.empty()) {
    return std::nullopt;  // the drive folder answers
  }
  return ProbeImageVolume(*disk, *volume, info);
}

// "X:\\" of a folder-backed volume's GUID root, else empty.
std::wstring FolderRoot(LPCWSTR root) {
  qx::disks::State state;
  std::string error;
  qx::disks::Load(qx::machine::Root(), &state, &error);
  auto letter = state.LetterOf(qx::letters::VolumePathGuid(root));
  return letter ? std::wstring(1, static_cast<wchar_t>(*letter)) + L":\\" : L"";
}

// A folder-backed volume without a letter has no drive in the description: its boot sector names
// the file system, as the disk report reads it; it has no label, and the head of its GUID stands
// for the serial a format would have written.
uint32_t UnletteredFolderVolume(const std::string& guid, ImageVolumeInfo* info) {
  qx::disks::State state;
  std::string error;
  qx::disks::Load(qx::machine::Root(), &state, &error);
  const qx::disks::Disk* disk = nullptr;
  const qx::disks::Volume* volume = state.FindVolume(guid, &disk);
  if (!volume) return ERROR_FILE_NOT_FOUND;
  int fd = qx::disks::OpenImage(qx::machine::Root(), *disk, false);
  std::string fs = fd < 0 ? "" : qx::disks::BootSectorFs(fd, volume->offset);
  if (fd >= 0) ::close(fd);
  if (fs.empty()) return ERROR_UNRECOGNIZED_VOLUME;
  info->fs = qx::utf8::Decode(fs);
  info->serial = static_cast<DWORD>(std::strtoul(volume->guid.substr(1, 8).c_str(), nullptr, 16));
  return 0;
}

BOOL CopyVolumeInfo(const ImageVolumeInfo& info, LPWSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                    LPDWORD flags, LPWSTR fs, DWORD fsSize) {
  if (label && labelSize < info.label.size() + 1) return Fail(ERROR_BAD_LENGTH, FALSE);
  if (fs && fsSize < info.fs.size() + 1) return Fail(ERROR_BAD_LENGTH, FALSE);
  if (label) CopyOut(info.label, label, labelSize);
  if (fs) CopyOut(info.fs, fs, fsSize);
  if (serial) *serial = info.serial;
  if (maxComponent) *maxComponent = 255;
  if (flags) *flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  return TRUE;
}

}  // namespace

BOOL GetVolumeInformationByHandleW(HANDLE hFile, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                                   LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                                   LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer,
                                   DWORD nFileSystemNameSize) {
  auto device = qx::handles::Get<qx::devices::DiskDevice>(hFile);
  if (!device) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (device->guid.empty()) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::wstring root = L"\\\\?\\Volume" + qx::utf8::Decode(device->guid) + L"\\";
  return GetVolumeInformationW(root.c_str(), lpVolumeNameBuffer, nVolumeNameSize, lpVolumeSerialNumber,
                               lpMaximumComponentLength, lpFileSystemFlags, lpFileSystemNameBuffer,
                               nFileSystemNameSize);
}

BOOL GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
                           LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  ImageVolumeInfo image;
  std::wstring folderRoot;
  if (auto e = ImageRoot(lpRootPathName, &image)) {
    if (*e) return Fail(*e, FALSE);
    return CopyVolumeInfo(image, lpVolumeNameBuffer, nVolumeNameSize, lpVolumeSerialNumber, lpMaximumComponentLength,
                          lpFileSystemFlags, lpFileSystemNameBuffer, nFileSystemNameSize);
  }
  if (lpRootPathName && !qx::letters::VolumePathGuid(lpRootPathName).empty()) {
    folderRoot = FolderRoot(lpRootPathName);
    if (folderRoot.empty()) {
      if (uint32_t e = UnletteredFolderVolume(qx::letters::VolumePathGuid(lpRootPathName), &image))
        return Fail(e, FALSE);
      return CopyVolumeInfo(image, lpVolumeNameBuffer, nVolumeNameSize, lpVolumeSerialNumber, lpMaximumComponentLength,
                            lpFileSystemFlags, lpFileSystemNameBuffer, nFileSystemNameSize);
    }
    lpRootPathName = folderRoot.c_str();
  }
  DWORD error = 0;
  wchar_t letter = RootLetter(lpRootPathName, true, &error);
  if (!letter) return Fail(error, FALSE);
  auto entry = DriveEntry(letter);
  if (!entry) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  std::wstring label = qx::utf8::Decode(entry->label.value_or(""));
  std::wstring fs = qx::utf8::Decode(entry->fs.value_or("NTFS"));
  if (lpVolumeNameBuffer && nVolumeNameSize < label.size() + 1) return Fail(ERROR_BAD_LENGTH, FALSE);
  if (lpFileSystemNameBuffer && nFileSystemNameSize < fs.size() + 1) return Fail(ERROR_BAD_LENGTH, FALSE);
  if (lpVolumeNameBuffer) CopyOut(label, lpVolumeNameBuffer, nVolumeNameSize);
  if (lpFileSystemNameBuffer) CopyOut(fs, lpFileSystemNameBuffer, nFileSystemNameSize);
  if (lpVolumeSerialNumber)
    *lpVolumeSerialNumber = entry->serial.value_or(0x51580000u | (static_cast<DWORD>(letter) << 8) | 0x11u);
  if (lpMaximumComponentLength) *lpMaximumComponentLength = 255;
  if (lpFileSystemFlags)
    *lpFileSystemFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK |
                         FILE_PERSISTENT_ACLS | FILE_SUPPORTS_SPARSE_FILES | FILE_SUPPORTS_REPARSE_POINTS;
  return TRUE;
}

namespace {

// The label's 11 blank-padded OEM bytes, ASCII letters upper-cased; false for a label Windows
// refuses on FAT.
bool FatLabelBytes(const std::wstring& label, uint8_t out[11]) {
  std::memset(out, ' ', 11);
  if (label.find_first_of(L"*?.,;:/\\|+=<>[]\"") != std::wstring::npos) return false;
  if (label.empty()) return true;
  char bytes[64];
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_OEMCP, 0, label.data(), static_cast<int>(label.size()), bytes, sizeof bytes, nullptr,
                              &lossy);
  if (n <= 0 || n > 11 || lossy) return false;
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(bytes[i] >= 'a' && bytes[i] <= 'z' ? bytes[i] - 32 : bytes[i]);
  return true;
}

// `info`: the volume as probed when its root was resolved.
uint32_t WriteImageLabel(const qx::disks::Disk& disk, const qx::disks::Volume& volume, const ImageVolumeInfo& info,
                         const std::wstring& label) {
  if (info.fs != L"FAT" && info.fs != L"FAT32") return ERROR_NOT_SUPPORTED;
  uint8_t bytes[11];
  if (!FatLabelBytes(label, bytes)) return ERROR_INVALID_NAME;
  // A volume locked through another handle is out of reach, as for a file opened on it.
  int use = -1;
  if (uint32_t e = qx::volfiles::TakeUse(volume.guid, qx::volfiles::Use::File, &use))
    return e == ERROR_SHARING_VIOLATION ? ERROR_ACCESS_DENIED : e;
  int fd = qx::disks::OpenImage(qx::machine::Root(), disk, true);
  uint32_t e = ERROR_WRITE_PROTECT;
  if (fd >= 0) {
    qx::volfiles::RawChange change(volume.guid);
    qx::fatfs::FileRange range(fd, volume.offset, volume.length);
    e = qx::fatfs::SetRootLabel(range, label.empty() ? nullptr : bytes);
    ::close(fd);
  }
  ::close(use);
  return e;
}

// A folder-backed drive's label is its description's drives.<L>.label: FAT's rules and upper case
// on a FAT drive, at most 32 characters on NTFS.
uint32_t WriteFolderLabel(LPCWSTR root, std::wstring label) {
  std::wstring folderRoot;
  if (root && !qx::letters::VolumePathGuid(root).empty()) {
    folderRoot = FolderRoot(root);
    if (folderRoot.empty()) return ERROR_FILE_NOT_FOUND;
    root = folderRoot.c_str();
  }
  DWORD error = 0;
  wchar_t letter = RootLetter(root, true, &error);
  if (!letter) return error;
  auto entry = DriveEntry(letter);
  if (!entry) return ERROR_PATH_NOT_FOUND;
  if (entry->locked) return ERROR_WRITE_PROTECT;
  uint8_t bytes[11];
  if (entry->fs.value_or("NTFS").rfind("FAT", 0) == 0) {
    if (!FatLabelBytes(label, bytes)) return ERROR_INVALID_NAME;
    for (auto& c : label) c = c < 128 ? static_cast<wchar_t>(std::towupper(c)) : c;
  } else if (label.size() > 32) {
    return ERROR_INVALID_NAME;
  }
  std::string why;
  const std::string key = std::string("drives.") + static_cast<char>(letter) + ".label";
  if (!qx::machine::SetKey(qx::machine::Root(), key, qx::utf8::Encode(label), &why)) return ERROR_ACCESS_DENIED;
  qx::machine::Reload();
  return 0;
}

}  // namespace

BOOL SetVolumeLabelW(LPCWSTR lpRootPathName, LPCWSTR lpVolumeName) {
  const std::wstring label = lpVolumeName ? lpVolumeName : L"";
  ImageVolumeInfo info;
  auto e = ImageRoot(lpRootPathName, &info);
  if (!e) {
    if (uint32_t w = WriteFolderLabel(lpRootPathName, label)) return Fail(w, FALSE);
    return TRUE;
  }
  if (*e) return Fail(*e, FALSE);
  qx::disks::State state;
  std::string error;
  qx::disks::Load(qx::machine::Root(), &state, &error);
  std::string guid = qx::letters::VolumePathGuid(lpRootPathName);
  if (guid.empty()) {
    auto target = qx::letters::OnDisks(state, static_cast<char>(std::towupper(lpRootPathName[0])));
    if (target) guid = target->guid;
  }
  const qx::disks::Disk* disk = nullptr;
  const qx::disks::Volume* volume = state.FindVolume(guid, &disk);
  if (!volume) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (uint32_t w = WriteImageLabel(*disk, *volume, info, label)) return Fail(w, FALSE);
  return TRUE;
}

namespace {

UINT TypeOnDisks(const std::optional<qx::letters::Target>& t) {
  if (!t) return DRIVE_NO_ROOT_DIR;
  if (t->kind == "cdrom") return DRIVE_CDROM;
  return t->removable || t->kind == "floppy" ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

qx::disks::State Disks() {
  qx::disks::State state;
  std::string error;
  qx::disks::Load(qx::machine::Root(), &state, &error);
  return state;
}

}  // namespace

UINT GetDriveTypeW(LPCWSTR lpRootPathName) {
  if (lpRootPathName) {
    std::string guid = qx::letters::VolumePathGuid(lpRootPathName);
    if (!guid.empty()) {
      qx::disks::State state = Disks();
      const qx::disks::Disk* d = nullptr;
      const qx::disks::Volume* v = state.FindVolume(guid, &d);
      if (!v) return DRIVE_NO_ROOT_DIR;
      if (auto letter = state.LetterOf(guid); letter && DriveEntry(static_cast<wchar_t>(*letter)))
        return GetDriveTypeW((std::wstring(1, static_cast<wchar_t>(*letter)) + L":\\").c_str());
      return TypeOnDisks(qx::letters::DeviceTarget(state, "\\Device\\HarddiskVolume" + std::to_string(v->device)));
    }
  }
  DWORD error = 0;
  wchar_t letter = RootLetter(lpRootPathName, false, &error);
  auto entry = letter ? DriveEntry(letter) : std::nullopt;
  if (!entry && letter) return TypeOnDisks(qx::letters::OnDisks(Disks(), static_cast<char>(letter)));
  if (!entry) return DRIVE_NO_ROOT_DIR;
  const std::string& type = entry->type;
  if (type == "removable") return DRIVE_REMOVABLE;
  if (type == "remote") return DRIVE_REMOTE;
  if (type == "cdrom") return DRIVE_CDROM;
  if (type == "ramdisk") return DRIVE_RAMDISK;
  return DRIVE_FIXED;
}

// A drive mapped for the user alone is not listed under an elevated thread token; its letter stays
// taken.
DWORD GetLogicalDrives() {
  DWORD mask = qx::letters::InUse(Disks());
  auto snap = qx::machine::Current();
  bool elevated = qx::process::Elevated();
  for (const auto& [letter, drive] : snap->drives)
    if (letter >= 'A' && letter <= 'Z' && !snap->Listed(drive, elevated)) mask &= ~(1u << (letter - 'A'));
  return mask;
}

DWORD GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::wstring list;
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i)
    if (mask & (1u << i)) list += std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":\\" + L'\0';
  if (!lpBuffer || nBufferLength < list.size() + 1) return static_cast<DWORD>(list.size() + 1);
  std::wmemcpy(lpBuffer, list.data(), list.size());
  lpBuffer[list.size()] = 0;
  return static_cast<DWORD>(list.size());
}

DWORD GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer) {
  wchar_t wide[26 * 4 + 1];
  DWORD n = GetLogicalDriveStringsW(26 * 4 + 1, wide);
  if (!lpBuffer || nBufferLength < n + 1) return n + 1;
  for (DWORD i = 0; i <= n; ++i) lpBuffer[i] = static_cast<char>(wide[i]);  // roots are ASCII
  return n;
}

UINT GetDriveTypeA(LPCSTR lpRootPathName) {
  if (!lpRootPathName) return GetDriveTypeW(nullptr);
  int n = MultiByteToWideChar(CP_ACP, 0, lpRootPathName, -1, nullptr, 0);
  if (n <= 0) return DRIVE_NO_ROOT_DIR;
  std::wstring root(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, lpRootPathName, -1, root.data(), n);
  return GetDriveTypeW(root.c_str());
}
