// The USB maker's drive list: hubs and their ports, the USB storage services' devices, and each
// disk device's USB parent, class and media.
#include "drive/usb.h"

#include <cfgmgr32.h>
#include <setupapi.h>
#include <usbioctl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "diskio/log.h"
#include "drive/access.h"
#include "drive/describe.h"
#include "drive/diag.h"
#include "drive/inventory.h"
#include "drive/lookup.h"

namespace {

const GUID kHubInterface = {0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};

// Entries 1-3 are card-reader services; the UAS part of the joined list starts at entry 4.
const char* const kUsbStorageServices[] = {"USBSTOR",  "RTSUER",   "CMIUCR",    "EUCR",
                                           "UASPSTOR", "VUSBSTOR", "ETRONSTOR", "ASUSSTPT"};
constexpr size_t kUasService = 4;
// Every entry from "SD" on is a card-reader enumerator.
const char* const kGenericStorage[] = {"SCSI",     "SD",       "PCISTOR", "RTSOR",    "JMCR",     "JMCF",
                                       "RIMMPTSK", "RIMSPTSK", "RISD",    "RIXDPTSK", "TI21SONY", "ESD7SK",
                                       "ESM7SK",   "O2MD",     "O2SD",    "VIACR",    "GLREADER"};
const char* const kCardTokens[] = {"_SD_", "_SDHC_", "_SDXC_", "_MMC_", "_MS_", "_MSPro_", "_xDPicture_", "_O2Media_"};
const char* const kVirtualDiskTokens[] = {"Arsenal_________Virtual_", "KernSafeVirtual_________",
                                          "Msft____Virtual_Disk____", "VMware__VMware_Virtual_S"};
const char* const kSpeedNames[] = {"USB", "USB 1.0", "USB 1.1", "USB 2.0", "USB 3.0", "USB 3.1"};
const char kScsiDiskPrefix[] = "SCSI\\Disk";
const char kSandboxLabel[] = "PortableBaseLayer";
constexpr uint64_t kMinDriveSize = 8ull << 20;
constexpr size_t kMaxDisplayBytes = 127;

bool SameText(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

bool StartsWithText(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && SameText(text.substr(0, n).c_str(), prefix);
}

// The table index of a name (any case), or -1.
template <size_t N>
int IndexOf(const char* const (&table)[N], const char* name) {
  for (size_t i = 0; i < N; ++i)
    if (SameText(table[i], name)) return static_cast<int>(i);
  return -1;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The text cut to at most `bytes`, never inside a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string DeviceId(DEVINST node) {
  char id[MAX_DEVICE_ID_LEN];
  if (CM_Get_Device_IDA(node, id, sizeof id, 0) != CR_SUCCESS) return "";
  std::string out = id;
  ToUpperInPlace(&out);
  return out;
}

// Upper-case device id of every device plugged into a hub -> that hub's device path.
using HubMap = std::map<std::string, std::string>;

void MapHub(HDEVINFO set, SP_DEVINFO_DATA* hub, HubMap* map) {
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  if (!SetupDiEnumDeviceInterfaces(set, hub, &kHubInterface, 0, &iface)) return;
  const std::string path = GetInterfaceDevicePath(set, &iface);
  DEVINST child = 0;
  if (path.empty() || CM_Get_Child(&child, hub->DevInst, 0) != CR_SUCCESS) return;
  do {
    const std::string id = DeviceId(child);
    if (id.empty()) return;
    (*map)[id] = path;
    DiskLogPrintf("  Found ID: %s", id.c_str());
  } while (CM_Get_Sibling(&child, child, 0) == CR_SUCCESS);
}

HubMap MapHubs() {
  HubMap map;
  HDEVINFO set = SetupDiGetClassDevsA(&kHubInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return map;
  SP_DEVINFO_DATA hub{};
  hub.cbSize = sizeof hub;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &hub); ++i) {
    DiskLogPrintf("Processing Hub %d:", static_cast<int>(i + 1));
    MapHub(set, &hub, &map);
  }
  SetupDiDestroyDeviceInfoList(set);
  return map;
}

// The present ids of all USB storage services, one after another with single nulls between them.
struct StorageIds {
  std::vector<char> buffer;
  size_t uasStart = 0, end = 0;  // offsets into buffer
};

StorageIds ListStorageIds() {
  constexpr ULONG kFlags = CM_GETIDLIST_FILTER_SERVICE | CM_GETIDLIST_FILTER_PRESENT;
  StorageIds ids;
  ULONG sizes[std::size(kUsbStorageServices)] = {};
  size_t total = 0;
  for (size_t s = 0; s < std::size(kUsbStorageServices); ++s) {
    if (CM_Get_Device_ID_List_SizeA(&sizes[s], kUsbStorageServices[s], kFlags) != CR_SUCCESS) sizes[s] = 0;
    total += sizes[s] ? sizes[s] - 1 : 0;
  }
  if (!total) return ids;
  ids.buffer.assign(total + 1, '\0');
  size_t at = 0;
  for (size_t s = 0; s < std::size(kUsbStorageServices); ++s) {
    if (s == kUasService) ids.uasStart = at;
    if (!sizes[s] || CM_Get_Device_ID_ListA(kUsbStorageServices[s], &ids.buffer[at], sizes[s], kFlags) != CR_SUCCESS)
      continue;
    DiskLogPrintf("Processing IDs belonging to '%s':", kUsbStorageServices[s]);
    // The next list starts right after this one's last id, whatever size was reported.
    while (ids.buffer[at]) {
      DiskLogPrintf("  %s", &ids.buffer[at]);
      at += std::strlen(&ids.buffer[at]) + 1;
    }
  }
  ids.end = at;
  return ids;
}

bool IsChildOf(DEVINST device, const char* id) {
  DEVINST node = 0, child = 0;
  if (CM_Locate_DevNodeA(&node, const_cast<char*>(id), 0) != CR_SUCCESS) {
    DiskLogPrintf("Could not locate device node for '%s'", id);
    return false;
  }
  if (CM_Get_Child(&child, node, 0) != CR_SUCCESS) {
    DiskLogPrintf("Could not get children of '%s'", id);
    return false;
  }
  if (child == device) return true;
  while (CM_Get_Sibling(&child, child, 0) == CR_SUCCESS)
    if (child == device) {
      DiskLogPrintf("NOTE: Matched instance from sibling for '%s'", id);
      return true;
    }
  return false;
}

// From the first backslash on, each "_" starts a hex number: the vendor id, then the product id.
void ParseIds(const std::string& id, UsbDeviceProps* props) {
  size_t at = id.find('\\');
  uint32_t* fields[] = {&props->Vid, &props->Pid};
  for (uint32_t* field : fields) {
    at = at == std::string::npos ? at : id.find('_', at);
    if (at == std::string::npos) return;
    *field = static_cast<uint32_t>(std::strtoul(id.c_str() + ++at, nullptr, 16));
  }
}

// The USB parent of a disk device among the storage ids: its hub details and the record's port.
void MatchParent(const StorageIds& ids, const HubMap& hubs, DEVINST device, UsbDeviceProps* props, UsbDeviceInfo* info,
                 const char** tag) {
  size_t at = 0;
  while (at < ids.end && !IsChildOf(device, &ids.buffer[at])) at += std::strlen(&ids.buffer[at]) + 1;
  // Without a parent the disk is no UAS device, whatever part of the list would come next.
  if (at >= ids.end) return;
  props->IsUas = at >= ids.uasStart;
  std::string id = &ids.buffer[at];
  ToUpperInPlace(&id);
  DiskLogPrintf("  Matched with ID: %s", id.c_str());
  ParseIds(id, props);
  if (props->Vid) *tag = "[ID]";
  DEVINST node = 0, parent = 0;
  if (!hubs.count(id) && CM_Locate_DevNodeA(&node, const_cast<char*>(&ids.buffer[at]), 0) == CR_SUCCESS &&
      CM_Get_Parent(&parent, node, 0) == CR_SUCCESS) {
    if (std::string up = DeviceId(parent); !up.empty()) {
      id = up;
      *tag = "[GP]";
      DiskLogPrintf("  Matched with (GP) ID: %s", id.c_str());
    }
  }
  auto hub = hubs.find(id);
  if (hub == hubs.end()) return;
  DiskLogPrintf("  Matched with Hub: '%s'", hub->second.c_str());
  if (!GetUsbPortDetails(hub->second.c_str(), id.c_str(), props)) return;
  *tag = "";
  info->HubPath = hub->second;
  info->Port = props->Port;
}

std::string Property(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, bool* ok) {
  char text[512] = "";
  *ok = GetDeviceRegistryPropertyUtf8(set, device, property, nullptr, reinterpret_cast<BYTE*>(text), sizeof text - 2,
                                      nullptr);
  return text;
}

bool HasCardToken(const std::string& hardwareId) {
  for (const char* token : kCardTokens) {
    std::string amp = token;
    amp.back() = '&';
    if (hardwareId.find(token) != std::string::npos || hardwareId.find(amp) != std::string::npos) return true;
  }
  return false;
}

// Logs what the device is; false when it is dropped here.
bool Classify(const UsbDeviceProps& p, const std::string& name, const char* tag) {
  if (p.IsVhd) {
    DiskLogPrintf("Found VHD device '%s'", name.c_str());
    return true;
  }
  if (p.IsCard && !(p.IsUsb && (p.Vid || p.Pid))) {
    DiskLogPrintf("Found card reader device '%s'", name.c_str());
    return true;
  }
  if (!p.IsUsb && !p.IsUas && p.IsRemovable) {
    DiskLogPrintf("Found non-USB removable device '%s'", name.c_str());
    return true;
  }
  char ids[16] = "????:????";
  if (p.Vid || p.Pid) {
    std::snprintf(ids, sizeof ids, "%04X:%04X", p.Vid, p.Pid);
  } else if (!p.IsUsb) {
    DiskLogPrintf("Found non-USB non-removable device '%s' => Eliminated", name.c_str());
    return false;
  }
  const uint32_t speed = p.Speed > 5 ? 0 : p.Speed;
  DiskLogPrintf("Found %s%s%s device '%s' (%s) %s", p.IsUas ? "UAS (" : "", kSpeedNames[speed], p.IsUas ? ")" : "",
                name.c_str(), ids, tag);
  if (p.LowerSpeed)
    DiskLogPrintf("NOTE: This device is a USB 3.%c device operating at lower speed...",
                  static_cast<char>('0' + p.LowerSpeed - 1));
  return true;
}

enum class Outcome { NextInterface, Dropped, Listed };

// The checks of one disk interface; the first that gets a disk number decides the device.
Outcome Examine(const std::string& path, const UsbDeviceProps& p, const std::string& shownName, UsbDeviceInfo* info) {
  HandleGuard h(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) {
    DiskLogPrintf("Could not open '%s': %s", path.c_str(), GetLastErrorText());
    return Outcome::NextInterface;
  }
  const int disk = GetDiskNumber(h.get(), path.c_str());
  h.reset(INVALID_HANDLE_VALUE);
  if (disk < 0) return Outcome::NextInterface;
  const DWORD index = kDriveIndexFirst + static_cast<DWORD>(disk);
  if (!HasMedia(index)) {
    DiskLogPrintf("Device eliminated because it appears to contain no media");
    return Outcome::Dropped;
  }
  const uint64_t size = GetDriveSize(index);
  if (size < kMinDriveSize) {
    DiskLogPrintf("Device eliminated because it is smaller than %s", SizeToTextMB(kMinDriveSize).c_str());
    return Outcome::Dropped;
  }
  char letters[27] = "";
  const char* label = nullptr;
  if (!GetDriveLabel(index, letters, &label)) return Outcome::NextInterface;
  if (p.IsScsi && !p.IsUas && !p.IsVhd) {
    if (!p.IsRemovable) return Outcome::Dropped;
    for (const char* l = letters; *l; ++l) {
      const char root[] = {*l, ':', '\\', '\0'};
      if (GetDriveTypeA(root) != DRIVE_REMOVABLE) {
        DiskLogPrintf("Device eliminated because it contains a mounted partition that is set as non-removable");
        return Outcome::Dropped;
      }
    }
  }
  if (p.IsVhd && IsMsDevDrive(index)) {
    DiskLogPrintf("Device eliminated because it was detected as a Microsoft Dev Drive");
    return Outcome::Dropped;
  }
  if (std::strcmp(label, kSandboxLabel) == 0) {
    DiskLogPrintf("Device eliminated because it is a Windows Sandbox VHD");
    return Outcome::Dropped;
  }
  std::string display;
  const char windows = GetWindowsDriveLetter();
  for (const char* l = letters; *l; ++l) {
    if (std::toupper(static_cast<unsigned char>(*l)) == windows) {
      DiskLogPrintf("Removing %c: from the list: This is the system disk!", *l);
      return Outcome::Dropped;
    }
    display += std::string{*l, ':'};
  }
  if (!display.empty()) display += " | ";
  display += SizeToText(size) + " | " + shownName;
  info->DisplayName = CutUtf8(display, kMaxDisplayBytes);
  info->Label = label;
  info->DriveIndex = static_cast<int32_t>(index);
  info->Size = size;
  info->DriveLetters.assign(letters, letters + std::strlen(letters));
  return Outcome::Listed;
}

// Walks the device's disk interfaces; true when it joined the list.
bool ExamineInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, const UsbDeviceProps& p, const std::string& shownName,
                       UsbDeviceInfo* info) {
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, device, &kDiskInterface, i, &iface)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS)
        DiskLogPrintf("A device was eliminated because it didn't report itself as a disk");
      else
        DiskLogPrintf("SetupDiEnumDeviceInterfaces failed: %s", GetLastErrorText());
      return false;
    }
    const std::string path = GetInterfaceDevicePath(set, &iface);
    if (path.empty()) continue;
    const Outcome o = Examine(path, p, shownName, info);
    if (o != Outcome::NextInterface) return o == Outcome::Listed;
  }
}

