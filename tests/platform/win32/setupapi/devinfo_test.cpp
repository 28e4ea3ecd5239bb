// Device information sets over the machine's disks and described nodes, read as the drive
// layer reads them: class lists, interfaces whose paths open the disk, properties and status.
#include <cfgmgr32.h>
#include <gtest/gtest.h>
#include <setupapi.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "disk_support.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "sizes.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;
using namespace disktest;

using qx::test::kMiB;
const GUID kDiskInterface = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const GUID kDiskClass = {0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const GUID kNetClass = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

struct Listed {
  SP_DEVINFO_DATA data;
  std::wstring instanceId;
};

std::vector<Listed> Members(HDEVINFO set) {
  std::vector<Listed> out;
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof d;
    SetLastError(kUntouched);
    if (!SetupDiEnumDeviceInfo(set, i, &d)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
      return out;
    }
    wchar_t id[256] = L"";
    EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &d, id, 256, nullptr));
    out.push_back({d, id});
  }
}

// A text property through the W call, sized first as callers do (2 bytes per character).
std::wstring TextProperty(HDEVINFO set, SP_DEVINFO_DATA* d, DWORD property, DWORD* error = nullptr) {
  DWORD type = kUntouched, size = 0;
  SetLastError(kUntouched);
  if (SetupDiGetDeviceRegistryPropertyW(set, d, property, &type, nullptr, 0, &size) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    if (error) *error = GetLastError();
    return L"<none>";
  }
  std::vector<wchar_t> text(size / 2 + 1, L'\x7F');
  EXPECT_TRUE(
      SetupDiGetDeviceRegistryPropertyW(set, d, property, &type, reinterpret_cast<BYTE*>(text.data()), size, nullptr));
  EXPECT_EQ(text[size / 2], L'\x7F');  // nothing past the counted size
  return std::wstring(text.data());
}

DWORD NumberProperty(HDEVINFO set, SP_DEVINFO_DATA* d, DWORD property) {
  DWORD type = 0, value = kUntouched;
  EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, d, property, &type, reinterpret_cast<BYTE*>(&value), sizeof value,
                                                nullptr));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  return value;
}

// The disk interface paths of a set, read with the two-call detail query.
std::vector<std::wstring> InterfacePaths(HDEVINFO set) {
  std::vector<std::wstring> out;
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kDiskInterface, i, &iface)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
      return out;
    }
    DWORD size = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof *detail;
    SP_DEVINFO_DATA node{};
    node.cbSize = sizeof node;
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, nullptr, &node));
    out.push_back(detail->DevicePath);
  }
}

DWORD DiskNumberOf(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kUntouched;
  STORAGE_DEVICE_NUMBER number{};
  DWORD n = 0;
  EXPECT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &n, nullptr));
  CloseHandle(h);
  return number.DeviceNumber;
}

TEST(DeviceTree, EachDiskIsADiskDriveNodeFromItsRecord) {
  qx::test::TempMachine machine;
  AddDisk(16 * kMiB, 512, true, "usb");
  AddDisk(16 * kMiB, 512, false, "virtual");
  HDEVINFO set = SetupDiGetClassDevsW(&kDiskClass, nullptr, nullptr, DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  auto members = Members(set);
  ASSERT_EQ(members.size(), 3u);
  struct Row {
    const char* what;
    std::wstring enumerator, friendlyName, firstHardwareId;
    DWORD removalPolicy;
  } rows[] = {
      {"the system disk", L"SCSI", L"QX SATA SSD", L"SCSI\\DiskQX______SATA_SSD________1.00", 1},
      {"a USB stick", L"USBSTOR", L"QX USB Flash Disk USB Device", L"USBSTOR\\DiskQX______USB_Flash_Disk__1.00", 3},
      {"a virtual disk", L"SCSI", L"Msft Virtual Disk", L"SCSI\\DiskMsft____Virtual_Disk____1.00", 1},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].what);
    SP_DEVINFO_DATA* d = &members[i].data;
    EXPECT_EQ(TextProperty(set, d, SPDRP_ENUMERATOR_NAME), rows[i].enumerator);
    EXPECT_EQ(TextProperty(set, d, SPDRP_FRIENDLYNAME), rows[i].friendlyName);
    EXPECT_EQ(TextProperty(set, d, SPDRP_HARDWAREID), rows[i].firstHardwareId);  // the list's first text
    EXPECT_EQ(TextProperty(set, d, SPDRP_CLASS), L"DiskDrive");
    EXPECT_EQ(NumberProperty(set, d, SPDRP_REMOVAL_POLICY), rows[i].removalPolicy);
    EXPECT_EQ(std::memcmp(&d->ClassGuid, &kDiskClass, sizeof(GUID)), 0);
    EXPECT_EQ(members[i].instanceId.rfind(rows[i].enumerator + L"\\DISK&VEN_", 0), 0u) << members[i].instanceId.c_str();
    ULONG status = kUntouched, problem = kUntouched;
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, d->DevInst, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(status, static_cast<ULONG>(DN_DRIVER_LOADED | DN_STARTED));
    EXPECT_EQ(problem, 0u);
  }
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  SetLastError(kUntouched);
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(DeviceTree, DiskInterfacePathsOpenTheirDisks) {
  qx::test::TempMachine machine;
  uint32_t stick = AddDisk(16 * kMiB, 512, true, "usb");
  HDEVINFO set = SetupDiGetClassDevsW(&kDiskInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  auto paths = InterfacePaths(set);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1].rfind(L"\\\\?\\usbstor#disk&ven_qx&prod_usb_flash_disk&rev_1.00#", 0), 0u) << paths[1].c_str();
  EXPECT_EQ(paths[1].substr(paths[1].size() - 39), L"#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
  EXPECT_EQ(DiskNumberOf(paths[0]), 0u);
  EXPECT_EQ(DiskNumberOf(paths[1]), stick);
  // Upper case names the same interface.
  std::wstring upper = paths[1];
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  EXPECT_EQ(DiskNumberOf(upper), stick);

  // A detail buffer whose cbSize is not the structure's is refused; a short one asks for more.
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kDiskInterface, 0, &iface));
  std::vector<BYTE> buffer(512);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
  detail->cbSize = 4;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, 512, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  detail->cbSize = sizeof *detail;
  DWORD size = 0;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, 12, &size, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (paths[0].size() + 1) * sizeof(wchar_t));
  // The ANSI form gives the same path.
  auto* narrow = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  narrow->cbSize = sizeof *narrow;
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &iface, narrow, 512, nullptr, nullptr));
  EXPECT_EQ(std::string(narrow->DevicePath), std::string(paths[0].begin(), paths[0].end()));
  SetupDiDestroyDeviceInfoList(set);
}

