// qxdev disk: the sector file and the drive layer's helpers on the machine's physical drives.
// Debugger lines go to stderr (to stdout for diag, whose report they are).
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "diskio/log.h"
#include "diskio/sectorfile.h"
#include "drive/access.h"
#include "drive/diag.h"
#include "drive/fat16.h"
#include "drive/holders.h"
#include "drive/udarea.h"
#include "drive/usb.h"
#include "drive/vds.h"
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

// One line per listed drive: "0xNN DISPLAY | label=L port=P"; the enumeration's log to stderr.
int Usb(const std::vector<std::string>& args) {
  if (!args.empty()) return qxdev::Usage(kFamily);
  DebugEcho echo(false);
  UsbDeviceList list;
  if (!EnumUsbDevices(&list)) return 1;
  for (const UsbDeviceInfo& d : list) {
    char index[8];
    std::snprintf(index, sizeof index, "0x%02X", static_cast<unsigned>(d.DriveIndex));
    qxdev::Out(qxdev::Wide(std::string(index) + " " + d.DisplayName + " | label=" + d.Label +
                           " port=" + std::to_string(d.Port)));
  }
  return 0;
}

// Drive index of a physical drive number.
std::optional<DWORD> DriveIndexOf(const std::string& s) {
  auto n = qxdev::Number("the drive number", s, kDriveIndexLast - kDriveIndexFirst);
  if (!n) return std::nullopt;
  return static_cast<DWORD>(kDriveIndexFirst + *n);
}

int VdsDelete(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return qxdev::Usage(kFamily);
  auto index = DriveIndexOf(args[0]);
  auto offset = args.size() == 2 ? qxdev::Number("the offset", args[1], INT64_MAX) : std::optional<uint64_t>(0);
  if (!index || !offset) return qxdev::kRefused;
  DebugEcho echo(true);
  return VdsDeletePartitions(*index, *offset) ? 0 : 1;
}

int VdsRefresh(const std::vector<std::string>& args) {
  if (args.size() != 2) return qxdev::Usage(kFamily);
  auto flags = qxdev::Number("the flags", args[0], 3);
  auto wait = qxdev::Number("the wait", args[1], 600000);
  if (!flags || !wait) return qxdev::kRefused;
  DebugEcho echo(true);
  return VdsRefreshDisks(static_cast<DWORD>(*flags), static_cast<DWORD>(*wait)) ? 0 : 1;
}

// One line per holder: "PID rwx TEXT"; a missing native entry point is the one line on stderr.
int PrintHolders(const std::function<std::vector<DeviceHolderInfo>()>& find) {
  std::vector<DeviceHolderInfo> holders;
  try {
    holders = find();
  } catch (const std::runtime_error& e) {
    qxdev::Err(qxdev::Wide(e.what()));
    return 1;
  }
  for (const auto& h : holders) {
    std::string rwx = {h.Access & 1 ? 'r' : '-', h.Access & 2 ? 'w' : '-', h.Access & 4 ? 'x' : '-'};
    qxdev::Out(qxdev::Wide(std::to_string(h.ProcessId) + " " + rwx + " " + h.Text));
  }
  return 0;
}

int Holders(const std::vector<std::string>& args) {
  if (args.size() != 1) return qxdev::Usage(kFamily);
  auto index = DriveIndexOf(args[0]);
  if (!index) return qxdev::kRefused;
  DebugEcho echo(false);
  return PrintHolders([&] { return FindProcessesUsingDevice(*index); });
}

int HoldersPath(const std::vector<std::string>& args) {
  if (args.size() != 1) return qxdev::Usage(kFamily);
  DebugEcho echo(false);
  return PrintHolders([&] { return FindProcessesUsingPath(args[0].c_str()); });
}

// The drive open for the UD commands, with its sector size; the log to stdout.
struct UdDrive {
  HandleGuard h;
  DWORD sectorSize = 512;
  DWORD index = 0;
};

