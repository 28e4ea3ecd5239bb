// A USB stick's image (an MBR with a partition, or a super-floppy), up to 4 MiB, as disk 1 of the
// process's machine with its first volume as E:, through the file calls: the volume's label and
// free space, the root listed two folders deep, every file read whole; then, on a fresh copy, a
// file made, written, renamed and deleted. Checks: nothing past the volume is read or written, and
// a volume the layer refuses is never written. The FAT and NTFS targets share it.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "qx/disks.h"
#include "qx/machine.h"

namespace stick {

constexpr uint64_t kDiskSize = 4 << 20;

inline const qx::fuzz::Disk& TheStick() {
  static const qx::fuzz::Disk stick = qx::fuzz::AddDisk(kDiskSize);
  return stick;
}

// The image as it stands, read past the layer into `bytes` (kept from input to input: a fresh
// 4 MiB buffer each time costs more than the rest of the run); its size is checked too, as bytes
// past the disk's end would be a write outside it.
inline void ReadImage(std::vector<char>* bytes) {
  bytes->resize(kDiskSize + 1);
  int fd = ::open(TheStick().image.c_str(), O_RDONLY | O_CLOEXEC);
  QX_FUZZ_CHECK(fd >= 0);
  ssize_t got = ::pread(fd, bytes->data(), bytes->size(), 0);
  ::close(fd);
  QX_FUZZ_CHECK(got == static_cast<ssize_t>(kDiskSize));
}

inline timespec Stamp() {
  struct stat st;
  QX_FUZZ_CHECK(::stat(TheStick().image.c_str(), &st) == 0);
  return st.st_mtim;
}
inline bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The input as the stick's image, its first volume as E:; the volume's place on the disk, or false
// when the table names none.
inline bool Plug(std::string_view input, qx::disks::Volume* volume) {
  const qx::fuzz::Disk& s = TheStick();
  std::string error;
  QX_FUZZ_CHECK(qx::fuzz::WriteFresh(s.image, input, kDiskSize));
  QX_FUZZ_CHECK(qx::disks::Rescan(qx::fuzz::Machine(), s.number, &error));
  qx::disks::State state;
  QX_FUZZ_CHECK(qx::disks::Load(qx::fuzz::Machine(), &state, &error));
  const qx::disks::Disk* d = state.Find(s.number);
  if (d->volumes.empty()) return false;
  *volume = d->volumes.front();
  QX_FUZZ_CHECK(volume->offset + volume->length <= kDiskSize);
  // Each letter change rewrites the disk records: only when the volume is new.
  auto mounted = state.mounts.find('E');
  if (mounted == state.mounts.end() || !qx::disks::SameGuid(mounted->second, volume->guid))
    QX_FUZZ_CHECK(qx::disks::SetLetter(qx::fuzz::Machine(), s.number, volume->partition, 'E', &error));
  return true;
}

// Reads the file whole; no file on the volume holds more than the volume does.
inline void ReadWhole(const std::wstring& path, uint64_t volumeSize) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<char> buffer(64 << 10);
  uint64_t total = 0;
  DWORD got = 0;
  while (ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
    total += got;
    QX_FUZZ_CHECK(total <= volumeSize);
  }
  CloseHandle(h);
}

inline void List(const std::wstring& folder, int depth, uint64_t volumeSize) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> files, folders;
  size_t entries = 0;
  do {
    // A folder holds at most one entry per 32 bytes of the volume.
    QX_FUZZ_CHECK(++entries <= volumeSize / 32 + 2);
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? folders : files).push_back(folder + name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  for (const auto& f : files) ReadWhole(f, volumeSize);
  if (depth < 2)
    for (const auto& f : folders) List(f + L"\\", depth + 1, volumeSize);
}

// 0, or the error of the volume query that refused the volume.
inline DWORD ReadVolume(uint64_t volumeSize) {
  wchar_t label[MAX_PATH + 1], fs[MAX_PATH + 1];
  DWORD serial = 0, longest = 0, flags = 0;
  if (!GetVolumeInformationW(L"E:\\", label, MAX_PATH + 1, &serial, &longest, &flags, fs, MAX_PATH + 1))
    return GetLastError();
  ULARGE_INTEGER available, total, free;
  if (GetDiskFreeSpaceExW(L"E:\\", &available, &total, &free)) {
    QX_FUZZ_CHECK(total.QuadPart <= volumeSize);
    QX_FUZZ_CHECK(free.QuadPart <= total.QuadPart);
  }
  List(L"E:\\", 0, volumeSize);
  return 0;
}

// The write mode's calls, one at a time.
inline void Create() {
  const std::string data(5000, 'q');
  HANDLE h = CreateFileW(L"E:\\FUZZ.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
  CloseHandle(h);
}
inline void MakeFolder() { CreateDirectoryW(L"E:\\FUZZDIR", nullptr); }
inline void Rename() { MoveFileExW(L"E:\\FUZZ.TXT", L"E:\\FUZZDIR\\Renamed file.txt", 0); }
inline void Delete() { DeleteFileW(L"E:\\FUZZDIR\\Renamed file.txt"); }
inline void RemoveFolder() { RemoveDirectoryW(L"E:\\FUZZDIR"); }

inline const struct {
  const char* what;
  void (*run)();
} kChanges[] = {
    {"a file made and written", Create}, {"a folder made", MakeFolder},        {"the file renamed", Rename},
    {"the file deleted", Delete},        {"the folder removed", RemoveFolder},
};

// One input.
inline int Run(const uint8_t* data, size_t size) {
  if (size > kDiskSize) return -1;
  const std::string_view input = qx::fuzz::Bytes(data, size);
  qx::disks::Volume volume;
  if (!Plug(input, &volume)) return 0;
  const DWORD refused = ReadVolume(volume.length);

  // The same table again: the volume stays where it is.
  QX_FUZZ_CHECK(qx::fuzz::WriteFresh(TheStick().image, input, kDiskSize));
  static std::vector<char> before, after;
  ReadImage(&before);
  const timespec stamp = Stamp();
  for (const auto& change : kChanges) {
    change.run();
    // Every write through the layer stamps the image.
    if (!refused || Stamp() == stamp) continue;
    ReadImage(&after);
    if (std::memcmp(after.data(), before.data(), kDiskSize) != 0)
      qx::fuzz::Fail(
          ("a volume refused with error " + std::to_string(refused) + " was written: " + change.what).c_str(), __FILE__,
          __LINE__);
  }
  ReadImage(&after);
  const size_t start = volume.offset, end = volume.offset + volume.length;
  QX_FUZZ_CHECK(std::memcmp(after.data(), before.data(), start) == 0);
  QX_FUZZ_CHECK(std::memcmp(after.data() + end, before.data() + end, kDiskSize - end) == 0);
  return 0;
}

}  // namespace stick
