// The configuration manager's walk of USB sticks: id lists by service, parents and children,
// the hub port, and what the hub answers about the port.
#include <cfgmgr32.h>
#include <gtest/gtest.h>
#include <setupapi.h>
#include <usbioctl.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk_support.h"
#include "qx/testing.h"
#include "sizes.h"

namespace {

using namespace disktest;

using qx::test::kMiB;
const char kRootHub[] = "USB\\ROOT_HUB30\\4&2F1C3A5&0&0";
const wchar_t kHubPath[] = L"\\\\?\\usb#root_hub30#4&2f1c3a5&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

std::vector<std::string> IdList(const char* service) {
  ULONG size = 0;
  EXPECT_EQ(CM_Get_Device_ID_List_SizeA(&size, service, CM_GETIDLIST_FILTER_SERVICE | CM_GETIDLIST_FILTER_PRESENT),
            static_cast<CONFIGRET>(CR_SUCCESS));
  std::vector<char> buffer(size, 'x');
  EXPECT_EQ(
      CM_Get_Device_ID_ListA(service, buffer.data(), size, CM_GETIDLIST_FILTER_SERVICE | CM_GETIDLIST_FILTER_PRESENT),
      static_cast<CONFIGRET>(CR_SUCCESS));
  std::vector<std::string> ids;
  for (const char* p = buffer.data(); *p; p += std::strlen(p) + 1) ids.push_back(p);
  return ids;
}

std::string IdOf(DEVINST node) {
  char id[MAX_DEVICE_ID_LEN] = "";
  EXPECT_EQ(CM_Get_Device_IDA(node, id, sizeof id, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  return id;
}

USB_NODE_CONNECTION_INFORMATION_EX Connection(HANDLE hub, ULONG port, BOOL* ok) {
  USB_NODE_CONNECTION_INFORMATION_EX c{};
  c.ConnectionIndex = port;
  DWORD got = 0;
  *ok = DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, &c, sizeof c, &c, sizeof c, &got, nullptr);
  return c;
}

}  // namespace

TEST(ConfigurationManager, SticksHangUnderTheRootHubByService) {
  qx::test::TempMachine machine;
  const uint32_t plain = AddDisk(64 * kMiB, 512, true, "usb");
  const uint32_t uas = AddDisk(64 * kMiB, 512, true, "usb");
  ChangeDisk(uas, [](qx::disks::Disk& d) { d.usb->uas = true; });
  const auto storage = IdList("USBSTOR"), attached = IdList("uaspstor");
  ASSERT_EQ(storage.size(), 1u);
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(storage[0].rfind("USB\\VID_5158&PID_0001\\", 0), 0u) << storage[0];
  EXPECT_TRUE(IdList("EUCR").empty());
  ULONG size = 0;
  CM_Get_Device_ID_List_SizeA(&size, "USBSTOR", CM_GETIDLIST_FILTER_SERVICE);
  EXPECT_GT(size, storage[0].size() + 2) << "the size may count more than the list holds";

  for (const auto& [id, disk] : {std::pair{storage[0], plain}, std::pair{attached[0], uas}}) {
    SCOPED_TRACE(id);
    DEVINST node = 0, child = 0, parent = 0, sibling = 0;
    ASSERT_EQ(CM_Locate_DevNodeA(&node, const_cast<char*>(id.c_str()), 0), static_cast<CONFIGRET>(CR_SUCCESS));
    ASSERT_EQ(CM_Get_Child(&child, node, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(CM_Get_Sibling(&sibling, child, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
    const std::string disk_id = IdOf(child);
    EXPECT_EQ(disk_id.rfind(disk == uas ? "SCSI\\DISK&VEN_QX" : "USBSTOR\\DISK&VEN_QX", 0), 0u) << disk_id;
    ASSERT_EQ(CM_Get_Parent(&parent, node, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(IdOf(parent), kRootHub);
    DWORD port = 0;
    ULONG length = sizeof port;
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_ADDRESS, nullptr, &port, &length, 0),
              static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(port, disk == plain ? 1u : 2u);
    length = 2;
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_ADDRESS, nullptr, &port, &length, 0),
              static_cast<CONFIGRET>(CR_BUFFER_SMALL));
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(child, CM_DRP_ADDRESS, nullptr, &port, &length, 0),
              static_cast<CONFIGRET>(CR_NO_SUCH_VALUE));
  }
  DEVINST none = 0;
  EXPECT_EQ(CM_Locate_DevNodeA(&none, const_cast<char*>("USB\\VID_0000&PID_0000\\X"), 0),
            static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  char small[4];
  DEVINST hub = 0;
  ASSERT_EQ(CM_Locate_DevNodeA(&hub, const_cast<char*>(kRootHub), 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(CM_Get_Device_IDA(hub, small, sizeof small, 0), static_cast<CONFIGRET>(CR_BUFFER_SMALL));
}

TEST(UsbHub, PortsAnswerIdsAndSpeeds) {
  struct Case {
    const char *what, *speed, *capable;
    UCHAR busSpeed;
    ULONG flags;
  } cases[] = {
      {"USB 1.1", "1.1", "", UsbFullSpeed, 0x0},       {"USB 2.0", "2.0", "", UsbHighSpeed, 0x0},
      {"3.0 at 2.0", "2.0", "3.0", UsbHighSpeed, 0x2}, {"USB 3.0", "3.0", "", UsbSuperSpeed, 0x3},
      {"USB 3.1", "3.1", "", UsbSuperSpeed, 0xF},      {"3.1 at 3.0", "3.0", "3.1", UsbSuperSpeed, 0xB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    const uint32_t n = AddDisk(64 * kMiB, 512, true, "usb");
    ChangeDisk(n, [&](qx::disks::Disk& d) {
      d.usb->speed = c.speed;
      d.usb->capable = c.capable;
    });
    HANDLE hub = CreateFileW(kHubPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hub, INVALID_HANDLE_VALUE);
    BOOL ok = FALSE;
    auto info = Connection(hub, 1, &ok);
    ASSERT_TRUE(ok);
    // Copies: the record is packed, and a check binds references to what it compares.
    EXPECT_EQ(USHORT{info.DeviceDescriptor.idVendor}, 0x5158);
    EXPECT_EQ(USHORT{info.DeviceDescriptor.idProduct}, 0x0001);
    EXPECT_EQ(UCHAR{info.Speed}, c.busSpeed);
    EXPECT_EQ(USB_CONNECTION_STATUS{info.ConnectionStatus}, DeviceConnected);
    USB_NODE_CONNECTION_INFORMATION_EX_V2 v2{};
    v2.ConnectionIndex = 1;
    v2.Length = sizeof v2;
    v2.SupportedUsbProtocols.ul = 0x4;
    DWORD got = 0;
    ASSERT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, &v2, sizeof v2, &v2, sizeof v2,
                                &got, nullptr));
    EXPECT_EQ(v2.Flags.ul, c.flags);
    // An empty port answers with zero ids; one past the hub's last is refused.
    info = Connection(hub, 2, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(USHORT{info.DeviceDescriptor.idVendor}, 0);
    EXPECT_EQ(USB_CONNECTION_STATUS{info.ConnectionStatus}, NoDeviceConnected);
    SetLastError(0);
    Connection(hub, 17, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(hub);
  }
}

TEST(UsbHub, AHubWithAProblemDoesNotOpen) {
  qx::test::TempMachine machine;
  AddDisk(64 * kMiB, 512, true, "usb");
  machine.Set("devices", qx::machine::Json::array({{{"instance_id", kRootHub}, {"problem", 43}}}));
  SetLastError(0);
  EXPECT_EQ(CreateFileW(kHubPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
}
