// Handles on the machine's disks, volumes and partitions: raw transfers over the disk images
// under Windows' sector rules, sharing, locks and the disk fault rules.
#pragma once
#include <windows.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qx/disks.h"
#include "qx/faults.h"
#include "qx/io.h"

namespace qx::devices {

enum class Kind { Disk, Volume, Partition };

class DiskDevice : public qx::io::Stream {
 public:
  ~DiskDevice() override;
  uint32_t Read(void* buffer, uint32_t size, uint32_t* done) override;
  uint32_t Write(const void* buffer, uint32_t size, uint32_t* done) override;
  uint32_t Seek(int64_t distance, uint32_t method, int64_t* position) override;
  uint32_t Flush() override;

  // Fixed at open.
  Kind kind = Kind::Disk;
  std::string root;  // the machine folder
  uint32_t disk = 0;
  uint32_t plugs = 0;      // the disk's arrival the handle was opened on
  uint32_t partition = 0;  // Windows partition number; 0 for the whole disk
  std::string guid;        // the volume's GUID when the handle is on a volume
  uint64_t base = 0, length = 0;
  uint32_t sectorSize = 512;
  bool canRead = false, canWrite = false;
  bool folderBacked = false;
  bool media = true;  // false: transfers, geometry and layouts give ERROR_NOT_READY
  DWORD share = 0;
  std::string shareKey;
  std::vector<std::pair<uint64_t, uint64_t>> folderRanges;  // disk handles: folder-backed volumes
  struct Extent {
    uint64_t offset = 0, length = 0;
    std::string guid;
  };
  std::vector<Extent> imageVolumes;         // disk handles: image-backed volumes, whose open files refuse raw writes
  std::vector<qx::faults::DiskRule> rules;  // the disk's fault rules at open
  int fd = -1;

  std::mutex mutex;
  uint64_t position = 0;
  bool locked = false;
  bool dismounted = false;
  // An image-backed volume's machine-wide locked and dismounted marks, held while these stay open.
  int lockUse = -1, dismountUse = -1;

  // 0 while the disk the handle was opened on is still plugged in, else ERROR_DEVICE_NOT_CONNECTED
  // (pulled out, or pulled and put back since).
  uint32_t Connected() const;

  // The disk's record as disks.json has it now.
  bool Describe(qx::disks::State* state, const qx::disks::Disk** d) const;
  qx::parttable::Disk Image() const { return {fd, length, sectorSize}; }

 private:
  // mutex held: 0 and the bytes a transfer at the position moves (up to the end), or the error.
  uint32_t Span(uint32_t size, uint64_t* n) const;
  // mutex held: the first rule of that kind whose LBA the transfer touches and that may fire.
  const qx::faults::DiskRule* Fault(qx::faults::DiskRule::Kind kind, uint64_t n) const;
  // mutex held: advances the position; the last error is 0, as Windows leaves it.
  uint32_t Moved(uint64_t n, uint32_t* done);
  // mutex held: an unplug_at rule over the transfer pulls the disk out; ERROR_DEVICE_NOT_CONNECTED then.
  uint32_t Unplugged(uint64_t n);

  // The answer of Connected for the disks.json last looked at (inode, change time, size).
  mutable std::mutex plugMutex_;
  mutable std::array<int64_t, 4> plugKey_{};  // plugMutex_
  mutable uint32_t plugAnswer_ = 0;           // plugMutex_
};

// Opens the device forms \\.\PhysicalDriveN, \\.\X:, \\?\X:, \\?\Volume{GUID} and
// \\?\GLOBALROOT\Device\HarddiskNPartitionM; nullopt for any other path.
std::optional<uint32_t> Open(std::wstring_view path, DWORD access, DWORD share, HANDLE* out);

// Other open handles with the same share key, and whether a holder process is listed for it.
size_t OthersOpen(const DiskDevice& self);

// A fault rule (by its id) that may fire once more in this process (up to `times`), after letting
// its first `after` matches pass; counts the passes and the firing.
bool Consume(const std::string& id, std::optional<uint64_t> times, uint64_t after = 0);

// Ends a hanging open of the thread with that id; false when it has none.
bool CancelPendingOpen(DWORD tid);

}  // namespace qx::devices
