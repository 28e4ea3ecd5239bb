// qxdev disk: the sector file and the drive layer's helpers on the machine's physical drives.
// Debugger lines go to stderr (to stdout for diag, whose report they are).
#include <windows.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bootrecord/file.h"
#include "drive/diag.h"
#include "qx/debugout.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "disk";

// The physical drive number: Windows numbers drives with a DWORD.
std::optional<uint64_t> DriveNumber(const std::string& s) { return qxdev::Number("the drive number", s, UINT32_MAX); }

// A position in 512-byte units, whose byte offset still fits the file pointer's 64 bits.
std::optional<uint64_t> SectorPosition(const std::string& s) {
  return qxdev::Number("the sector position", s, INT64_MAX / 512);
}

// Prints the debugger output while it lives, one line per text.
class DebugEcho {
 public:
  explicit DebugEcho(bool toStdout)
      : id_(qx::debugout::Listen([toStdout](const std::wstring& text) {
          std::wstring line = text;
          while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
          toStdout ? qxdev::Out(line) : qxdev::Err(line);
        })) {}
  ~DebugEcho() { qx::debugout::Unlisten(id_); }

 private:
  int id_;
};

std::string DrivePath(uint64_t n) { return "\\\\.\\PhysicalDrive" + std::to_string(n); }

HANDLE OpenDrive(uint64_t n, DWORD access) {
  std::wstring path = qxdev::Wide(DrivePath(n));
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) DiskLogPrintf("Could not open %s: %s", DrivePath(n).c_str(), GetLastErrorText());
  return h;
}

// The library sector size from the drive's geometry, as the drive layer sets it.
bool UseDriveSectorSize(HANDLE h, DWORD* sectorSize) {
  DISK_GEOMETRY g{};
  DWORD got = 0;
  if (!DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &got, nullptr)) {
    DiskLogPrintf("Could not get the drive geometry: %s", GetLastErrorText());
    return false;
  }
  SetBootSectorSize(g.BytesPerSector);
  *sectorSize = g.BytesPerSector;
  return true;
}

void PrintHex(const std::vector<uint8_t>& bytes) {
  static const wchar_t digits[] = L"0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); i += 32) {
    std::wstring line;
    for (size_t j = i; j < bytes.size() && j < i + 32; ++j) {
      line += digits[bytes[j] >> 4];
      line += digits[bytes[j] & 15];
    }
    qxdev::Out(line);
  }
}