bool OpenUd(const std::string& number, DWORD access, UdDrive* d) {
  auto index = DriveIndexOf(number);
  if (!index) return false;
  d->index = *index;
  d->h.reset(OpenDrive(*index - kDriveIndexFirst, access));
  return d->h.valid() && UseDriveSectorSize(d->h.get(), &d->sectorSize);
}

std::optional<uint64_t> ByteOffset(const std::string& s) { return qxdev::Number("the offset", s, INT64_MAX); }

int Ud(const std::string& command, const std::vector<std::string>& args) {
  static const std::pair<const char*, size_t> kArity[] = {
      {"ud-format", 3}, {"ud-sbr", 2}, {"ud-mbr", 2}, {"ud-verify", 2}, {"ud-find", 1}, {"ud-copy", 3}, {"ud-list", 2}};
  const auto* arity =
      std::find_if(std::begin(kArity), std::end(kArity), [&](const auto& a) { return command == a.first; });
  if (arity == std::end(kArity)) return qxdev::Usage(kFamily);
  const bool gpt = command == "ud-sbr" && args.size() == 3 && args[2] == "--gpt";
  if (args.size() != arity->second && !gpt) return qxdev::Usage(kFamily);
  DebugEcho echo(true);
  const bool writes = command != "ud-verify" && command != "ud-find" && command != "ud-list";
  UdDrive d;
  if (!OpenUd(args[0], GENERIC_READ | (writes ? GENERIC_WRITE : 0), &d)) return 1;
  auto second = args.size() > 1 ? ByteOffset(args[1]) : std::optional<uint64_t>(0);
  if (!second) return qxdev::kRefused;
  bool ok = false;
  if (command == "ud-format") {
    auto size = ByteOffset(args[2]);
    if (!size) return qxdev::kRefused;
    ok = FormatUDPartition(d.h.get(), *second, *size, d.sectorSize);
  } else if (command == "ud-sbr") {
    ok = WriteSBRToUD(d.h.get(), *second, d.sectorSize, gpt ? 1 : 0) == 0;
  } else if (command == "ud-mbr") {
    DriveFormatParams params{};
    params.SectorSize = d.sectorSize;
    ok = WriteMBRWithUDInfo(d.h.get(), &params, kStyleMbr, 0, *second);
  } else if (command == "ud-verify") {
    ok = VerifyUDPartition(d.h.get(), *second, d.sectorSize);
  } else if (command == "ud-find") {
    d.h.reset(INVALID_HANDLE_VALUE);
    UDHeader header{};
    ok = FindUDHeader(d.index, &header);
  } else if (command == "ud-copy") {
    ok = CopyDirectoryToFAT16(d.h.get(), *second, d.sectorSize, qxdev::Wide(args[2]).c_str(), {});
  } else {
    Fat16FileList files;
    ok = ListFAT16Files(d.h.get(), *second, d.sectorSize, &files);
    for (const auto& [path, size] : files) qxdev::Out(path + L" " + std::to_wstring(size));
  }
  return ok ? 0 : 1;
}

int Disk(const std::string& command, const std::vector<std::string>& args) {
  if (command.rfind("ud-", 0) == 0) return Ud(command, args);
  if (command == "usb") return Usb(args);
  if (command == "vds-delete") return VdsDelete(args);
  if (command == "vds-refresh") return VdsRefresh(args);
  if (command == "holders") return Holders(args);
  if (command == "holders-path") return HoldersPath(args);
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
             "fs N OFFSET | probe N | fixed | bitlocker L | style L | inventory | usb | vds-delete N [OFFSET] | "
             "vds-refresh FLAGS WAIT | holders N | holders-path PATH | ud-format N OFFSET SIZE | ud-sbr N OFFSET "
             "[--gpt] | ud-mbr N LBA | ud-verify N OFFSET | "
             "ud-find N | ud-copy N FSOFFSET DIR | ud-list N FSOFFSET "
             "(POS in 512-byte units; N the physical drive number)");
