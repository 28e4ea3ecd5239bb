#include "bootrecord/mbrkind.h"

#include <cstdint>

namespace {

constexpr uint64_t kBootCodeSize = 440;
constexpr uint8_t kZeroBlock[446] = {};
constexpr uint8_t kBootMarker[2] = {0x55, 0xAA};

}  // namespace

int HasBootMarker(const SectorFile* File) { return CompareSectorData(File, 510, kBootMarker, sizeof kBootMarker); }

int IsZeroMbr(const SectorFile* File) { return CompareSectorData(File, 0, kZeroBlock, kBootCodeSize); }

const MbrKind MbrKindTable[] = {
    {IsZeroMbr, "Zeroed"},
};
const size_t MbrKindCount = sizeof MbrKindTable / sizeof MbrKindTable[0];
