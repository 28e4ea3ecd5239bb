// The input is a FAT volume's image, read and changed by the machine's FAT driver straight from
// memory (memory_volume.h): 64 MiB of device, so FAT32 is in reach. Short names are decoded by the
// file layer's own OEM decoder.
#include "../../platform/win32/kernel32/volumefiles.h"
#include "memory_volume.h"

namespace {

namespace fat = qx::fatfs;

constexpr uint64_t kVolumeSize = 64 << 20;

uint32_t Open(memvol::Image& image, std::unique_ptr<fat::Volume>* volume) {
  fat::Options options;
  options.now = [] { return fat::MakeStamp(2024, 5, 17, 13, 45, 31, 250); };
  options.decodeOem = qx::volfiles::DecodeOem;
  return fat::Volume::Open(image, volume, options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return memvol::Run<fat::Volume>(data, size, kVolumeSize, Open);
}