// The class flags from the enumerator; false when neither USB nor generic storage drives it.
bool ClassOf(const std::string& enumerator, UsbDeviceProps* p) {
  if (int s = IndexOf(kUsbStorageServices, enumerator.c_str()); s >= 0) {
    p->IsUsb = true;
    p->IsCard = s >= 1 && s <= 3;
  }
  if (int g = IndexOf(kGenericStorage, enumerator.c_str()); g >= 0) {
    p->IsScsi = true;
    p->IsCard = g >= 1;
  }
  return p->IsUsb || p->IsScsi;
}

void ExamineDevice(HDEVINFO set, SP_DEVINFO_DATA* device, const HubMap& hubs, const StorageIds& ids,
                   UsbDeviceList* list) {
  UsbDeviceProps p;
  bool ok = false;
  const std::string enumerator = Property(set, device, SPDRP_ENUMERATOR_NAME, &ok);
  if (!ok) {
    DiskLogPrintf("SetupDiGetDeviceRegistryProperty (Enumerator Name) failed: %s", GetLastErrorText());
    return;
  }
  const bool supported = ClassOf(enumerator, &p);
  DiskLogPrintf("Processing '%s' device:", enumerator.c_str());
  if (!supported) {
    DiskLogPrintf("  Unsupported or disabled by policy");
    return;
  }
  const std::string hardwareId = Property(set, device, SPDRP_HARDWAREID, &ok);
  p.IsVhd = ok && IsVirtualDiskHardwareId(hardwareId.c_str());
  if (!p.IsCard && StartsWithText(hardwareId, kScsiDiskPrefix)) p.IsCard = HasCardToken(hardwareId);
  DiskLogPrintf("  Hardware ID: '%s'", hardwareId.c_str());

  UsbDeviceInfo info;
  char instance[MAX_DEVICE_ID_LEN] = "";
  if (SetupDiGetDeviceInstanceIdA(set, device, instance, sizeof instance, nullptr)) {
    info.InstanceId = instance;
  } else {
    DiskLogPrintf("SetupDiGetDeviceInstanceId failed: %s", GetLastErrorText());
    info.InstanceId = "<N/A>";
  }
  DWORD policy = 0;
  p.IsRemovable = SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_REMOVAL_POLICY, nullptr,
                                                    reinterpret_cast<BYTE*>(&policy), sizeof policy, nullptr) &&
                  IsRemovalPolicyRemovable(policy);
  std::string name = Property(set, device, SPDRP_FRIENDLYNAME, &ok);
  const bool named = ok;
  if (!named) {
    DiskLogPrintf("SetupDiGetDeviceRegistryProperty (Friendly Name) failed: %s", GetLastErrorText());
    name = "USB Storage Device (Generic)";
  }
  const std::string shownName = name;
  const char* tag = "";
  if (named && !p.IsVhd && ids.end) MatchParent(ids, hubs, device->DevInst, &p, &info, &tag);
  if (p.IsUas && EndsWith(name, "SCSI Disk Device"))
    name = name.substr(0, name.size() - std::strlen("SCSI Disk Device")) + "UAS Device";
  if (!Classify(p, name, tag)) return;
  if (!ExamineInterfaces(set, device, p, shownName, &info)) return;
  info.Name = name;
  list->push_back(info);
}

}  // namespace

