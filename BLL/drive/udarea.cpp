// The UD area's header, writers, report and search.
#include "drive/udarea.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "diskio/log.h"
#include "diskio/writer.h"
#include "drive/access.h"
#include "drive/bootdata.h"
#include "drive/describe.h"
#include "drive/fat16.h"
#include "drive/format.h"

namespace {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 4096;
constexpr uint32_t kSbrSize = 8192, kProtectiveSbrSize = 4096;
constexpr uint32_t kNewDataFile = 8704, kOldDataFile = 8192;
constexpr DWORD kWriteTries = 4;
constexpr uint64_t kMiB = 1 << 20;
constexpr size_t kLbaAt = 0x1B0;
const wchar_t kUdLabel[] = L"青岫PE";

uint32_t SectorSizeOr512(DWORD n) { return n ? n : 512; }

template <class T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool Seek(HANDLE h, uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
}

bool ReadAll(HANDLE h, void* buffer, DWORD size) {
  DWORD n = 0;
  return ReadFile(h, buffer, size, &n, nullptr) && n == size;
}

// 512 bytes of a record that starts a sector: on larger sectors the whole sector goes through.
bool ReadRecord(HANDLE h, uint64_t offset, uint32_t sectorSize, std::vector<uint8_t>* sector, bool* seekFailed) {
  sector->assign(std::max<uint32_t>(sectorSize, 512), 0);
  *seekFailed = !Seek(h, offset);
  return !*seekFailed && ReadAll(h, sector->data(), static_cast<DWORD>(sector->size()));
}

const char* Ok(bool good) { return good ? "[OK]" : "[MISMATCH]"; }

void Rule() { DiskLogPrintf("========================================================"); }

// The data file's bytes (up to `most`), or the Windows error.
DWORD ReadDataFile(const std::wstring& path, size_t most, std::vector<uint8_t>* data, int64_t* fileSize) {
  HandleGuard f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f.valid()) return GetLastError();
  LARGE_INTEGER size{};
  if (fileSize) *fileSize = GetFileSizeEx(f.get(), &size) ? size.QuadPart : 0;
  data->assign(most, 0);
  DWORD got = 0;
  if (!ReadFile(f.get(), data->data(), static_cast<DWORD>(most), &got, nullptr)) return GetLastError();
  data->resize(got);
  return 0;
}

DWORD Result(DWORD code) {
  SetLastError(code);
  return code;
}

bool CheckMbr(HANDLE h, uint64_t offset, uint32_t n) {
  DiskLogPrintf("--- Step 1: Verifying MBR UD LBA at offset 0x1B0 ---");
  std::vector<uint8_t> s;
  bool seekFailed = false;
  if (!ReadRecord(h, 0, n, &s, &seekFailed)) {
    DiskLogPrintf(seekFailed ? "  ERROR: Failed to seek to MBR" : "  ERROR: Failed to read MBR");
    return false;
  }
  bool ok = true;
  const uint16_t marker = Get<uint16_t>(&s[510]);
  DiskLogPrintf("  MBR Boot Signature (0x1FE): 0x%04X %s", marker, marker == 0xAA55 ? "[OK]" : "[INVALID]");
  ok &= marker == 0xAA55;
  const uint32_t lba = Get<uint32_t>(&s[kLbaAt]);
  const uint64_t expected = offset / n;
  DiskLogPrintf("  UD LBA at 0x1B0: %lu (0x%08lX)", lba, lba);
  DiskLogPrintf("  Expected UD LBA: %llu (0x%08llX)", expected, expected);
  if (lba == static_cast<uint32_t>(expected)) {
    DiskLogPrintf("  UD LBA verification: [PASSED]");
  } else if (lba == 0) {
    DiskLogPrintf("  UD LBA verification: [FAILED] - UD LBA is ZERO!");
    DiskLogPrintf("    MBR boot code will not be able to locate UD area.");
    ok = false;
  } else {
    DiskLogPrintf("  UD LBA verification: [FAILED] - Mismatch!");
    ok = false;
  }
  DiskLogPrintf("  MBR Boot code first bytes: %02X %02X %02X", s[0], s[1], s[2]);
  DiskLogPrintf(IsBootCodeStart(s.data()) ? "  MBR Boot code validation: [OK]"
                                          : "  MBR Boot code validation: [WARNING] - May be invalid");
  HexDumpLog("  MBR 0x1B0-0x1BF region", &s[kLbaAt], 16, 1);
  return ok;
}

