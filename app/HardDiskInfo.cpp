#include "HardDiskInfo.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "StringHelper.h"
#include "TextUtility.h"

namespace {

constexpr DWORD kDescriptorBytes = 10000;
constexpr size_t kTextBytes = 260;

HANDLE OpenQueryOnly(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

DWORD OffsetAt(const BYTE* descriptor, DWORD returned, size_t at) {
  DWORD offset = 0;
  if (at + sizeof offset <= returned) std::memcpy(&offset, descriptor + at, sizeof offset);
  return offset;
}

}  // namespace

std::wstring ReadDescriptorText(const BYTE* descriptor, DWORD returned, DWORD offset) {
  if (offset >= returned) return L"";
  size_t room = std::min<size_t>(returned - offset, kTextBytes - 1);
  const char* start = reinterpret_cast<const char*>(descriptor + offset);
  std::string text(start, strnlen(start, room));
  return Utility::TrimChars(Utility::Acsi2WideByteValue(text), L" \t\r\n");
}

int CHardDiskInfo::getPhysicalDriveFromPartitionLetter(char letter) {
  std::wstring path = StrFormatW(L"\\\\.\\%s:", Utility::Acsi2WideByteValue(std::string(1, letter)).c_str());
  HANDLE device = OpenQueryOnly(path);
  if (device == INVALID_HANDLE_VALUE) {
    FormatToMemberBuf(L"Err:CreateFile,%S,%d,%d", "CHardDiskInfo::getPhysicalDriveFromPartitionLetter", __LINE__,
                      static_cast<int>(GetLastError()));
    return -1;
  }
  STORAGE_DEVICE_NUMBER number{};
  DWORD got = 0;
  BOOL ok = DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &got, nullptr);
  DWORD error = GetLastError();
  CloseHandle(device);
  if (ok) return static_cast<int>(number.DeviceNumber);
  FormatToMemberBuf(L"Err:DeviceIoControl,%S,%d,%d", "CHardDiskInfo::getPhysicalDriveFromPartitionLetter", __LINE__,
                    static_cast<int>(error));
  return -1;
}

int CHardDiskInfo::getPhysicalDriveFromPartitionLetter(const std::string& letter) {
  return getPhysicalDriveFromPartitionLetter(letter.empty() ? '\0' : letter[0]);
}

bool CHardDiskInfo::getHDInfo(const std::string& devicePath, HDInfo& info) {
  info = HDInfo{};
  HANDLE device =
      CreateFileA(devicePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  std::vector<BYTE> descriptor(kDescriptorBytes, 0);
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  DWORD got = 0;
  BOOL ok = DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor.data(),
                            kDescriptorBytes, &got, nullptr);
  DWORD error = GetLastError();
  CloseHandle(device);
  if (!ok) {
    FormatToMemberBuf(L"Err:DeviceIoControl,%S,%d,%d", "CHardDiskInfo::getHDInfo", __LINE__, static_cast<int>(error));
    return false;
  }
  std::wstring* fields[] = {&info.vendor, &info.product, &info.revision, &info.serialNumber};
  for (size_t i = 0; i < 4; ++i)
    *fields[i] = ReadDescriptorText(descriptor.data(), got, OffsetAt(descriptor.data(), got, 12 + 4 * i));
  return true;
}

bool CHardDiskInfo::getHDInfoByIndex(unsigned index, HDInfo& info) {
  return getHDInfo(StrFormatA("\\\\.\\PhysicalDrive%d", static_cast<int>(index)), info);
}

bool CHardDiskInfo::getSystemHDInfo(HDInfo& info) {
  char system[MAX_PATH] = {};
  if (!GetSystemDirectoryA(system, MAX_PATH)) return false;
  int disk = getPhysicalDriveFromPartitionLetter(system[0]);
  return getHDInfo(StrFormatA("\\\\.\\PhysicalDrive%d", disk), info);
}

bool CHardDiskInfo::enumHDInfo() {
  Reset();
  for (unsigned i = 0; i < 16; ++i) {
    HDInfo info;
    if (!getHDInfoByIndex(i, info)) break;
    disks_.push_back(info);
  }
  return !disks_.empty();
}
