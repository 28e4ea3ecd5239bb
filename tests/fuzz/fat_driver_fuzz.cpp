// The input is a FAT volume's image, read and changed by the machine's FAT driver straight from
// memory (memory_volume.h): 64 MiB of device, so FAT32 is in reach.
#include <windows.h>

#include "memory_volume.h"

namespace {

namespace fat = qx::fatfs;

constexpr uint64_t kVolumeSize = 64 << 20;

// Short names in the OEM page, as the file layer has the driver read them.
std::wstring DecodeOem(std::string_view bytes) {
  std::wstring out(bytes.size(), L'\0');
  int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

uint32_t Open(memvol::Image& image, std::unique_ptr<fat::Volume>* volume) {
  fat::Options options;
  options.now = [] { return fat::MakeStamp(2024, 5, 17, 13, 45, 31, 250); };
  options.decodeOem = DecodeOem;
  return fat::Volume::Open(image, volume, options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return memvol::Run<fat::Volume>(data, size, kVolumeSize, Open);
}
