#include "efi/EfiBootEnv.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>

#include "StringConvert.h"

namespace {

constexpr const wchar_t* kGlobalNamespace = L"{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}";
constexpr size_t kOptionBuffer = 4096;
constexpr size_t kOptionHeader = 6;  // attributes, device-path length
constexpr BYTE kEndType = 0x7F;
constexpr BYTE kMediaType = 4, kHardDriveSubtype = 1, kGuidSignature = 2;
constexpr size_t kHardDriveNodeMin = 42;

uint16_t Read16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The GPT partition id of a volume, or nothing for volumes that do not open or are not on GPT.
std::optional<GUID> GptPartitionId(const std::wstring& volumePath) {
  std::wstring device = volumePath;
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  HANDLE volume =
      CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (volume == INVALID_HANDLE_VALUE) return std::nullopt;
  PARTITION_INFORMATION_EX info{};
  DWORD returned = 0;
  BOOL ok =
      DeviceIoControl(volume, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &info, sizeof info, &returned, nullptr);
  CloseHandle(volume);
  if (!ok || info.PartitionStyle != PARTITION_STYLE_GPT) return std::nullopt;
  return info.Gpt.PartitionId;
}

// The first mount path's letter, 0 when there is none.
wchar_t FirstLetter(const std::wstring& volumePath) {
  wchar_t names[MAX_PATH] = {};
  DWORD length = 0;
  if (!GetVolumePathNamesForVolumeNameW(volumePath.c_str(), names, MAX_PATH, &length)) return 0;
  return names[0];
}

EfiBootVolume VolumeRecord(const std::wstring& volumePath, const GUID& partition) {
  EfiBootVolume v;
  v.rootPath = v.volumePath = volumePath;
  v.partitionGuid = partition;
  if (wchar_t letter = FirstLetter(volumePath)) {
    v.driveLetter = letter;
    v.rootPath = std::wstring(1, letter) + L":\\";
  }
  v.hasStore = FindBcdStore(volumePath, &v.storePath);
  return v;
}

std::optional<std::wstring> FirstStore(const std::vector<EfiBootVolume>& volumes, const GUID* partition) {
  for (const EfiBootVolume& v : volumes)
    if (v.hasStore && (!partition || std::memcmp(&v.partitionGuid, partition, sizeof(GUID)) == 0)) return v.storePath;
  return std::nullopt;
}

}  // namespace

bool EnablePrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool ok = LookupPrivilegeValueW(nullptr, SE_SYSTEM_ENVIRONMENT_NAME, &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr) &&
            GetLastError() != ERROR_NOT_ALL_ASSIGNED;
  CloseHandle(token);
  return ok;
}

DWORD ReadEfiGlobalVariable(const wchar_t* name, void* buffer, DWORD size) {
  return GetFirmwareEnvironmentVariableW(name, kGlobalNamespace, buffer, size);
}

bool IsUefiBoot() {
  // Looked up at run time: Windows 7 has no such export.
  using GetFirmwareTypeFn = BOOL (*)(PFIRMWARE_TYPE);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto getType =
      kernel
          ? reinterpret_cast<GetFirmwareTypeFn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetFirmwareType")))
          : nullptr;
  FIRMWARE_TYPE type = FirmwareTypeUnknown;
  if (getType && getType(&type)) return type == FirmwareTypeUefi;
  if (!EnablePrivilege()) return false;
  BYTE value[16];
  if (ReadEfiGlobalVariable(L"BootCurrent", value, sizeof value)) return true;
  return GetLastError() != ERROR_INVALID_FUNCTION;  // legacy BIOS answers that
}

std::optional<uint16_t> ReadBootCurrent() {
  if (!EnablePrivilege()) return std::nullopt;
  BYTE value[2];
  if (ReadEfiGlobalVariable(L"BootCurrent", value, sizeof value) != sizeof value) return std::nullopt;
  return Read16(value);
}

std::optional<EfiBootOption> ReadBootOption() {
  if (!IsUefiBoot()) return std::nullopt;
  std::optional<uint16_t> current = ReadBootCurrent();
  if (!current) return std::nullopt;
  wchar_t name[16];
  swprintf_s(name, 16, L"Boot%04X", static_cast<unsigned>(*current));
  std::vector<BYTE> data(kOptionBuffer);
  DWORD read = ReadEfiGlobalVariable(name, data.data(), static_cast<DWORD>(data.size()));
  if (read < kOptionHeader) return std::nullopt;
  const size_t pathsLength = Read16(&data[4]);
  std::u16string description;
  size_t at = kOptionHeader;
  for (size_t i = 0; i < (read - kOptionHeader) / 2; ++i, at += 2) {
    char16_t c = Read16(&data[at]);
    if (!c) {
      at += 2;
      break;
    }
    description.push_back(c);
  }
  EfiBootOption option;
  option.number = *current;
  option.description = Utf16UnitsToWide(description);
  // Never past what was read, whatever the stored length says.
  const size_t available = at < read ? read - at : 0;
  option.partitionFound =
      DevicePathToPartition(data.data() + at, std::min(pathsLength, available), &option.partitionGuid);
  return option;
}

bool DevicePathToPartition(const BYTE* path, size_t length, GUID* partition) {
  if (!path || !partition || length < 4) return false;
  for (size_t at = 0; at + 4 <= length;) {
    const BYTE* node = path + at;
    const size_t nodeLength = Read16(node + 2);
    if (node[0] == kEndType || nodeLength < 4 || nodeLength > length - at) return false;
    if (node[0] == kMediaType && node[1] == kHardDriveSubtype && nodeLength >= kHardDriveNodeMin &&
        node[41] == kGuidSignature) {
      std::memcpy(partition, node + 24, sizeof(GUID));
      return true;
    }
    at += nodeLength;
  }
  return false;
}

bool HasBootManager(const std::wstring& volumePath) {
  return IsFile(volumePath + L"EFI\\Microsoft\\Boot\\bootmgfw.efi");
}

bool FindBcdStore(const std::wstring& volumePath, std::wstring* storePath) {
  std::wstring store = volumePath + L"EFI\\Microsoft\\Boot\\BCD";
  if (!IsFile(store)) return false;
  *storePath = store;
  return true;
}

std::vector<EfiBootVolume> ListBootManagerVolumes() {
  std::vector<EfiBootVolume> volumes;
  wchar_t name[MAX_PATH];
  HANDLE search = FindFirstVolumeW(name, MAX_PATH);
  if (search == INVALID_HANDLE_VALUE) return volumes;
  do {
    std::wstring volumePath = name;
    std::optional<GUID> partition = GptPartitionId(volumePath);
    if (partition && HasBootManager(volumePath)) volumes.push_back(VolumeRecord(volumePath, *partition));
  } while (FindNextVolumeW(search, name, MAX_PATH));
  FindVolumeClose(search);
  return volumes;
}

std::optional<std::wstring> FindEfiSystemPartition() {
  if (IsUefiBoot()) {
    std::optional<EfiBootOption> option = ReadBootOption();
    if (option && option->partitionFound)
      if (auto store = FirstStore(ListBootManagerVolumes(), &option->partitionGuid)) return store;
  }
  return FirstStore(ListBootManagerVolumes(), nullptr);
}