bool CheckHeader(HANDLE h, uint64_t offset) {
  DiskLogPrintf("--- Step 2: Verifying UD Header ---");
  UDHeader header{};
  if (!Seek(h, offset)) {
    DiskLogPrintf("  ERROR: Failed to seek to UD header at offset %llu", offset);
    return false;
  }
  if (!ReadAll(h, &header, sizeof header)) {
    DiskLogPrintf("  ERROR: Failed to read UD header");
    return false;
  }
  uint32_t signature, expected;
  std::memcpy(&signature, header.Signature, 4);
  std::memcpy(&expected, "QXUD", 4);
  const uint32_t sum = ComputeUDHeaderChecksum(&header);
  DiskLogPrintf("  UD Header location: offset %llu (0x%llX)", offset, offset);
  DiskLogPrintf("  Signature: 0x%08lX (expected 0x%08lX) %s", signature, expected, Ok(signature == expected));
  DiskLogPrintf("  Version: %lu (expected %lu) %s", header.Version, kVersion, Ok(header.Version == kVersion));
  DiskLogPrintf("  UdStartLBA: %llu", header.UdStartLBA);
  DiskLogPrintf("  UdSize: %llu (%s)", header.UdSize, SizeToText(header.UdSize).c_str());
  DiskLogPrintf("  FsOffset: %llu (0x%llX)", header.FsOffset, header.FsOffset);
  DiskLogPrintf("  FsSize: %llu (%s)", header.FsSize, SizeToText(header.FsSize).c_str());
  DiskLogPrintf("  SectorSize: %lu", header.SectorSize);
  DiskLogPrintf("  Checksum: 0x%08lX", header.Checksum);
  DiskLogPrintf("  Calculated Checksum: 0x%08lX %s", sum, Ok(sum == header.Checksum));
  const bool valid = IsValidUDHeader(&header);
  DiskLogPrintf(valid ? "  UD Header validation: [PASSED]" : "  UD Header validation: [FAILED]");
  HexDumpLog("  UD Header (first 64 bytes)", &header, 64, 4);
  return valid;
}

bool CheckSbr(HANDLE h, uint64_t offset, uint32_t n) {
  DiskLogPrintf("--- Step 3: Verifying SBR (Secondary Boot Record) ---");
  const uint64_t at = offset + kHeaderSize;
  std::vector<uint8_t> sbr(kSbrSize);
  if (!Seek(h, at)) {
    DiskLogPrintf("  ERROR: Failed to seek to SBR at offset %llu", at);
    return false;
  }
  if (!ReadAll(h, sbr.data(), kSbrSize)) {
    DiskLogPrintf("  ERROR: Failed to read SBR");
    return false;
  }
  DiskLogPrintf("  SBR location: offset %llu (0x%llX)", at, at);
  DiskLogPrintf("  SBR LBA: %llu", at / n);
  DiskLogPrintf("  SBR size: %lu bytes", kSbrSize);
  const bool valid = IsValidSbrData(sbr.data(), sbr.size());
  if (valid) {
    DiskLogPrintf("  SBR content validation: [PASSED]");
  } else {
    DiskLogPrintf("  SBR content validation: [FAILED] - SBR appears empty or invalid");
    DiskLogPrintf("    The SBR region does not contain valid boot code.");
    DiskLogPrintf("    This is the ROOT CAUSE of boot failure!");
  }
  DiskLogPrintf("  SBR first instruction: %02X %02X %02X", sbr[0], sbr[1], sbr[2]);
  if (sbr[0] == 0x00 || sbr[0] == 0xFF)
    DiskLogPrintf("    [WARNING] SBR starts with 0x%02X - likely no valid code!", sbr[0]);
  HexDumpLog("  SBR (first 64 bytes)", sbr.data(), 64, 4);
  return valid;
}

