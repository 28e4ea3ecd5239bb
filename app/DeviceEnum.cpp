#include "DeviceEnum.h"

#include <cfgmgr32.h>
#include <combaseapi.h>
#include <winioctl.h>
#include <wow64apiset.h>

#include <cwctype>

namespace {

constexpr GUID kNetClass = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr GUID kProblemClass = {0x4D36E97E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr DWORD kNetCategory = 18;
constexpr DWORD kProblemCategory = 34;

// Sizes are bytes of two per character, as on Windows, whatever the width of wchar_t.
constexpr DWORD kCharBytes = 2;

// Property texts in a WCHAR buffer handed over as its Windows byte size: 511 characters and a NUL.
std::wstring TextProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, bool* read = nullptr) {
  WCHAR buf[512] = {};
  BOOL ok = SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr, reinterpret_cast<PBYTE>(buf),
                                              512 * kCharBytes, nullptr);
  buf[511] = 0;
  if (read) *read = ok != FALSE;
  return ok ? buf : L"";
}

std::wstring Upper(std::wstring text) {
  for (auto& c : text)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return text;
}

std::vector<std::wstring> Split(const std::vector<wchar_t>& buf) {
  std::vector<std::wstring> out;
  for (size_t i = 0; i < buf.size() && buf[i];) {
    std::wstring s(&buf[i], wcsnlen(&buf[i], buf.size() - i));
    i += s.size() + 1;
    out.push_back(s);
  }
  return out;
}

// Steps shared by both record kinds: class, class GUID, names and hardware ids.
void FillRecord(HDEVINFO set, SP_DEVINFO_DATA* device, DeviceInfoRecord& r, bool netDefault) {
  WCHAR guid[40] = {};
  StringFromGUID2(device->ClassGuid, guid, 40);
  bool read = false;
  r.cls = TextProperty(set, device, SPDRP_CLASS, &read);
  if (!read && netDefault) r.cls = L"Net";
  r.classGuid = TextProperty(set, device, SPDRP_CLASSGUID, &read);
  if (!read) r.classGuid = guid;
  r.classGuid = Upper(r.classGuid);
  r.friendlyName = TextProperty(set, device, SPDRP_FRIENDLYNAME);
  r.description = TextProperty(set, device, SPDRP_DEVICEDESC);
  DWORD size = 0;
  if (SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, nullptr, nullptr, 0, &size) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return;
  std::vector<wchar_t> ids(size / kCharBytes + 1, 0);
  if (SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, nullptr, reinterpret_cast<PBYTE>(ids.data()),
                                        size, nullptr))
    r.hardwareIds = Split(ids);
  else
    r.hardwareIds = {r.instanceId};
}

bool PciOrUsb(const std::wstring& id) {
  std::wstring head = Upper(id.substr(0, 3));
  return head == L"PCI" || head == L"USB";
}

}  // namespace

DWORD EnumNetAdapters(std::vector<DeviceInfoRecord>& adapters) {
  HDEVINFO set = SetupDiGetClassDevsW(&kNetClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return GetLastError();
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    WCHAR id[1024] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &device, id, 1024, nullptr) || !PciOrUsb(id)) continue;
    DeviceInfoRecord r;
    r.instanceId = id;
    ULONG status = 0, problem = 0;
    if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != CR_SUCCESS) continue;
    r.status = status;
    r.problem = problem;
    r.category = kNetCategory;
    FillRecord(set, &device, r, true);
    adapters.push_back(r);
  }
  SetupDiDestroyDeviceInfoList(set);
  return 0;
}

std::vector<std::wstring> GetDevicePropertyStrings(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
  DWORD size = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr, nullptr, 0, &size) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return {};
  if (size <= 1) return {};
  std::vector<wchar_t> buf(size / kCharBytes + 1, 0);
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr, reinterpret_cast<PBYTE>(buf.data()), size,
                                         nullptr))
    return {};
  return Split(buf);
}

DWORD EnumProblemDevices(std::vector<ProblemDeviceRecord>& devices) {
  devices.clear();
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return GetLastError();
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    ULONG status = 0, problem = 0;
    if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != CR_SUCCESS) continue;
    if (!(status & DN_HAS_PROBLEM) && !problem) continue;
    devices.push_back({GetDevicePropertyStrings(set, &device, SPDRP_HARDWAREID),
                       GetDevicePropertyStrings(set, &device, SPDRP_COMPATIBLEIDS), status, problem});
  }
  SetupDiDestroyDeviceInfoList(set);
  return 0;
}

DWORD EnumProblemDeviceDetails(std::vector<DeviceInfoRecord>& devices) {
  HDEVINFO set = SetupDiGetClassDevsW(&kProblemClass, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return GetLastError();
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    ULONG status = 0, problem = 0;
    if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != CR_SUCCESS || !(status & DN_HAS_PROBLEM))
      continue;
    DeviceInfoRecord r;
    r.category = kProblemCategory;
    FillRecord(set, &device, r, false);
    devices.push_back(r);
  }
  SetupDiDestroyDeviceInfoList(set);
  return 0;
}

namespace {

std::wstring SystemDrive() {
  PVOID redirection = nullptr;
  BOOL off = Wow64DisableWow64FsRedirection(&redirection);
  DWORD size = ExpandEnvironmentStringsW(L"%SystemDrive%", nullptr, 0);
  std::wstring text(size, L'\0');
  DWORD got = size ? ExpandEnvironmentStringsW(L"%SystemDrive%", text.data(), size) : 0;
  if (off) Wow64RevertWow64FsRedirection(redirection);
  if (!got || got > size) return L"";
  text.resize(got - 1);
  return text;
}

HANDLE OpenQueryOnly(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The disk path of the drive's volume; 0 or the error of the last failing control call.
DWORD DiskOfDrive(const std::wstring& drive, std::wstring* disk) {
  HANDLE volume = OpenQueryOnly(L"\\\\?\\" + drive);
  if (volume == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD result = 0, got = 0;
  STORAGE_DEVICE_NUMBER number{};
  if (DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &got, nullptr))
    *disk = L"\\\\.\\PhysicalDrive" + std::to_wstring(number.DeviceNumber);
  else
    result = GetLastError();
  PARTITION_INFORMATION_EX partition{};
  if (!DeviceIoControl(volume, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &partition, sizeof partition, &got,
                       nullptr))
    result = GetLastError();
  CloseHandle(volume);
  return result;
}

}  // namespace

DWORD GetSystemDiskPartitionStyle(DWORD* style) {
  std::wstring drive = SystemDrive();
  if (drive.size() != 2) return ERROR_INVALID_DATA;
  std::wstring diskPath;
  if (DWORD e = DiskOfDrive(drive, &diskPath)) return e;
  *style = PARTITION_STYLE_RAW;
  HANDLE disk = OpenQueryOnly(diskPath);
  if (disk == INVALID_HANDLE_VALUE) return GetLastError();
  std::vector<BYTE> layout(18624, 0);
  DWORD got = 0;
  BOOL ok = DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, layout.data(),
                            static_cast<DWORD>(layout.size()), &got, nullptr);
  DWORD error = ok ? 0 : GetLastError();
  CloseHandle(disk);
  if (ok) *style = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(layout.data())->PartitionStyle;
  return error;
}

std::wstring CutAfterSecondBackslash(const std::wstring& text) {
  size_t first = text.find(L'\\');
  if (first == std::wstring::npos) return text;
  size_t second = text.find(L'\\', first + 1);
  return second == std::wstring::npos ? text : text.substr(0, second);
}
