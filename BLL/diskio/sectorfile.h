// The sector file: the library sector size, whole-sector transfers and the byte-range reads and
// writes every boot record operation is built on; below both the boot records and the drive layer.
#pragma once
#include <windows.h>

#include <cstdint>

// The caller's open disk or volume and the byte offset of the boot record in it.
struct SectorFile {
  HANDLE Handle;
  uint64_t Offset;
};

// The largest span of whole sectors one byte-range operation covers, and its buffer size.
constexpr uint32_t MAX_DATA_LEN = 0x10000;

// The library sector size, 512 to 65,536 bytes. One per thread (512 when the thread starts):
// workers describe other disks while the format worker writes its stick, so a process-wide value
// would hand one disk's sector size to another's transfers. Callers set it on their thread first.
extern thread_local uint32_t BootSectorSize;

// Values below 512 or above 65,536 become 512; anything between is kept (1,000 included).
void SetBootSectorSize(uint32_t SectorSize);

// nSectors whole sectors at StartSector x SectorSize: the bytes moved, or -1 (logged).
int64_t read_sectors(HANDLE Handle, uint64_t SectorSize, uint64_t StartSector, uint64_t nSectors, void* Buffer);
// Written through WriteWithRetries (diskio/writer.h) with 4 tries.
int64_t write_sectors(HANDLE Handle, uint64_t SectorSize, uint64_t StartSector, uint64_t nSectors, const void* Buffer);

// Len bytes at File.Offset + Position through the whole sectors of BootSectorSize that hold
// them: 1, or 0 on failure (logged).
int read_data(const SectorFile* File, uint64_t Position, void* Buffer, uint64_t Len);
// Read-modify-write of those sectors; the bytes around the range go back as they were.
int write_data(const SectorFile* File, uint64_t Position, const void* Buffer, uint64_t Len);
// 1 when the range reads and equals Buffer; 0 when it differs or cannot be read.
int CompareSectorData(const SectorFile* File, uint64_t Position, const void* Buffer, uint64_t Len);