bool CheckFat16(HANDLE h, uint64_t offset, uint32_t n) {
  DiskLogPrintf("--- Step 4: Verifying FAT16 Boot Sector ---");
  const uint64_t at = offset + kUdFsOffset;
  std::vector<uint8_t> s;
  bool seekFailed = false;
  if (!ReadRecord(h, at, n, &s, &seekFailed)) {
    if (seekFailed)
      DiskLogPrintf("  ERROR: Failed to seek to FAT16 boot sector at offset %llu", at);
    else
      DiskLogPrintf("  ERROR: Failed to read FAT16 boot sector");
    return false;
  }
  const uint16_t marker = Get<uint16_t>(&s[510]);
  DiskLogPrintf("  FAT16 boot sector location: offset %llu (0x%llX)", at, at);
  DiskLogPrintf("  FAT16 LBA: %llu", at / n);
  DiskLogPrintf("  FAT16 Boot Signature (0x1FE): 0x%04X %s", marker, marker == 0xAA55 ? "[OK]" : "[INVALID]");
  DiskLogPrintf("  FAT16 BPB (BIOS Parameter Block):");
  LogFat16BpbHead(s.data());
  DiskLogPrintf("    FAT size (sectors): %u", Get<uint16_t>(&s[22]));
  const uint32_t hidden = Get<uint32_t>(&s[28]), expected = static_cast<uint32_t>(at / n);
  DiskLogPrintf("    Hidden sectors: %lu (0x%08lX)", hidden, hidden);
  DiskLogPrintf("    FS Type: %.8s", reinterpret_cast<const char*>(&s[54]));
  // A wrong hidden-sector count only warns: the boot code finds the area through the MBR.
  if (hidden == expected) {
    DiskLogPrintf("    Hidden sectors verification: [OK]");
  } else if (hidden == 0) {
    DiskLogPrintf("    Hidden sectors verification: [WARNING] - Value is 0");
    DiskLogPrintf("      Expected: %lu. This may cause issues with some boot loaders.", expected);
  } else {
    DiskLogPrintf("    Hidden sectors verification: [MISMATCH]");
    DiskLogPrintf("      Expected: %lu, Actual: %lu", expected, hidden);
  }
  bool code = false;
  for (size_t i = 62; i < 510; ++i) code |= s[i] != 0x00 && s[i] != 0xFF;
  DiskLogPrintf(code ? "    FAT16 boot code (0x3E-0x1FD): [PRESENT]"
                     : "    FAT16 boot code (0x3E-0x1FD): [EMPTY] - FAT16 not directly bootable");
  HexDumpLog("  FAT16 Boot Sector (first 64 bytes)", s.data(), 64, 4);
  return marker == 0xAA55;
}

}  // namespace

bool IsValidUDHeader(const UDHeader* Header) {
  return Header && std::memcmp(Header->Signature, "QXUD", 4) == 0 && Header->Version == kVersion &&
         Header->UdSize >= kUdMinSize && Header->Checksum == ComputeUDHeaderChecksum(Header);
}

void InitUDHeader(UDHeader* Header, uint64_t UdStartLBA, uint64_t UdSize, DWORD SectorSize) {
  if (!Header) return;
  std::memset(Header, 0, sizeof *Header);
  std::memcpy(Header->Signature, "QXUD", 4);
  Header->Version = kVersion;
  Header->UdStartLBA = UdStartLBA;
  Header->UdSize = UdSize;
  Header->FsOffset = kUdFsOffset;
  Header->FsSize = UdSize - kUdFsOffset;
  Header->SectorSize = SectorSize;
  Header->Checksum = ComputeUDHeaderChecksum(Header);
}

