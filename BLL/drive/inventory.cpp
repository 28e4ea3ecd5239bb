#include "drive/inventory.h"

#include <cstring>

#include "diskio/log.h"
#include "drive/access.h"
#include "drive/diag.h"
#include "drive/identify.h"
#include "drive/lookup.h"

namespace {

constexpr DWORD kMaxDisks = 128;
constexpr int64_t kSmallPartition = 0x1000000;  // 16 MiB: never BitLocker
constexpr DWORD kStatusBlockSize = 120;
constexpr uint64_t kSmallDisk = 0x800000;  // 8 MiB

using FveGetStatusWFn = HRESULT(WINAPI*)(const wchar_t*, void*);

bool IsExtended(const PARTITION_INFORMATION_EX& e) {
  BYTE t = e.Mbr.PartitionType;
  return e.PartitionStyle == PARTITION_STYLE_MBR && (t == 0x05 || t == 0x0F || t == 0x85);
}

// 2 removable (media or hot plug), 3 fixed, 0 when the descriptor cannot be read.
uint32_t DiskKind(HANDLE h) {
  STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
  BYTE descriptor[512] = {};
  if (!DeviceControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor, sizeof descriptor)) return 0;
  STORAGE_HOTPLUG_INFO hotplug{};
  bool plugged = DeviceControl(h, IOCTL_STORAGE_GET_HOTPLUG_INFO, nullptr, 0, &hotplug, sizeof hotplug) &&
                 (hotplug.MediaRemovable || hotplug.DeviceHotplug);
  return reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(descriptor)->RemovableMedia || plugged ? 2 : 3;
}

uint32_t BitLockerState(const PARTITION_INFORMATION_EX& e, const std::string& fs, int64_t size) {
  if (size <= kSmallPartition) return 2;
  if (fs == "BitLocker") return 1;  // DetectFileSystem spells it so
  if (e.PartitionStyle == PARTITION_STYLE_RAW) return 0;
  const GUID& id = e.PartitionStyle == PARTITION_STYLE_GPT ? e.Gpt.PartitionId : e.Mbr.PartitionId;
  std::string path = std::string("\\\\?\\Volume") + FormatGuidText(&id, true);
  std::wstring wide(path.begin(), path.end());
  return static_cast<uint32_t>(GetBitLockerStatus(wide.c_str()));
}

void ListDisk(DWORD disk, HANDLE h, std::vector<PartitionInventoryEntry>* entries,
              std::map<uint32_t, uint64_t>* unallocated) {
  uint32_t kind = DiskKind(h);
  std::vector<BYTE> buffer(65536);
  if (!DeviceControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size())))
    return;
  const auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  const PARTITION_INFORMATION_EX* extended = nullptr;
  uint64_t used = 0;
  for (DWORD i = 0; i < layout->PartitionCount; ++i) {
    const PARTITION_INFORMATION_EX& e = layout->PartitionEntry[i];
    if (IsExtended(e)) extended = &e;
    if (e.PartitionNumber == 0) continue;
    PartitionInventoryEntry entry{};
    const char* fs = DetectFileSystem(h, static_cast<uint64_t>(e.StartingOffset.QuadPart));
    entry.FileSystem = std::strcmp(fs, "(Unrecognized)") == 0 ? "" : fs;
    entry.Size = e.PartitionLength.QuadPart;
    entry.Style = static_cast<uint32_t>(e.PartitionStyle);
    entry.Disk = disk;
    entry.Number = e.PartitionNumber;
    entry.Kind = kind;
    std::string letter;
    if (FindLetterOfPartition(disk, e.PartitionNumber, &letter)) {
      entry.Letter = letter[0];
      entry.RootPath = letter + "\\";
    }
    entry.Primary = e.PartitionStyle != PARTITION_STYLE_RAW &&
                    (e.PartitionStyle != PARTITION_STYLE_MBR || !extended || IsPrimaryPartitionEntry(&e, extended));
    entry.BitLockerState = BitLockerState(e, entry.FileSystem, entry.Size);
    used += static_cast<uint64_t>(entry.Size);
    entries->push_back(entry);
  }
  BYTE geometry[40];
  if (kind == 3 && DeviceControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry, sizeof geometry)) {
    uint64_t size = static_cast<uint64_t>(reinterpret_cast<DISK_GEOMETRY_EX*>(geometry)->DiskSize.QuadPart);
    (*unallocated)[disk] = size > used ? size - used : 0;
  }
}