TEST(DeviceTree, APulledStickLeavesTheListsAndComesBackWhenPutBack) {
  qx::test::TempMachine machine;
  uint32_t stick = AddDisk(16 * kMiB, 512, true, "usb");
  auto paths = [] {
    HDEVINFO set = SetupDiGetClassDevsW(&kDiskInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    auto out = InterfacePaths(set);
    SetupDiDestroyDeviceInfoList(set);
    return out;
  };
  const auto before = paths();
  ASSERT_EQ(before.size(), 2u);
  std::string error;
  ASSERT_TRUE(qx::disks::RemoveDisk(qx::machine::Root(), stick, &error)) << error;
  HDEVINFO all = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  for (const auto& m : Members(all))
    EXPECT_EQ(m.instanceId.find(L"USBSTOR"), std::wstring::npos) << qx::utf8::Encode(m.instanceId);
  SetupDiDestroyDeviceInfoList(all);
  EXPECT_EQ(paths(), std::vector<std::wstring>{before[0]});
  EXPECT_EQ(DiskNumberOf(before[1]), kUntouched);  // the stick's interface opens no more
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  ASSERT_TRUE(qx::disks::InsertDisk(qx::machine::Root(), stick, &error)) << error;
  EXPECT_EQ(paths(), before);
  EXPECT_EQ(DiskNumberOf(before[1]), stick);
}

TEST(DeviceTree, DescribedNodesChangeDisksAndJoinTheTree) {
  qx::test::TempMachine machine;
  uint32_t stick = AddDisk(16 * kMiB, 512, true, "usb");
  uint32_t gone = AddDisk(16 * kMiB, 512, true, "usb");
  machine.Set("devices", qx::machine::Json::parse(R"([
      {"disk": 1, "friendly_name": "Kingston DataTraveler 3.0 USB Device", "removal_policy": 2},
      {"disk": 2, "present": false},
      {"instance_id": "PCI\\VEN_8086&DEV_15B8\\3&11583659&0&FE", "class": "Net", "friendly_name": "Intel Ethernet",
       "enumerator": "PCI", "status": 10, "problem": 0},
      {"instance_id": "ACPI\\GENUINEINTEL\\_0", "class": "Processor", "present": false},
      {"instance_id": "PCI\\VEN_1234&DEV_1111\\0", "class": "Display", "present": false}])"));
  // A class named here replaces the host's processors and displays, so the listing is the same on any host.
  ASSERT_EQ(stick, 1u);
  ASSERT_EQ(gone, 2u);

  HDEVINFO present = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  ASSERT_NE(present, INVALID_HANDLE_VALUE);
  auto members = Members(present);
  // Disk 0, the root hub, the stick's USB device and its disk, the adapter: the absent disk's USB
  // device went with it.
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(TextProperty(present, &members[1].data, SPDRP_SERVICE), L"USBHUB3");
  EXPECT_EQ(TextProperty(present, &members[2].data, SPDRP_SERVICE), L"USBSTOR");
  EXPECT_EQ(TextProperty(present, &members[3].data, SPDRP_FRIENDLYNAME), L"Kingston DataTraveler 3.0 USB Device");
  EXPECT_EQ(NumberProperty(present, &members[3].data, SPDRP_REMOVAL_POLICY), 2u);
  EXPECT_EQ(TextProperty(present, &members[3].data, SPDRP_ENUMERATOR_NAME), L"USBSTOR");  // kept from the record
  EXPECT_EQ(std::memcmp(&members[4].data.ClassGuid, &kNetClass, sizeof(GUID)), 0);
  EXPECT_EQ(TextProperty(present, &members[4].data, SPDRP_CLASSGUID), L"{4D36E972-E325-11CE-BFC1-08002BE10318}");
  DWORD error = 0;
  EXPECT_EQ(TextProperty(present, &members[4].data, SPDRP_COMPATIBLEIDS, &error), L"<none>");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(TextProperty(present, &members[4].data, 0x30, &error), L"<none>");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_REG_PROPERTY));
  SetupDiDestroyDeviceInfoList(present);

  // Without DIGCF_PRESENT the absent disk is listed; its status query and its interface path fail.
  HDEVINFO all = SetupDiGetClassDevsW(&kDiskInterface, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  ASSERT_NE(all, INVALID_HANDLE_VALUE);
  auto disks = Members(all);
  ASSERT_EQ(disks.size(), 3u);
  ULONG status = kUntouched, problem = kUntouched;
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, disks[2].data.DevInst, 0),
            static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, 0xFFFF, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
  auto paths = InterfacePaths(all);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(DiskNumberOf(paths[1]), stick);
  EXPECT_EQ(DiskNumberOf(paths[2]), kUntouched);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetupDiDestroyDeviceInfoList(all);
}

