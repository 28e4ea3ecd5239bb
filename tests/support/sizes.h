// The byte sizes tests lay out disks, partitions and files in.
#pragma once
#include <cstdint>

namespace qx::test {

inline constexpr uint64_t kMiB = uint64_t{1} << 20;
inline constexpr uint64_t kGiB = uint64_t{1} << 30;

}  // namespace qx::test