bool WriteUDHeader(HANDLE hDrive, uint64_t Offset, UDHeader* Header) {
  Header->Checksum = ComputeUDHeaderChecksum(Header);
  UDHeader copy = *Header;
  DWORD written = 0;
  if (!WriteFileAtOffset(hDrive, Offset, &copy, sizeof copy, &written, kWriteTries)) {
    DiskLogPrintf("WriteUDHeader: Failed to write UD header at offset %llu: %s", Offset, GetLastErrorText());
    return false;
  }
  DiskLogPrintf("WriteUDHeader: UD header written at offset %llu", Offset);
  return true;
}

bool ReadUDHeader(HANDLE hDrive, uint64_t Offset, UDHeader* Header) {
  if (!Seek(hDrive, Offset)) {
    DiskLogPrintf("ReadUDHeader: Failed to seek to offset %llu: %s", Offset, GetLastErrorText());
    return false;
  }
  UDHeader read{};
  if (!ReadAll(hDrive, &read, sizeof read)) {
    DiskLogPrintf("ReadUDHeader: Failed to read UD header: %s", GetLastErrorText());
    return false;
  }
  *Header = read;
  if (!IsValidUDHeader(Header)) {
    uint32_t signature;
    std::memcpy(&signature, Header->Signature, 4);
    DiskLogPrintf("ReadUDHeader: Invalid UD header (signature=0x%08X, version=%d)", signature,
                  static_cast<int>(Header->Version));
    return false;
  }
  DiskLogPrintf("ReadUDHeader: Valid UD header found at offset %llu", Offset);
  DiskLogPrintf("  - UD Size: %s", SizeToText(Header->UdSize).c_str());
  DiskLogPrintf("  - FS Offset: %llu, Size: %s", Header->FsOffset, SizeToText(Header->FsSize).c_str());
  return true;
}

bool FormatUDPartition(HANDLE hDrive, uint64_t Offset, uint64_t Size, DWORD SectorSize) {
  const uint32_t n = SectorSizeOr512(SectorSize);
  DiskLogPrintf("Formatting UD partition at offset %llu, size %s", Offset, SizeToText(Size).c_str());
  // A smaller area could never carry a valid header (and below 12 KiB its file system size wraps).
  if (Size < kUdMinSize) {
    DiskLogPrintf("FormatUDPartition: The UD area must hold at least %s", SizeToText(kUdMinSize).c_str());
    return false;
  }
  UDHeader header;
  InitUDHeader(&header, Offset / n, Size, n);
  DiskLogPrintf("FormatUDPartition: UD layout:");
  DiskLogPrintf("  UD Header: offset %llu (0x%llX), size %lu", Offset, Offset, kHeaderSize);
  DiskLogPrintf("  SBR: offset %llu (0x%llX), size %lu", Offset + kHeaderSize, Offset + kHeaderSize, kSbrSize);
  DiskLogPrintf("  FAT16 FS: offset %llu (0x%llX), size %s", Offset + kUdFsOffset, Offset + kUdFsOffset,
                SizeToText(header.FsSize).c_str());
  if (!WriteUDHeader(hDrive, Offset, &header)) {
    DiskLogPrintf("FormatUDPartition: Failed to write UD header");
    return false;
  }
  DiskLogPrintf("Formatting UD filesystem at offset %llu, size %s...", Offset + kUdFsOffset,
                SizeToText(header.FsSize).c_str());
  if (!CreateFAT16InRawDisk(hDrive, Offset + kUdFsOffset, header.FsSize, n, kUdLabel)) {
    DiskLogPrintf("FormatUDPartition: Failed to format UD filesystem");
    // No valid header over a broken area.
    std::vector<uint8_t> zero(kHeaderSize, 0);
    DWORD written = 0;
    if (!WriteFileAtOffset(hDrive, Offset, zero.data(), kHeaderSize, &written, kWriteTries))
      DiskLogPrintf("FormatUDPartition: Failed to clear the UD header: %s", GetLastErrorText());
    return false;
  }
  DiskLogPrintf("UD partition formatted successfully");
  return true;
}

