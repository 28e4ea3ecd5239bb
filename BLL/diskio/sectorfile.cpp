#include "diskio/sectorfile.h"

#include <cstdlib>
#include <cstring>

#include "diskio/log.h"
#include "diskio/writer.h"

thread_local uint32_t BootSectorSize = 512;

namespace {

// Working buffers live for one call; the allocator is the standard aligned one.
struct WorkBuffer {
  explicit WorkBuffer(size_t alignment) : data(static_cast<uint8_t*>(std::aligned_alloc(alignment, MAX_DATA_LEN))) {}
  ~WorkBuffer() { std::free(data); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  uint8_t* data;
};

void LogSectors(uint64_t StartSector, uint64_t nSectors, uint64_t SectorSize) {
  DiskLogPrintf("  StartSector: 0x%08llx, nSectors: 0x%llx, SectorSize: 0x%llx\n", StartSector, nSectors, SectorSize);
}

// Refuses a transfer of 4 GiB or more and moves the handle to its first sector (logged).
bool StartTransfer(const char* name, HANDLE Handle, uint64_t SectorSize, uint64_t StartSector, uint64_t nSectors,
                   uint64_t* size) {
  *size = nSectors * SectorSize;
  if (*size > 0xFFFFFFFFull) {
    DiskLogPrintf("%s: nSectors x SectorSize is too big\n", name);
    return false;
  }
  LARGE_INTEGER where;
  where.QuadPart = static_cast<LONGLONG>(StartSector * SectorSize);
  if (!SetFilePointerEx(Handle, where, nullptr, FILE_BEGIN)) {
    DiskLogPrintf("%s: Could not access sector 0x%08llx - %s\n", name, StartSector, GetLastErrorText());
    return false;
  }
  return true;
}

// The span of whole sectors that holds the range, or false (logged) when it is too long.
struct Span {
  uint64_t address, start, count;
};

bool SpanOf(const SectorFile* File, uint64_t Position, uint64_t Len, const char* name, Span* span) {
  const uint64_t s = BootSectorSize;
  span->address = Position + File->Offset;
  span->start = span->address / s;
  span->count = (span->address + Len + s - 1) / s - span->start;
  if (span->count * s > MAX_DATA_LEN) {
    DiskLogPrintf("%s: Please increase MAX_DATA_LEN in file\n", name);
    return false;
  }
  if (Len > 0xFFFFFFFFull) {
    DiskLogPrintf("%s: Len is too big\n", name);
    return false;
  }
  return true;
}

}  // namespace

void SetBootSectorSize(uint32_t SectorSize) {
  BootSectorSize = SectorSize;
  if (SectorSize < 512 || SectorSize > 65536) BootSectorSize = 512;
}

int64_t read_sectors(HANDLE Handle, uint64_t SectorSize, uint64_t StartSector, uint64_t nSectors, void* Buffer) {
  uint64_t size = 0;
  if (!StartTransfer("read_sectors", Handle, SectorSize, StartSector, nSectors, &size)) return -1;
  DWORD got = 0;
  if (ReadFile(Handle, Buffer, static_cast<DWORD>(size), &got, nullptr) && got == size) return got;
  DiskLogPrintf("read_sectors: Read error %s\n", GetLastError() ? GetLastErrorText() : "");
  DiskLogPrintf("  Read: %d, Expected: %llu\n", got, size);
  LogSectors(StartSector, nSectors, SectorSize);
  return -1;
}

int64_t write_sectors(HANDLE Handle, uint64_t SectorSize, uint64_t StartSector, uint64_t nSectors, const void* Buffer) {
  uint64_t size = 0;
  if (!StartTransfer("write_sectors", Handle, SectorSize, StartSector, nSectors, &size)) return -1;
  DWORD written = 0;
  if (!WriteWithRetries(Handle, Buffer, static_cast<DWORD>(size), &written, 4)) {
    DiskLogPrintf("write_sectors: Write error %s\n", GetLastErrorText());
    LogSectors(StartSector, nSectors, SectorSize);
    return -1;
  }
  if (written != size) {
    DiskLogPrintf("write_sectors: Write error\n");
    DiskLogPrintf("  Wrote: %d, Expected: %llu\n", written, size);
    LogSectors(StartSector, nSectors, SectorSize);
    return -1;
  }
  return written;
}

int read_data(const SectorFile* File, uint64_t Position, void* Buffer, uint64_t Len) {
  WorkBuffer work(16);
  if (!work.data) return 0;
  Span span;
  if (!SpanOf(File, Position, Len, "read_data", &span)) return 0;
  const uint64_t s = BootSectorSize;
  if (read_sectors(File->Handle, s, span.start, span.count, work.data) <= 0) return 0;
  // An empty range may come with a null buffer, which memcpy must never be given.
  if (Len) std::memcpy(Buffer, work.data + (span.address - span.start * s), static_cast<size_t>(Len));
  return 1;
}

int write_data(const SectorFile* File, uint64_t Position, const void* Buffer, uint64_t Len) {
  WorkBuffer work(4096);
  if (!work.data) return 0;
  Span span;
  if (!SpanOf(File, Position, Len, "write_data", &span)) return 0;
  const uint64_t s = BootSectorSize;
  if (read_sectors(File->Handle, s, span.start, span.count, work.data) <= 0) return 0;
  if (Len) std::memcpy(work.data + (span.address - span.start * s), Buffer, static_cast<size_t>(Len));
  return write_sectors(File->Handle, s, span.start, span.count, work.data) > 0 ? 1 : 0;
}

int CompareSectorData(const SectorFile* File, uint64_t Position, const void* Buffer, uint64_t Len) {
  WorkBuffer copy(16);
  if (!copy.data) return 0;
  if (!read_data(File, Position, copy.data, Len)) return 0;
  return Len == 0 || std::memcmp(copy.data, Buffer, static_cast<size_t>(Len)) == 0 ? 1 : 0;
}
