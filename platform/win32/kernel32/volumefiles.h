// Files on image-backed volumes: the file calls' second kind of target, served by the machine's
// FAT driver. Each call runs under the volume's host lock, so processes that share the machine
// never interleave their changes; a process keeps the tables it read while the volume's generation
// (bumped by every writer, raw ones included) and its image stay the same.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qx/disks.h"
#include "qx/files.h"
#include "qx/hostlock.h"
#include "qx/io.h"

namespace qx::volfiles {

using qx::files::Target;

// A short name in the machine's OEM code page, as the FAT driver is given it to read.
std::wstring DecodeOem(std::string_view bytes);

// The machine's disk records as last read: read again only when disks.json was replaced (every
// writer replaces it, so its inode changes); null when there are none.
std::shared_ptr<const qx::disks::State> Disks(const std::string& root);

// CreateFileW's dispositions, access, share modes and attributes on a volume's file; 32 on a volume
// locked by another handle, 21 on one dismounted by another. With `room`, before anything is made:
// 112 when that many bytes of file data would not fit on the volume, 223 past its largest file.
// With `size`, the file's size as the open found it (a copy needs no second look). With
// `contents`, CREATE_NEW and CREATE_ALWAYS write them into the file they make or empty, in the
// open's own call, and leave the handle past them.
uint32_t Open(const Target& t, DWORD access, DWORD share, DWORD disposition, DWORD flags,
              std::shared_ptr<qx::io::Stream>* out, DWORD* lastError, uint64_t room = 0, uint64_t* size = nullptr,
              std::string_view contents = {});
// 2 or 3 when missing.
uint32_t Attributes(const Target& t, WIN32_FILE_ATTRIBUTE_DATA* data);
uint32_t SetAttributes(const Target& t, DWORD attributes);
// The entries of a folder matching a pattern, "." and ".." first outside the root.
uint32_t Find(const Target& folder, const std::wstring& pattern, std::vector<WIN32_FIND_DATAW>* out);
uint32_t MakeFolder(const Target& t);
uint32_t RemoveFolder(const Target& t);
uint32_t Delete(const Target& t);
// A move inside one volume; 17 (ERROR_NOT_SAME_DEVICE) across volumes.
uint32_t Move(const Target& from, const Target& to, DWORD flags);
uint32_t Space(const Target& t, uint64_t* total, uint64_t* free);

// This thread's calls on one volume, from the first to the object's end, under one hold of the
// volume's lock: the first call checks the records, the image and the generation, and the end
// bumps the generation once if any call wrote. Other threads and processes wait for the volume
// meanwhile, so a hold spans a few quick calls and never a wait on another thread. A thread holds
// one volume at a time, and its calls name it as the hold does: a second hold while one lasts
// changes nothing.
class Hold {
 public:
  explicit Hold(const std::string& guid);
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  struct Grip;

 private:
  std::unique_ptr<Grip> grip_;  // null for a second hold
};

// A volume's use across the machine's processes: byte-range locks on its record in locks/, one
// byte for open files (a process holds it once for all of its files there), one for a handle that
// locked the volume, one for a handle that dismounted it, each kept while its descriptor stays open
// (the kernel drops it with a killed process).
enum class Use { File = 0, Lock = 1, Dismount = 2 };
// 0 and *fd (closing it gives the use back), or: a file on a locked volume 32, on a dismounted
// one 21; a lock while a file is open or another handle holds the lock 5.
uint32_t TakeUse(const std::string& guid, Use use, int* fd);
// A file is open on the volume, in any process.
bool FilesOpen(const std::string& guid);

// A raw write over a volume's bytes: the volume's host lock held for its life, and at its end
// every process told to read the file system afresh.
class RawChange {
 public:
  explicit RawChange(const std::string& guid);
  ~RawChange();

 private:
  qx::HostLock lock_;
};

// The volume was changed by other means than its file calls (dismounted, its disk rescanned).
inline void Changed(const std::string& guid) { RawChange{guid}; }

}  // namespace qx::volfiles
