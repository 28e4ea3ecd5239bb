// The volume label's root-directory entry: the one Windows writes and libblkid reads first. The
// boot sector's label field is left as the formatter wrote it.
#include <cstring>
#include <vector>

#include "ondisk.h"
#include "qx/fatfs.h"

namespace qx::fatfs {

namespace {

constexpr uint8_t kEnd = 0x00;

struct RootSpans {
  std::vector<std::pair<uint64_t, uint64_t>> spans;  // byte offset and length of each root piece
};

// The root directory's byte ranges: the fixed root of FAT12/16, the cluster chain of FAT32.
uint32_t FindRoot(Device& device, RootSpans* root) {
  uint8_t boot[512];
  if (uint32_t e = device.Read(0, boot, sizeof boot)) return e;
  const uint32_t bps = Le16(boot + 11), spc = boot[13], reserved = Le16(boot + 14), fats = boot[16];
  const uint32_t rootEntries = Le16(boot + 17);
  const uint32_t fatSize = Le16(boot + 22) ? Le16(boot + 22) : Le32(boot + 36);
  if (bps < 512 || spc == 0 || fats == 0 || fatSize == 0) return code::kUnrecognizedVolume;
  const uint64_t fatStart = uint64_t{reserved} * bps, dataStart = fatStart + uint64_t{fats} * fatSize * bps;
  if (rootEntries) {
    root->spans.push_back({dataStart, uint64_t{rootEntries} * kSlot});
    return 0;
  }
  const uint64_t cluster = uint64_t{spc} * bps;
  uint32_t next = Le32(boot + 44);
  for (int guard = 0; next >= 2 && next < 0x0FFFFFF7 && guard < 65536; ++guard) {
    root->spans.push_back({dataStart + (next - 2) * cluster, cluster});
    uint8_t entry[4];
    if (uint32_t e = device.Read(fatStart + uint64_t{next} * 4, entry, 4)) return e;
    next = Le32(entry) & 0x0FFFFFFF;
  }
  return root->spans.empty() ? code::kFileCorrupt : 0;
}

}  // namespace

uint32_t SetRootLabel(Device& device, const uint8_t* label) {
  RootSpans root;
  if (uint32_t e = FindRoot(device, &root)) return e;
  int64_t existing = -1, free = -1;
  for (const auto& [at, length] : root.spans) {
    std::vector<uint8_t> bytes(length);
    if (uint32_t e = device.Read(at, bytes.data(), bytes.size())) return e;
    for (uint64_t i = 0; i < length && existing < 0; i += kSlot) {
      const uint8_t* s = bytes.data() + i;
      if (s[0] == kEnd || s[0] == kFree) {
        if (free < 0) free = static_cast<int64_t>(at + i);
        if (s[0] == kEnd) break;
        continue;
      }
      if ((s[11] & kLongAttr) != kLongAttr && (s[11] & kLabel)) existing = static_cast<int64_t>(at + i);
    }
  }
  if (!label) {
    if (existing < 0) return 0;
    const uint8_t gone = kFree;
    return device.Write(static_cast<uint64_t>(existing), &gone, 1);
  }
  int64_t at = existing >= 0 ? existing : free;
  if (at < 0) return code::kDiskFull;
  uint8_t entry[kSlot] = {};
  std::memcpy(entry, label, 11);
  entry[11] = kLabel;
  return device.Write(static_cast<uint64_t>(at), entry, sizeof entry);
}

}  // namespace qx::fatfs