HANDLE OpenQuery(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Opens each disk interface of the device and logs what would eliminate its disk.
void ScanDevice(HDEVINFO set, SP_DEVINFO_DATA* device) {
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, device, &kDiskInterface, i, &iface)) return;
    std::string path = GetInterfaceDevicePath(set, &iface);
    if (path.empty()) continue;
    HandleGuard h(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    if (!h.valid()) {
      DiskLogPrintf("Could not open '%s': %s", path.c_str(), GetLastErrorText());
      continue;
    }
    int number = GetDiskNumber(h.get(), path.c_str());
    if (number < 0) continue;
    const DWORD index = 0x80 + static_cast<DWORD>(number);
    if (!HasMedia(index))
      DiskLogPrintf("Device eliminated because it appears to contain no media");
    else if (GetDriveSize(index) < kSmallDisk)
      DiskLogPrintf("Device eliminated because it is smaller than %s", SizeToTextMB(kSmallDisk).c_str());
  }
}

}  // namespace

// The interface's device path by the two-call detail query; empty (logged) on failure.
std::string GetInterfaceDevicePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* iface) {
  DWORD size = 0;
  if (!SetupDiGetDeviceInterfaceDetailA(set, iface, nullptr, 0, &size, nullptr) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    DiskLogPrintf("SetupDiGetDeviceInterfaceDetail (dummy) failed: %s", GetLastErrorText());
    return "";
  }
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    DiskLogPrintf("SetupDiGetDeviceInterfaceDetail (dummy) - no data was allocated");
    return "";
  }
  std::vector<BYTE> buffer(size);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  detail->cbSize = sizeof *detail;
  if (!SetupDiGetDeviceInterfaceDetailA(set, iface, detail, size, &size, nullptr)) {
    DiskLogPrintf("SetupDiGetDeviceInterfaceDetail (actual) failed: %s", GetLastErrorText());
    return "";
  }
  return detail->DevicePath;
}

bool ScanFixedDisks() {
  HDEVINFO set = SetupDiGetClassDevsW(&kDiskInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) {
    DiskLogPrintf("SetupDiGetClassDevs (Interface) failed: %s", GetLastErrorText());
    return false;
  }
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(set, i, &device)) break;
    char enumerator[128];
    if (!GetDeviceRegistryPropertyUtf8(set, &device, SPDRP_ENUMERATOR_NAME, nullptr,
                                       reinterpret_cast<BYTE*>(enumerator), sizeof enumerator, nullptr)) {
      DiskLogPrintf("SetupDiGetDeviceRegistryProperty (Enumerator Name) failed: %s", GetLastErrorText());
      continue;
    }
    DWORD policy = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_REMOVAL_POLICY, nullptr, reinterpret_cast<BYTE*>(&policy),
                                          sizeof policy, nullptr) &&
        (policy == CM_REMOVAL_POLICY_EXPECT_ORDERLY_REMOVAL || policy == CM_REMOVAL_POLICY_EXPECT_SURPRISE_REMOVAL))
      continue;
    ScanDevice(set, &device);
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

int EnumDiskPartitions(std::vector<PartitionInventoryEntry>* Entries, std::map<uint32_t, uint64_t>* Unallocated) {
  Entries->clear();
  Unallocated->clear();
  for (DWORD disk = 0; disk < kMaxDisks; ++disk) {
    HandleGuard h(OpenQuery(L"\\\\.\\PhysicalDrive" + std::to_wstring(disk), GENERIC_READ));
    if (!h.valid()) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) break;
      continue;
    }
    ListDisk(disk, h.get(), Entries, Unallocated);
  }
  return 0;
}