bool IsRemovalPolicyRemovable(DWORD Policy) {
  return Policy == CM_REMOVAL_POLICY_EXPECT_ORDERLY_REMOVAL || Policy == CM_REMOVAL_POLICY_EXPECT_SURPRISE_REMOVAL;
}

bool IsVirtualDiskHardwareId(const char* HardwareId) {
  if (!HardwareId) return false;
  for (const char* token : kVirtualDiskTokens)
    if (std::strstr(HardwareId, token)) return true;
  return false;
}

void ToUpperInPlace(std::string* Text) {
  for (char& c : *Text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

char GetWindowsDriveLetter() {
  char folder[MAX_PATH] = "";
  if (!GetWindowsDirectoryA(folder, MAX_PATH)) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
}

bool GetUsbPortDetails(const char* HubPath, const char* DeviceId, UsbDeviceProps* Props) {
  DEVINST node = 0;
  CONFIGRET cr = CM_Locate_DevNodeA(&node, const_cast<char*>(DeviceId), 0);
  if (cr != CR_SUCCESS) {
    DiskLogPrintf("Could not get device instance handle for '%s': CR error %d", DeviceId, static_cast<int>(cr));
    return false;
  }
  ULONG size = sizeof Props->Port;
  cr = CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_ADDRESS, nullptr, &Props->Port, &size, 0);
  if (cr != CR_SUCCESS) {
    DiskLogPrintf("Could not get port for '%s': CR error %d", DeviceId, static_cast<int>(cr));
    return false;
  }
  HandleGuard hub(
      CreateFileA(HubPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (!hub.valid()) {
    DiskLogPrintf("Could not open hub %s: %s", HubPath, GetLastErrorText());
    return false;
  }
  bool found = false;
  USB_NODE_CONNECTION_INFORMATION_EX conn{};
  conn.ConnectionIndex = Props->Port;
  DWORD done = 0;
  if (!DeviceIoControl(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, &conn, sizeof conn, &conn, sizeof conn,
                       &done, nullptr)) {
    DiskLogPrintf("Could not get node connection information for '%s': %s", DeviceId, GetLastErrorText());
  } else if (conn.DeviceDescriptor.idVendor || conn.DeviceDescriptor.idProduct) {
    Props->Vid = conn.DeviceDescriptor.idVendor;
    Props->Pid = conn.DeviceDescriptor.idProduct;
    Props->Speed = conn.Speed + 1u;
    found = true;
  }
  USB_NODE_CONNECTION_INFORMATION_EX_V2 v2{};
  v2.ConnectionIndex = Props->Port;
  v2.Length = sizeof v2;
  v2.SupportedUsbProtocols.ul = 0x4;  // USB 3.0 understood
  if (!DeviceIoControl(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, &v2, sizeof v2, &v2, sizeof v2,
                       &done, nullptr)) {
    DiskLogPrintf("Could not get node connection information (V2) for device '%s': %s", DeviceId, GetLastErrorText());
  } else if (v2.Flags.ul & 0x4) {
    Props->Speed = 5;
  } else if (v2.Flags.ul & 0x1) {
    Props->Speed = 4;
  } else if (v2.Flags.ul & 0x8) {
    Props->LowerSpeed = 2;
  } else if (v2.Flags.ul & 0x2) {
    Props->LowerSpeed = 1;
  }
  return found;
}

bool EnumUsbDevices(UsbDeviceList* List) {
  const HubMap hubs = MapHubs();
  const StorageIds ids = ListStorageIds();
  HDEVINFO set = SetupDiGetClassDevsA(&kDiskInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) {
    DiskLogPrintf("SetupDiGetClassDevs (Interface) failed: %s", GetLastErrorText());
    return false;
  }
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; List->size() < kMaxUsbDevices && SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    ExamineDevice(set, &device, hubs, ids, List);
    if (List->size() == kMaxUsbDevices)
      DiskLogPrintf("Warning: Found more than %d drives - ignoring remaining ones...",
                    static_cast<int>(kMaxUsbDevices));
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}
