// What every fuzz target shares: the process's one machine, checks that keep a failing input, and
// fresh copies of an input where the reader finds it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qx::fuzz {

// The process's machine: made in a temporary folder before the first input (LLVMFuzzerInitialize,
// which this library defines weakly: a target's own calls this), QX_MACHINE naming it; removed at
// the process's end.
const std::string& Machine();

// A broken promise of the code under test: says what and where on stderr, then aborts, so libFuzzer
// keeps the input as a crash and the replay fails.
[[noreturn]] void Fail(const char* what, const char* file, int line);

// The bytes as a new file at a host path (a new inode, so nothing that kept the old one's state
// serves it), zero-extended to `size` when that is larger; false when it cannot be written.
bool WriteFresh(const std::string& path, std::string_view bytes, uint64_t size = 0);
// The same with pieces at their offsets (in increasing order), zeros between them.
struct Piece {
  uint64_t at = 0;
  std::string_view bytes;
};
bool WriteFresh(const std::string& path, std::initializer_list<Piece> pieces, uint64_t size);

// A disk of the process's machine (a USB stick when removable) and its image on the host.
struct Disk {
  uint32_t number = 0;
  uint64_t size = 0;
  std::string image;
};
// Adds a disk to the machine; call it once per disk (a static's initialiser).
Disk AddDisk(uint64_t size, uint32_t sectorSize = 512, bool removable = true);

// The input as text.
inline std::string_view Bytes(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

}  // namespace qx::fuzz

#define QX_FUZZ_CHECK(condition) ((condition) ? (void)0 : qx::fuzz::Fail(#condition, __FILE__, __LINE__))
