// What the driver's sources read alike on disk: directory slots and little-endian fields.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qx::fatfs {

constexpr size_t kSlot = 32;                       // bytes of one directory entry
constexpr uint8_t kLongAttr = 0x0F, kFree = 0xE5;  // a long-name entry's attributes; a deleted entry's first byte

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }

}  // namespace qx::fatfs