int WriteSector(const std::vector<std::string>& args) {
  if (args.size() != 3) return qxdev::Usage(kFamily);
  auto n = DriveNumber(args[0]);
  auto pos = n ? SectorPosition(args[1]) : std::nullopt;
  if (!pos || !qxdev::Given("the FILE", args[2])) return qxdev::kRefused;
  std::ifstream in(args[2], std::ios::binary);
  if (!in) {
    qxdev::Err(L"cannot read " + qxdev::Wide(args[2]));
    return 2;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DebugEcho echo(false);
  HANDLE h = OpenDrive(*n, GENERIC_READ | GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD sectorSize = 0;
  bool ok = UseDriveSectorSize(h, &sectorSize);
  SectorFile file{h, 0};
  ok = ok && write_data(&file, *pos * 512, data.data(), data.size());
  CloseHandle(h);
  if (!ok) {
    qxdev::Err(L"write_data failed");
    return 1;
  }
  qxdev::Out(L"wrote " + std::to_wstring(data.size()) + L" bytes at offset " + std::to_wstring(*pos * 512) +
             L" (sector size " + std::to_wstring(sectorSize) + L")");
  return 0;
}

int ReadSector(const std::vector<std::string>& args) {
  if (args.size() != 2) return qxdev::Usage(kFamily);
  auto n = DriveNumber(args[0]);
  auto pos = n ? SectorPosition(args[1]) : std::nullopt;
  if (!pos) return qxdev::kRefused;
  DebugEcho echo(false);
  HANDLE h = OpenDrive(*n, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD sectorSize = 0;
  std::vector<uint8_t> data(512);
  SectorFile file{h, 0};
  bool ok = UseDriveSectorSize(h, &sectorSize) && read_data(&file, *pos * 512, data.data(), data.size());
  CloseHandle(h);
  if (!ok) {
    qxdev::Err(L"read_data failed");
    return 1;
  }
  PrintHex(data);
  return 0;
}

int ReadRaw(const std::vector<std::string>& args) {
  if (args.size() != 3) return qxdev::Usage(kFamily);
  auto n = DriveNumber(args[0]);
  auto offset = n ? qxdev::Number("the offset", args[1], INT64_MAX) : std::nullopt;
  auto length = offset ? qxdev::Number("the length", args[2], 0x10000000) : std::nullopt;
  if (!length) return qxdev::kRefused;
  DebugEcho echo(false);
  HANDLE h = OpenDrive(*n, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) return 1;
  LARGE_INTEGER where;
  where.QuadPart = static_cast<LONGLONG>(*offset);
  std::vector<uint8_t> data(*length);
  DWORD got = 0;
  const char* failed = nullptr;
  if (!SetFilePointerEx(h, where, nullptr, FILE_BEGIN))
    failed = "SetFilePointerEx";
  else if (!ReadFile(h, data.data(), static_cast<DWORD>(data.size()), &got, nullptr))
    failed = "ReadFile";
  if (failed) qxdev::Err(qxdev::Wide(std::string(failed) + " failed: " + GetLastErrorText()));
  CloseHandle(h);
  if (failed) return 1;
  data.resize(got);
  PrintHex(data);
  return 0;
}

const char* BusName(STORAGE_BUS_TYPE bus) {
  switch (bus) {
    case BusTypeUsb:
      return "usb";
    case BusTypeSata:
      return "sata";
    case BusTypeNvme:
      return "nvme";
    case BusTypeVirtual:
      return "virtual";
    default:
      return "unknown";
  }
}

int Diag(const std::vector<std::string>& args) {
  if (args.size() != 1) return qxdev::Usage(kFamily);
  auto n = DriveNumber(args[0]);
  if (!n) return qxdev::kRefused;
  DebugEcho echo(true);
  std::string path = DrivePath(*n);
  HANDLE h = OpenFileTimed(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr, 3000);
  if (h == INVALID_HANDLE_VALUE) {
    DiskLogPrintf("Could not open %s: %s", path.c_str(), GetLastErrorText());
    return 1;
  }
  DiskLogPrintf("Opened %s", path.c_str());
  BYTE geometry[256] = {};
  BYTE descriptor[512] = {};
  std::vector<BYTE> layout(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                           128 * sizeof(PARTITION_INFORMATION_EX));
  STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
  DWORD got = 0;
  bool ok =
      DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry, sizeof geometry, &got, nullptr) &&
      DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor, sizeof descriptor, &got,
                      nullptr) &&
      DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, layout.data(), static_cast<DWORD>(layout.size()),
                      &got, nullptr);
  if (!ok) {
    DiskLogPrintf("Could not describe %s: %s", path.c_str(), GetLastErrorText());
    CloseHandle(h);
    return 1;
  }
  auto* g = reinterpret_cast<DISK_GEOMETRY_EX*>(geometry);
  auto* d = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(descriptor);
  auto* l = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(layout.data());
  uint64_t size = static_cast<uint64_t>(g->DiskSize.QuadPart);
  DiskLogPrintf("Size: %s (%llu bytes)", SizeToText(size).c_str(), size);
  DiskLogPrintf("Sector size: %lu, media type: %d, bus: %s", g->Geometry.BytesPerSector,
                static_cast<int>(g->Geometry.MediaType), BusName(d->BusType));
  if (l->PartitionStyle == PARTITION_STYLE_GPT)
    DiskLogPrintf("Layout: GPT %s", FormatGuidText(&l->Gpt.DiskId, true));
  else if (l->PartitionStyle == PARTITION_STYLE_MBR)
    DiskLogPrintf("Layout: MBR 0x%08X", l->Mbr.Signature);
  else
    DiskLogPrintf("Layout: RAW");
  CloseHandle(h);
  return 0;
}

int Disk(const std::string& command, const std::vector<std::string>& args) {
  if (command == "write-sector") return WriteSector(args);
  if (command == "read-sector") return ReadSector(args);
  if (command == "read-raw") return ReadRaw(args);
  if (command == "diag") return Diag(args);
  int drive = qxdev::DriveCommand(command, args);
  return drive >= 0 ? drive : qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Disk,
             "write-sector N POS FILE | read-sector N POS | read-raw N OFFSET LENGTH | diag N | describe N | "
             "layout N esp|single|main mbr|gpt|sfd FSCODE [--align B] [--uefi] [--ud SIZE] | letters N | "
             "mount N OFFSET L | free-letter N [--last] | unused-letter | volume N OFFSET | lock N OFFSET SECONDS | "
             "fs N OFFSET | probe N | fixed | bitlocker L | style L | inventory "
             "(POS in 512-byte units; N the physical drive number)");
