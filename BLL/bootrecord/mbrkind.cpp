#include "bootrecord/mbrkind.h"

#include "bootrecord/mbr.h"

#include <cstdint>

namespace {

constexpr uint64_t kBootCodeSize = 440;
constexpr uint8_t kZeroBlock[446] = {};
constexpr uint8_t kBootMarker[2] = {0x55, 0xAA};

}  // namespace

int HasBootMarker(const SectorFile* File) { return CompareSectorData(File, 510, kBootMarker, sizeof kBootMarker); }

int IsZeroMbr(const SectorFile* File) { return CompareSectorData(File, 0, kZeroBlock, kBootCodeSize); }

int IsZeroMbrWhole(const SectorFile* File) { return CompareSectorData(File, 0, kZeroBlock, sizeof kZeroBlock); }

const MbrKind MbrKindTable[] = {
    {IsDosMbr, "DOS/NT/95A"},
    {IsDosF2Mbr, "DOS/NT/95A (F2)"},
    {IsWin95bMbr, "Windows 95B/98/98SE/ME"},
    {IsWin2000Mbr, "Windows 2000/XP/2003"},
    {IsVistaMbr, "Windows Vista"},
    {IsWin7Mbr, "Windows 7"},
    {IsRufusMbr, "Rufus"},
    {IsSyslinuxMbr, "Syslinux"},
    {IsReactOsMbr, "ReactOS"},
    {IsKolibriOsMbr, "KolibriOS"},
    {IsGrub4DosMbr, "Grub4DOS"},
    {IsGrub2Mbr, "Grub 2.0"},
    {IsZeroMbr, "Zeroed"},
};
const size_t MbrKindCount = sizeof MbrKindTable / sizeof MbrKindTable[0];