DWORD WriteSBRToUD(HANDLE hDrive, uint64_t Offset, DWORD SectorSize, int Mode) {
  return WriteSBRToUDFrom(BootDataFilePath(), hDrive, Offset, SectorSize, Mode);
}

DWORD WriteSBRToUDFrom(const std::wstring& DataFile, HANDLE hDrive, uint64_t Offset, DWORD SectorSize, int Mode) {
  const bool protective = Mode == 1;
  DiskLogPrintf("=== WriteSBRToUD: Starting SBR write to UD area ===");
  DiskLogPrintf("  UD start offset: %llu (0x%llX)", Offset, Offset);
  DiskLogPrintf("  Sector size: %lu bytes", SectorSize);
  DiskLogPrintf("  Partition type: %s", protective ? "GPT" : "MBR");
  const uint32_t n = SectorSizeOr512(SectorSize);
  std::vector<uint8_t> data;
  int64_t fileSize = 0;
  if (DWORD e = ReadDataFile(DataFile, kNewDataFile, &data, &fileSize)) {
    DiskLogPrintf("WriteSBRToUD: Failed to open qxmbr.dat");
    return Result(e);
  }
  DiskLogPrintf("  qxmbr.dat file size: %lld bytes (0x%llX)", static_cast<long long>(fileSize),
                static_cast<unsigned long long>(fileSize));
  if (fileSize == kNewDataFile) {
    DiskLogPrintf("  Detected NEW qxmbr.dat format (MBR 512 + SBR 8192 = 8704 bytes)");
  } else if (fileSize == kOldDataFile) {
    DiskLogPrintf("  Detected OLD qxmbr.dat format (8192 bytes, Grub4DOS compatible)");
  } else {
    DiskLogPrintf("  WARNING: Unexpected qxmbr.dat size: %lld bytes", static_cast<long long>(fileSize));
    DiskLogPrintf("    Expected: %d (new format) or %d (old format)", kNewDataFile, kOldDataFile);
  }
  const auto got = static_cast<uint32_t>(data.size());
  if (fileSize == kNewDataFile && got < kNewDataFile) {
    DiskLogPrintf("WriteSBRToUD: Failed to read complete qxmbr.dat, got %u bytes", got);
    return Result(ERROR_MORE_DATA);
  }
  if (got < kOldDataFile) {
    DiskLogPrintf("WriteSBRToUD: qxmbr.dat too small, got %u bytes", got);
    return Result(ERROR_MORE_DATA);
  }
  DiskLogPrintf("  qxmbr.dat loaded: %lu bytes", got);
  if (fileSize == kNewDataFile) {
    const bool marker = data[510] == 0x55 && data[511] == 0xAA;
    DiskLogPrintf("  MBR boot signature: 0x%04X %s", Get<uint16_t>(&data[510]), marker ? "[OK]" : "[INVALID]");
    if (!marker) DiskLogPrintf("  WARNING: MBR in qxmbr.dat may be invalid!");
    const uint8_t tag[] = {'U', 'D', '-', 'M', 'B', 'R'};
    DiskLogPrintf(FindBytes(data.data(), 512, tag, sizeof tag)
                      ? "  Custom UD-MBR signature found [OK]"
                      : "  Note: Using standard/Grub4DOS MBR (no UD-MBR signature)");
  }
  const uint32_t sbrSize = fileSize == kNewDataFile ? kSbrSize : std::min<uint32_t>(got - 512, kSbrSize);
  const uint8_t* sbr = &data[512];
  DiskLogPrintf("  SBR data offset in qxmbr.dat: 0x%lX (%lu)", 512u, 512u);
  DiskLogPrintf("  SBR data size: %lu bytes (0x%lX)", sbrSize, sbrSize);
  DiskLogPrintf("  Validating SBR content...");
  HexDumpLog("  SBR (first 64 bytes)", sbr, 64, 4);
  if (IsValidSbrData(sbr, sbrSize)) {
    DiskLogPrintf("  SBR content validation: PASSED");
  } else {
    DiskLogPrintf("  ERROR: SBR content validation FAILED!");
    DiskLogPrintf("  The SBR region in qxmbr.dat may not contain valid boot code.");
    DiskLogPrintf("  This will cause the UD boot process to fail!");
  }
  DiskLogPrintf("  SBR first instruction byte: 0x%02X", sbr[0]);
  if (sbr[0] == 0x00 || sbr[0] == 0xFF)
    DiskLogPrintf("  WARNING: SBR starts with 0x%02X - likely no valid boot code!", sbr[0]);
  const uint32_t writeSize = protective ? kProtectiveSbrSize : sbrSize;
  DiskLogPrintf(protective ? "  Writing protective message SBR to UD (GPT mode)"
                           : "  Writing standard SBR to UD (MBR mode)");
  const uint64_t at = Offset + kHeaderSize;
  DiskLogPrintf("  UD area layout:");
  DiskLogPrintf("    UD Header: offset %llu (0x%llX), size %lu bytes", Offset, Offset, kHeaderSize);
  DiskLogPrintf("    SBR: offset %llu (0x%llX), size %lu bytes", at, at, writeSize);
  DiskLogPrintf("    FAT16 FS: offset %llu (0x%llX)", Offset + kUdFsOffset, Offset + kUdFsOffset);
  DiskLogPrintf("  SBR LBA (for MBR reference): %llu", at / n);
  if (!Seek(hDrive, at)) {
    const DWORD e = GetLastError();
    DiskLogPrintf("WriteSBRToUD: Failed to seek to UD SBR position at offset %llu: %s", at, GetLastErrorText());
    return Result(e);
  }
  // Whole sectors: a short SBR from an odd-sized file is padded with zeros.
  std::vector<uint8_t> out((writeSize + n - 1) / n * n, 0);
  std::memcpy(out.data(), sbr, std::min<size_t>(writeSize, data.size() - 512));
  DWORD written = 0;
  if (!WriteWithRetries(hDrive, out.data(), static_cast<DWORD>(out.size()), &written, kWriteTries)) {
    const DWORD e = GetLastError();
    DiskLogPrintf("WriteSBRToUD: Failed to write SBR to UD area: %s", GetLastErrorText());
    return Result(e ? e : ERROR_WRITE_FAULT);
  }
  DiskLogPrintf("=== WriteSBRToUD: SBR written successfully ===");
  DiskLogPrintf("  Written to offset: %llu (0x%llX)", at, at);
  DiskLogPrintf("  Bytes written: %lu", written);
  return Result(0);
}

