// USB hubs of the device tree: a hub handle answers what is plugged into each of its ports.
#include "usbhub.h"

#include <usbioctl.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cwctype>
#include <cstring>

#include "qx/devtree.h"
#include "qx/handles.h"
#include "qx/machine.h"
#include "qx/utf8.h"
#include "textout.h"

using qx::devtree::Node;
using qx::text::Fail;

namespace qx::usbhub {
namespace {

constexpr ULONG kMinPorts = 16;
constexpr DWORD kFixedPart = offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList);

class Hub : public qx::handles::Object {
 public:
  std::string instanceId;
};

bool IsHub(const Node& n) {
  return std::any_of(n.interfaces.begin(), n.interfaces.end(),
                     [](const auto& i) { return i.classGuid == qx::devtree::kUsbHubInterface; });
}

bool SameId(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper(x) == std::toupper(y); });
}

// The present device on that port of the hub, or null.
const Node* OnPort(const std::vector<Node>& tree, const std::string& hub, ULONG port) {
  for (const Node& n : tree)
    if (n.present && n.address == port && SameId(n.parent, hub)) return &n;
  return nullptr;
}

ULONG LastPort(const std::vector<Node>& tree, const std::string& hub) {
  ULONG last = kMinPorts;
  for (const Node& n : tree)
    if (n.address && SameId(n.parent, hub)) last = std::max<ULONG>(last, *n.address);
  return last;
}

// "3.1" as 31; an empty or odd text as 0.
int SpeedOf(const std::string& text) {
  unsigned major = 0, minor = 0;
  return std::sscanf(text.c_str(), "%u.%u", &major, &minor) >= 1 ? static_cast<int>(major * 10 + minor) : 0;
}

UCHAR BusSpeed(int speed) {
  if (speed >= 30) return UsbSuperSpeed;
  if (speed >= 20) return UsbHighSpeed;
  return speed >= 11 ? UsbFullSpeed : UsbLowSpeed;
}

ULONG V2Flags(const qx::disks::Usb& u) {
  const int speed = SpeedOf(u.speed), capable = std::max(speed, SpeedOf(u.capable));
  return (speed >= 30 ? 0x1u : 0) | (capable >= 30 ? 0x2u : 0) | (speed >= 31 ? 0x4u : 0) | (capable >= 31 ? 0x8u : 0);
}

uint32_t Connection(const std::vector<Node>& tree, const Hub& hub, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    LPDWORD done) {
  if (!in || inSize < sizeof(ULONG) || !out || outSize < kFixedPart) return ERROR_INSUFFICIENT_BUFFER;
  ULONG port = 0;
  std::memcpy(&port, in, sizeof port);
  if (!port || port > LastPort(tree, hub.instanceId)) return ERROR_INVALID_PARAMETER;
  USB_NODE_CONNECTION_INFORMATION_EX info{};
  info.ConnectionIndex = port;
  if (const Node* device = OnPort(tree, hub.instanceId, port); device && device->usb) {
    const qx::disks::Usb& u = *device->usb;
    info.DeviceDescriptor.bLength = sizeof info.DeviceDescriptor;
    info.DeviceDescriptor.bDescriptorType = 1;
    info.DeviceDescriptor.bcdUSB = SpeedOf(u.speed) >= 30 ? 0x0300 : 0x0200;
    info.DeviceDescriptor.idVendor = static_cast<USHORT>(u.vid);
    info.DeviceDescriptor.idProduct = static_cast<USHORT>(u.pid);
    info.DeviceDescriptor.bNumConfigurations = 1;
    info.CurrentConfigurationValue = 1;
    info.Speed = BusSpeed(SpeedOf(u.speed));
    info.DeviceAddress = static_cast<USHORT>(port);
    info.ConnectionStatus = DeviceConnected;
  }
  std::memcpy(out, &info, kFixedPart);
  if (done) *done = kFixedPart;
  return 0;
}

uint32_t ConnectionV2(const std::vector<Node>& tree, const Hub& hub, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                      LPDWORD done) {
  USB_NODE_CONNECTION_INFORMATION_EX_V2 info{};
  if (!in || inSize < sizeof info || !out || outSize < sizeof info) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(&info, in, sizeof info);
  if (info.Length < sizeof info) return ERROR_INVALID_PARAMETER;
  if (!info.ConnectionIndex || info.ConnectionIndex > LastPort(tree, hub.instanceId)) return ERROR_INVALID_PARAMETER;
  const Node* device = OnPort(tree, hub.instanceId, info.ConnectionIndex);
  info.Flags.ul = device && device->usb ? V2Flags(*device->usb) : 0;
  // Only the protocols both sides know stay set.
  const ULONG protocols =
      0x3u |
      (device && device->usb && SpeedOf(device->usb->capable.empty() ? device->usb->speed : device->usb->capable) >= 30
           ? 0x4u
           : 0u);
  info.SupportedUsbProtocols.ul &= protocols;
  std::memcpy(out, &info, sizeof info);
  if (done) *done = sizeof info;
  return 0;
}

}  // namespace

std::optional<uint32_t> Open(std::wstring_view path, HANDLE* out) {
  // Only interface paths can name a hub: other device paths never build the tree.
  const std::wstring kHubClass = qx::utf8::Decode(qx::devtree::kUsbHubInterface);
  if (path.size() < 4 || path.substr(0, 4) != L"\\\\?\\" || path.size() < kHubClass.size() ||
      !std::equal(kHubClass.begin(), kHubClass.end(), path.end() - static_cast<std::ptrdiff_t>(kHubClass.size()),
                  [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); }))
    return std::nullopt;
  const auto kept = qx::devtree::Current();
  const auto& tree = *kept;
  const Node* node = qx::devtree::ByInterfacePath(tree, qx::utf8::Encode(std::wstring(path)));
  if (!node || !IsHub(*node)) return std::nullopt;
  if (!node->present) return ERROR_FILE_NOT_FOUND;
  if (node->problem) return ERROR_GEN_FAILURE;
  auto hub = std::make_shared<Hub>();
  hub->instanceId = node->instanceId;
  *out = qx::handles::Insert(hub);
  return 0;
}

std::optional<BOOL> Control(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD done) {
  auto hub = qx::handles::Get<Hub>(h);
  if (!hub) return std::nullopt;
  const auto kept = qx::devtree::Current();
  const auto& tree = *kept;
  uint32_t e = ERROR_INVALID_FUNCTION;
  if (code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX)
    e = Connection(tree, *hub, in, inSize, out, outSize, done);
  else if (code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2)
    e = ConnectionV2(tree, *hub, in, inSize, out, outSize, done);
  return e ? Fail(e, FALSE) : TRUE;
}

}  // namespace qx::usbhub
