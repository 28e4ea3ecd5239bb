// The input is an NTFS volume's image, read and changed through libntfs-3g behind the machine's
// NTFS access straight from memory (memory_volume.h); the checks are on our side of the library.
#include "memory_volume.h"
#include "qx/volfs.h"

namespace {

constexpr uint64_t kVolumeSize = 4 << 20;

uint64_t Now() { return 133600000000000000ull; }  // FILETIME ticks of a day in 2024

uint32_t Open(memvol::Image& image, std::unique_ptr<qx::volfs::FileSystem>* volume) {
  return qx::volfs::OpenNtfs(image, Now, volume);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return memvol::Run<qx::volfs::FileSystem>(data, size, kVolumeSize, Open);
}