bool WriteMBRWithUDInfo(HANDLE hDrive, const DriveFormatParams* Params, int PartitionStyle, int Unused,
                        uint64_t UdStartLBA) {
  (void)Unused;
  return WriteMBRWithUDInfoFrom(BootDataFilePath(), hDrive, Params, PartitionStyle, UdStartLBA);
}

bool WriteMBRWithUDInfoFrom(const std::wstring& DataFile, HANDLE hDrive, const DriveFormatParams* Params,
                            int PartitionStyle, uint64_t UdStartLBA) {
  const uint32_t n = SectorSizeOr512(Params->SectorSize);
  DiskLogPrintf("=== WriteMBRWithUDInfo: Starting MBR write with UD info ===");
  DiskLogPrintf("  Target UD LBA: %llu (0x%llX)", UdStartLBA, UdStartLBA);
  DiskLogPrintf("  Sector size: %lu bytes", n);
  DiskLogPrintf("  Partition type: %s", PartitionStyle == kStyleGpt ? "GPT" : "MBR");
  std::vector<uint8_t> sector;
  bool seekFailed = false;
  if (!ReadRecord(hDrive, 0, n, &sector, &seekFailed)) {
    DiskLogPrintf(seekFailed ? "WriteMBRWithUDInfo: Failed to seek to MBR"
                             : "WriteMBRWithUDInfo: Failed to read current MBR");
    return false;
  }
  DiskLogPrintf("  Current MBR boot signature: 0x%02X%02X", sector[510], sector[511]);
  DiskLogPrintf("  Current MBR disk signature: 0x%02X%02X%02X%02X", sector[443], sector[442], sector[441], sector[440]);
  HexDumpLog("  Current MBR (first 32 bytes)", sector.data(), 32, 2);
  std::vector<uint8_t> image;
  if (ReadDataFile(DataFile, 512, &image, nullptr)) {
    DiskLogPrintf("WriteMBRWithUDInfo: Failed to open qxmbr.dat");
    return false;
  }
  if (image.size() < 512) {
    DiskLogPrintf("WriteMBRWithUDInfo: Failed to read MBR from qxmbr.dat");
    return false;
  }
  DiskLogPrintf("  qxmbr.dat MBR loaded successfully");
  HexDumpLog("  qxmbr.dat MBR (first 32 bytes)", image.data(), 32, 2);
  if (IsBootCodeStart(image.data())) {
    DiskLogPrintf("  qxmbr.dat MBR boot code validation: PASSED");
  } else {
    DiskLogPrintf("  WARNING: qxmbr.dat MBR boot code may be invalid!");
    DiskLogPrintf("  First instruction byte: 0x%02X (expected 0xEB, 0xE9, or 0xFA)", image[0]);
  }
  // Boot code, disk signature and word from the file; table and marker stay the disk's.
  std::memcpy(sector.data(), image.data(), 446);
  const auto lba = static_cast<uint32_t>(UdStartLBA);
  std::memcpy(&sector[kLbaAt], &lba, 4);
  const uint64_t sbrSectors = kHeaderSize / n;
  DiskLogPrintf("  Writing UD LBA to MBR offset 0x1B0:");
  DiskLogPrintf("    UD Start LBA: %llu (0x%08llX)", UdStartLBA, UdStartLBA);
  DiskLogPrintf("    Written value at 0x1B0: 0x%02X%02X%02X%02X", sector[0x1B3], sector[0x1B2], sector[0x1B1],
                sector[0x1B0]);
  DiskLogPrintf("  SBR location calculation:");
  DiskLogPrintf("    UD Header size: %lu bytes (%lu sectors)", kHeaderSize, static_cast<uint32_t>(sbrSectors));
  DiskLogPrintf("    SBR Start LBA: %llu (UD LBA %llu + %lu)", UdStartLBA + sbrSectors, UdStartLBA,
                static_cast<uint32_t>(sbrSectors));
  DiskLogPrintf("  Final MBR layout:");
  HexDumpLog("    Boot code (0x000-0x01F)", sector.data(), 32, 2);
  const uint8_t* a = &sector[kLbaAt];
  DiskLogPrintf("    UD LBA area (0x1B0-0x1B7): %02X %02X %02X %02X %02X %02X %02X %02X", a[0], a[1], a[2], a[3], a[4],
                a[5], a[6], a[7]);
  DiskLogPrintf("    Disk signature (0x1B8-0x1BB): %02X %02X %02X %02X", sector[0x1B8], sector[0x1B9], sector[0x1BA],
                sector[0x1BB]);
  DiskLogPrintf("    Boot signature (0x1FE-0x1FF): %02X %02X", sector[510], sector[511]);
  if (!Seek(hDrive, 0)) {
    DiskLogPrintf("WriteMBRWithUDInfo: Failed to seek to MBR for write");
    return false;
  }
  DWORD written = 0;
  if (!WriteWithRetries(hDrive, sector.data(), static_cast<DWORD>(sector.size()), &written, kWriteTries)) {
    DiskLogPrintf("WriteMBRWithUDInfo: Failed to write MBR with UD info");
    return false;
  }
  DiskLogPrintf("=== WriteMBRWithUDInfo: MBR written successfully ===");
  DiskLogPrintf("  Bytes written: %lu", 512u);
  DiskLogPrintf("  UD LBA at 0x1B0: %llu", static_cast<unsigned long long>(lba));
  DiskLogPrintf("  UD SBR location: LBA %llu (UD LBA %llu + %lu sectors)", lba + sbrSectors,
                static_cast<unsigned long long>(lba), static_cast<uint32_t>(sbrSectors));
  return true;
}