int GetBitLockerStatus(const wchar_t* VolumePath) {
  HMODULE fve = LoadLibraryExW(L"fveapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!fve) return 0;
  auto status = reinterpret_cast<FveGetStatusWFn>(reinterpret_cast<void (*)()>(GetProcAddress(fve, "FveGetStatusW")));
  int result = 0;
  if (status) {
    BYTE block[kStatusBlockSize] = {};
    std::memcpy(block, &kStatusBlockSize, sizeof kStatusBlockSize);
    if (status(VolumePath, block) == 0) result = (block[8] | (block[9] << 8)) > 0 ? 1 : 2;
  }
  FreeLibrary(fve);
  return result;
}

bool FindLetterOfPartition(DWORD DiskNumber, DWORD PartitionNumber, std::string* Letter) {
  Letter->clear();
  for (char l = 'A'; l <= 'Z'; ++l) {
    char drive[] = "#:";
    drive[0] = l;
    DWORD device = 0, partition = 0;
    if (GetDriveDeviceAndPartitionNumber(drive, &device, &partition) == 0 && device == DiskNumber &&
        partition == PartitionNumber) {
      *Letter = drive;
      return true;
    }
  }
  return false;
}

DWORD GetDriveDeviceAndPartitionNumber(const wchar_t* Drive, DWORD* DeviceNumber, DWORD* PartitionNumber) {
  if (!Drive || std::wcslen(Drive) != 2) return ERROR_INVALID_DATA;
  HandleGuard h(OpenQuery(std::wstring(L"\\\\?\\") + Drive, 0));
  if (!h.valid()) return GetLastError();
  DWORD error = 0;
  STORAGE_DEVICE_NUMBER number{};
  if (DeviceControl(h.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number))
    *DeviceNumber = number.DeviceNumber;
  else
    error = GetLastError();
  PARTITION_INFORMATION_EX info{};
  if (DeviceControl(h.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &info, sizeof info))
    *PartitionNumber = info.PartitionNumber;
  else
    error = GetLastError();
  return error;
}

DWORD GetDriveDeviceAndPartitionNumber(const char* Drive, DWORD* DeviceNumber, DWORD* PartitionNumber) {
  if (!Drive || std::strlen(Drive) != 2) return ERROR_INVALID_DATA;
  wchar_t wide[] = {static_cast<wchar_t>(static_cast<unsigned char>(Drive[0])),
                    static_cast<wchar_t>(static_cast<unsigned char>(Drive[1])), 0};
  return GetDriveDeviceAndPartitionNumber(wide, DeviceNumber, PartitionNumber);
}

bool IsPrimaryPartitionEntry(const PARTITION_INFORMATION_EX* Entry, const PARTITION_INFORMATION_EX* Extended) {
  if (Entry->PartitionStyle != PARTITION_STYLE_MBR || IsExtended(*Entry) || !Extended) return true;
  int64_t start = Entry->StartingOffset.QuadPart, end = start + Entry->PartitionLength.QuadPart;
  int64_t outerStart = Extended->StartingOffset.QuadPart;
  int64_t outerEnd = outerStart + Extended->PartitionLength.QuadPart;
  return !(start >= outerStart && end <= outerEnd);
}

bool EnumLocalDrives(std::vector<FixedDriveInfo>* Drives) {
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    FixedDriveInfo d{static_cast<char>('A' + i), std::string(1, static_cast<char>('A' + i)) + ":\\", "", 0, 0, 0};
    UINT type = GetDriveTypeA(d.RootPath.c_str());
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    d.DriveType = type;
    wchar_t root[] = L"#:\\";
    root[0] = static_cast<wchar_t>(d.Letter);
    ULARGE_INTEGER caller, total;
    if (GetDiskFreeSpaceExW(root, &caller, &total, nullptr)) {
      d.FreeBytes = caller.QuadPart;
      d.TotalBytes = total.QuadPart;
    }
    Drives->push_back(d);
  }
  return true;
}

std::vector<std::string> ListDriveRoots() {
  std::vector<std::string> roots;
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    std::string root = std::string(1, static_cast<char>('A' + i)) + ":\\";
    UINT type = (mask & (1u << i)) ? GetDriveTypeA(root.c_str()) : DRIVE_NO_ROOT_DIR;
    if (type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR) roots.push_back(root);
  }
  return roots;
}

int GetVolumePartitionStyle(const wchar_t* VolumePath) {
  std::wstring path = VolumePath ? VolumePath : L"";
  if (path.size() > 6) path.resize(6);
  HandleGuard h(OpenQuery(path, GENERIC_READ));
  PARTITION_INFORMATION_EX info{};
  if (!h.valid() || !DeviceControl(h.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &info, sizeof info)) return 2;
  return static_cast<int>(info.PartitionStyle);
}

bool HasGptEsp(DWORD DriveIndex) {
  HandleGuard h(OpenPhysicalDrive(DriveIndex, false, false, true));
  if (!h.valid()) return false;
  BYTE buffer[4096];
  if (!DeviceControl(h.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer, sizeof buffer)) return false;
  const auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer);
  if (layout->PartitionStyle != PARTITION_STYLE_GPT) return false;
  for (DWORD i = 0; i < layout->PartitionCount; ++i) {
    const PARTITION_INFORMATION_EX& e = layout->PartitionEntry[i];
    if (e.PartitionStyle == PARTITION_STYLE_GPT && IsSameGuid(&e.Gpt.PartitionType, &kEspType)) return true;
  }
  return false;
}

std::string GetVolumeFsName(DWORD DriveIndex, uint64_t PartitionOffset) {
  std::string volume = FindDiskVolume(DriveIndex, PartitionOffset, true);
  char fs[32] = "";
  if (volume.empty() ||
      !GetVolumeInformationUtf8(volume.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fs, sizeof fs)) {
    DiskLogPrintf("No volume information for drive 0x%02x", DriveIndex);
    return "";
  }
  return fs;
}
