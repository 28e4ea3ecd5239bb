// A FAT16 file system written and read straight through a disk handle at a byte offset, without
// the system's file-system driver: the UD area's file system.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#pragma pack(push, 1)
struct tagFAT16_DIRENTRY {
  uint8_t Name[11];  // 8.3, blank padded
  uint8_t Attr;      // 0x10 directory, 0x20 file, 0x08 volume label
  uint8_t Reserved[10];
  uint16_t WriteTime;
  uint16_t WriteDate;
  uint16_t FirstCluster;
  uint32_t FileSize;
};
#pragma pack(pop)
static_assert(sizeof(tagFAT16_DIRENTRY) == 32);

// Percentage copied; false stops the copy.
using Fat16Progress = std::function<bool(int Percent)>;
// (path below the root with backslashes, size in bytes)
using Fat16FileList = std::vector<std::pair<std::wstring, uint32_t>>;

// Boot sector, both FATs and the root directory for Size bytes at Offset (4 KiB clusters, 512 root
// entries); the label in the OEM code page, "NO NAME" when null or empty. Sector size 0 is 512;
// one above 4,096 is refused.
bool CreateFAT16InRawDisk(HANDLE hDrive, uint64_t Offset, uint64_t Size, DWORD SectorSize, const wchar_t* Label);
// The BPB's first lines as the maker and the UD report log them: jump to root entry count.
void LogFat16BpbHead(const uint8_t* BootSector);
// Every file, the root's and (one cluster deep) its folders'; true when the listing completed. A
// path longer than Windows' 32,767 characters marks a damaged area: false.
bool ListFAT16Files(HANDLE hDrive, uint64_t Offset, DWORD SectorSize, Fat16FileList* Files);
// Copies a machine folder ("C:\pe") into the root; true when every file was copied. Host names
// that shorten alike take numeric tails ("LONGNA~1.TXT") in the order they are listed.
bool CopyDirectoryToFAT16(HANDLE hDrive, uint64_t Offset, DWORD SectorSize, const wchar_t* Directory,
                          const Fat16Progress& Progress);
// Files below the folder, recursively.
int CountFilesToCopy(const wchar_t* Directory);

// Local date and time in FAT's words (the UTC time when it cannot be made local).
void ToFatDateTime(const FILETIME* Time, uint16_t* Date, uint16_t* TimeWord);
// The 11-byte blank-padded short name of a host name in the OEM code page.
void MakeFat16ShortName(const wchar_t* Name, uint8_t ShortName[11]);
// "NAME.EXT" from the 11 bytes.
std::wstring Fat16NameToText(const uint8_t ShortName[11]);
// The first index from Start below Count whose FAT entry is 0; 0xFFFF when there is none.
uint32_t FindFreeFat16Cluster(const std::vector<uint16_t>& Fat, uint32_t Start, uint32_t Count);