bool VerifyUDPartition(HANDLE hDrive, uint64_t Offset, DWORD SectorSize) {
  Rule();
  DiskLogPrintf("=== VerifyUDPartition: UD Boot Diagnostics Report ===");
  Rule();
  DiskLogPrintf("  UD Start Offset: %llu (0x%llX)", Offset, Offset);
  DiskLogPrintf("  Sector Size: %lu bytes", SectorSize);
  const uint32_t n = SectorSizeOr512(SectorSize);
  bool ok = CheckMbr(hDrive, Offset, n);
  ok &= CheckHeader(hDrive, Offset);
  ok &= CheckSbr(hDrive, Offset, n);
  ok &= CheckFat16(hDrive, Offset, n);
  Rule();
  DiskLogPrintf("=== VerifyUDPartition: Diagnostics Summary ===");
  Rule();
  if (ok) {
    DiskLogPrintf("  Overall Result: [ALL CHECKS PASSED]");
    DiskLogPrintf("  The UD partition appears to be correctly configured.");
    return true;
  }
  DiskLogPrintf("  Overall Result: [SOME CHECKS FAILED]");
  DiskLogPrintf("  The UD boot process may fail due to the issues above.");
  DiskLogPrintf("");
  DiskLogPrintf("  Common issues and solutions:");
  DiskLogPrintf("  1. SBR empty/invalid -> qxmbr.dat needs valid SBR code at offset 0x200+");
  DiskLogPrintf("  2. UD LBA is 0 -> MBR needs UD LBA written at offset 0x1B0");
  DiskLogPrintf("  3. Hidden sectors wrong -> FAT16 BPB needs correct hidden sectors value");
  return false;
}

bool FindUDHeader(DWORD DriveIndex, UDHeader* Header) {
  DriveFormatParams params{};
  // A disk without a mountable partition is still searched: the area lies outside the table.
  if (!DescribeDisk(DriveIndex, &params) && params.DiskSize <= 0) return false;
  HandleGuard h(OpenPhysicalDrive(DriveIndex, false, false, true));
  if (!h.valid()) return false;
  const uint64_t size = static_cast<uint64_t>(params.DiskSize);
  std::vector<uint64_t> candidates;
  if (params.PartitionCount > 0) {
    const uint64_t end = (params.Partitions[0].Offset + params.Partitions[0].Size + kMiB - 1) / kMiB * kMiB;
    if (end < size) candidates.push_back(end);
  }
  for (uint64_t reserve : {500 * kMiB, 256 * kMiB, 128 * kMiB, 100 * kMiB})
    if (reserve < size) candidates.push_back((size - reserve) / kMiB * kMiB);
  for (uint64_t at : candidates)
    if (ReadUDHeader(h.get(), at, Header)) return true;
  return false;
}
