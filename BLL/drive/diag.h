// The drive layer's small helpers (its lines, error texts and writers are diskio's).
// The GUID-text buffer is per thread: the drive layer runs on the format worker, the USB list
// refresh and the environment test at once. A returned text lives until the same thread's next call.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" or the 32 digits alone; null for a null GUID.
const char* FormatGuidText(const GUID* guid, bool braced);
bool IsSameGuid(const GUID* guid1, const GUID* guid2);

// The module of that name (UTF-8, without ".dll") when loaded, else loaded from the system folder.
HMODULE LoadSystemDll(const char* name);

// CreateFileW on a thread of its own, given up after timeoutMs (error 258, the open cancelled).
HANDLE OpenFileTimed(const char* path, DWORD dwDesiredAccess, DWORD dwShareMode,
                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile, DWORD timeoutMs);

// "14.91GB": two decimals in the largest unit whose integer quotient exceeds 1024 (up to TB).
std::string SizeToText(uint64_t size);
// The same in MB whatever the size: "8.00MB".
std::string SizeToTextMB(uint64_t size);

// The UD area's 4096-byte header, as it lies on the disk (little-endian).
#pragma pack(push, 1)
struct UDHeader {
  char Signature[4];  // "QXUD"
  uint32_t Version;   // 1
  uint64_t UdStartLBA;
  uint64_t UdSize;
  uint64_t FsOffset;  // 12288
  uint64_t FsSize;
  uint32_t SectorSize;
  uint32_t Checksum;  // ComputeUDHeaderChecksum of bytes 0-43
  uint8_t Reserved[4048];
};
#pragma pack(pop)
static_assert(sizeof(UDHeader) == 4096);
static_assert(offsetof(UDHeader, UdStartLBA) == 8 && offsetof(UDHeader, SectorSize) == 40 &&
              offsetof(UDHeader, Checksum) == 44);

// h = h x 33 + byte over the header's first 44 bytes, modulo 2^32.
uint32_t ComputeUDHeaderChecksum(const UDHeader* header);