TEST(DeviceTree, PropertiesAndIdsReportTheSizeTheyNeed) {
  qx::test::TempMachine machine;
  HDEVINFO set = SetupDiGetClassDevsA(&kDiskClass, "scsi", nullptr, DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  auto members = Members(set);
  ASSERT_EQ(members.size(), 1u);
  SP_DEVINFO_DATA* d = &members[0].data;
  const std::wstring name = L"QX SATA SSD";
  struct Row {
    const char* what;
    bool wide;
    DWORD size;
    BOOL ok;
    DWORD error;
  } rows[] = {
      {"wide, no buffer", true, 0, FALSE, ERROR_INSUFFICIENT_BUFFER},
      {"wide, one character short", true, static_cast<DWORD>(name.size() * 2), FALSE, ERROR_INSUFFICIENT_BUFFER},
      {"wide, exact", true, static_cast<DWORD>((name.size() + 1) * 2), TRUE, kUntouched},
      {"ANSI, one byte short", false, static_cast<DWORD>(name.size()), FALSE, ERROR_INSUFFICIENT_BUFFER},
      {"ANSI, exact", false, static_cast<DWORD>(name.size() + 1), TRUE, kUntouched},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<wchar_t> buffer(64, L'\x7F');
    BYTE* bytes = r.size ? reinterpret_cast<BYTE*>(buffer.data()) : nullptr;
    DWORD type = kUntouched, required = kUntouched;
    SetLastError(kUntouched);
    BOOL ok = r.wide ? SetupDiGetDeviceRegistryPropertyW(set, d, SPDRP_FRIENDLYNAME, &type, bytes, r.size, &required)
                     : SetupDiGetDeviceRegistryPropertyA(set, d, SPDRP_FRIENDLYNAME, &type, bytes, r.size, &required);
    EXPECT_EQ(ok, r.ok);
    EXPECT_EQ(GetLastError(), r.error);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(required, r.wide ? (name.size() + 1) * 2 : name.size() + 1);
    if (ok && r.wide) {
      EXPECT_EQ(std::wstring(buffer.data()), name);
    } else if (ok) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data())), "QX SATA SSD");
    }
  }
  char id[8];
  DWORD required = 0;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, d, id, sizeof id, &required));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(required, members[0].instanceId.size() + 1);
  SP_DEVINFO_DATA wrong = *d;
  wrong.cbSize = 8;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &wrong, id, sizeof id, &required));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  SetupDiDestroyDeviceInfoList(set);
}

TEST(DeviceTree, ListsFailOnAFaultOrWithoutAClass) {
  qx::test::TempMachine machine;
  SetLastError(kUntouched);
  EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  qx::faults::Add({{"call", "SetupDiGetClassDevsW"}, {"error", ERROR_NOT_ENOUGH_MEMORY}});
  EXPECT_EQ(SetupDiGetClassDevsW(&kDiskInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  qx::faults::Clear();
  HDEVINFO set = SetupDiGetClassDevsW(&kDiskInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  EXPECT_NE(set, INVALID_HANDLE_VALUE);
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace
