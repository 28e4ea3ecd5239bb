// The device tree: nodes derived from the machine's records, changed or joined by "devices".
#include "qx/devtree.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "qx/hostfile.h"
#include "qx/machine.h"

namespace qx::devtree {

const char kDiskInterface[] = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const char kCdRomInterface[] = "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
const char kFloppyInterface[] = "{53f56311-b6bf-11d0-94f2-00a0c91efb8b}";
const char kUsbHubInterface[] = "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

namespace {

const std::pair<const char*, const char*> kClasses[] = {
    {"DiskDrive", "{4D36E967-E325-11CE-BFC1-08002BE10318}"},  {"CDROM", "{4D36E965-E325-11CE-BFC1-08002BE10318}"},
    {"FloppyDisk", "{4D36E980-E325-11CE-BFC1-08002BE10318}"}, {"Volume", "{71A27CDD-812A-11D0-BEC7-08002BE2092F}"},
    {"USB", "{36FC9E60-C465-11CF-8056-444553540000}"},        {"Net", "{4D36E972-E325-11CE-BFC1-08002BE10318}"},
    {"Display", "{4D36E968-E325-11CE-BFC1-08002BE10318}"},    {"Processor", "{50127DC3-0F36-415E-A6CC-4CB3BE910B65}"},
    {"System", "{4D36E97D-E325-11CE-BFC1-08002BE10318}"},     {"HIDClass", "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}"},
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool SameText(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// A field of a hardware id: spaces as "_", cut or padded with "_" to its width.
std::string Field(std::string s, size_t width) {
  std::replace(s.begin(), s.end(), ' ', '_');
  s.resize(width, '_');
  return s;
}

// An instance id part: upper case, spaces as "_".
std::string IdPart(const std::string& s) {
  std::string out = Upper(s);
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

std::string Hex(const char* format, int64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  return text;
}

Interface InterfaceOf(const std::string& instanceId, const std::string& classGuid) {
  std::string path = instanceId;
  std::replace(path.begin(), path.end(), '\\', '#');
  return {classGuid, Lower("\\\\?\\" + path + "#" + classGuid)};
}

const char kRootHub[] = "USB\\ROOT_HUB30\\4&2F1C3A5&0&0";

// The USB record of a disk on the usb bus; a disk listed before ports were recorded takes its number.
std::optional<qx::disks::Usb> UsbOf(const qx::disks::Disk& d) {
  if (d.bus != "usb") return std::nullopt;
  if (d.usb) return d.usb;
  qx::disks::Usb u;
  u.port = d.number;
  return u;
}

Node RootHub() {
  Node n;
  n.instanceId = kRootHub;
  n.cls = "USB";
  n.classGuid = ClassGuidOf(n.cls);
  n.enumerator = "USB";
  n.service = "USBHUB3";
  n.hardwareIds = {"USB\\ROOT_HUB30"};
  n.description = n.friendlyName = "USB Root Hub (USB 3.0)";
  n.interfaces = {InterfaceOf(n.instanceId, kUsbHubInterface)};
  return n;
}

// The USB device a stick is: the mass-storage (or UAS) function whose child is the disk.
Node UsbDeviceNode(const qx::disks::Disk& d, const qx::disks::Usb& u) {
  const std::string id = "USB\\VID_" + Hex("%04X", u.vid) + "&PID_" + Hex("%04X", u.pid);
  Node n;
  n.instanceId = id + "\\" + (d.serial.empty() ? "QX" + std::to_string(d.number) : IdPart(d.serial));
  n.cls = "USB";
  n.classGuid = ClassGuidOf(n.cls);
  n.enumerator = "USB";
  n.service = u.uas ? "UASPSTOR" : "USBSTOR";
  n.hardwareIds = {id + "&REV_0100", id};
  n.compatibleIds = {u.uas ? "USB\\Class_08&SubClass_06&Prot_62" : "USB\\Class_08&SubClass_06&Prot_50"};
  n.description = n.friendlyName = u.uas ? "USB Attached SCSI (UAS) Mass Storage Device" : "USB Mass Storage Device";
  n.parent = kRootHub;
  n.address = u.port;
  n.usb = u;
  return n;
}

// A disk record as Windows' storage stack names it.
Node DiskNode(const qx::disks::Disk& d) {
  const auto port = UsbOf(d);
  const bool usb = port && !port->uas, virt = d.bus == "virtual";
  const std::string vendor = virt ? "Msft" : d.vendor, product = virt ? "Virtual Disk" : d.product;
  const std::string revision = d.revision.empty() ? "1.0" : d.revision;
  Node n;
  n.enumerator = usb ? "USBSTOR" : "SCSI";
  const std::string kind = d.kind == "cdrom" ? "CdRom" : "Disk";
  const std::string prefix = n.enumerator + "\\" + kind;
  // The serial names the device as Windows does; the disk number keeps two equal serials apart.
  n.instanceId = n.enumerator + "\\" + Upper(kind) + "&VEN_" + IdPart(vendor) + "&PROD_" + IdPart(product) + "&REV_" +
                 IdPart(revision) + "\\" + (d.serial.empty() ? "0" : IdPart(d.serial)) + "&" + std::to_string(d.number);
  n.hardwareIds = {prefix + Field(vendor, 8) + Field(product, 16) + Field(revision, 4),
                   prefix + Field(vendor, 8) + Field(product, 16), prefix + Field(vendor, 8), prefix, "GenDisk"};
  n.compatibleIds = {n.enumerator + "\\" + kind, n.enumerator + "\\RAW"};
  n.friendlyName = vendor + " " + product + (usb ? " USB Device" : port ? " SCSI Disk Device" : "");
  n.removalPolicy = d.removable ? kExpectSurpriseRemoval : kExpectNoRemoval;
  n.disk = d.number;
  if (d.kind == "cdrom") {
    n.cls = "CDROM";
    n.description = "CD-ROM Drive";
    n.service = "cdrom";
    n.interfaces = {InterfaceOf(n.instanceId, kCdRomInterface)};
  } else if (d.kind == "floppy") {
    n.cls = "FloppyDisk";
    n.description = "Floppy disk drive";
    n.service = "sfloppy";
    n.interfaces = {InterfaceOf(n.instanceId, kFloppyInterface)};
  } else {
    n.cls = "DiskDrive";
    n.description = "Disk drive";
    n.service = "disk";
    n.interfaces = {InterfaceOf(n.instanceId, kDiskInterface)};
  }
  n.classGuid = ClassGuidOf(n.cls);
  return n;
}

// Each disk's node; a USB disk's USB device first, all of them under one root hub.
void DiskNodes(const qx::machine::Description&, const qx::disks::State& disks, std::vector<Node>* out) {
  bool hub = false;
  for (const auto& d : disks.disks) {
    Node disk = DiskNode(d);
    if (auto u = UsbOf(d)) {
      if (!hub) out->push_back(RootHub());
      hub = true;
      out->push_back(UsbDeviceNode(d, *u));
      disk.parent = out->back().instanceId;
    }
    out->push_back(disk);
  }
}

namespace fs = std::filesystem;

std::string SysText(const fs::path& path) { return qx::hostfile::ReadTrimmed(path.string()); }

// A /sys number written in hex ("0x8086" or "8086"); -1 when absent or not a number.
int64_t SysHex(const fs::path& path) {
  std::string text = SysText(path);
  if (text.rfind("0x", 0) == 0) text.erase(0, 2);
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return -1;
  return static_cast<int64_t>(std::stoul(text, nullptr, 16));
}

// The folder a /sys link or folder really is, with a trailing "/" so that prefixes match whole names.
std::string RealFolder(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  return ec ? "" : real.string() + "/";
}

struct NetInterface {
  std::string name, device;  // "eth0", the real folder of its device
};

std::vector<NetInterface> NetInterfaces(const fs::path& sys) {
  std::vector<NetInterface> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sys / "class/net", ec)) {
    std::string device = RealFolder(entry.path() / "device");
    if (!device.empty()) out.push_back({entry.path().filename().string(), device});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

// The interface whose device lies in (or is) the bus device's folder.
const NetInterface* InterfaceIn(const std::vector<NetInterface>& interfaces, const std::string& folder) {
  for (const NetInterface& i : interfaces)
    if (!folder.empty() && i.device.compare(0, folder.size(), folder) == 0) return &i;
  return nullptr;
}

void FillNet(Node& n, const fs::path& sys, const NetInterface* i) {
  n.cls = "Net";
  if (!i) return;
  n.connectionId = n.ifname = i->name;
  n.mac = Upper(SysText(sys / "class/net" / i->name / "address"));
  std::string speed = SysText(sys / "class/net" / i->name / "speed");
  if (!speed.empty() && speed.find_first_not_of("0123456789") == std::string::npos)
    n.speed = std::stoull(speed) * 1000000;  // Mb/s
}

// The largest memory window of a PCI device, its video memory as far as the bus tells.
uint64_t LargestMemoryWindow(const fs::path& device) {
  std::string text = SysText(device / "resource");
  uint64_t largest = 0, start, end, flags;
  const char* p = text.c_str();
  for (int bar = 0; bar < 6 && std::sscanf(p, "%" SCNx64 " %" SCNx64 " %" SCNx64, &start, &end, &flags) == 3; ++bar) {
    const uint64_t kMemory = 0x200;
    if ((flags & kMemory) && start && end > start) largest = std::max(largest, end - start + 1);
    p = std::strchr(p, '\n');
    if (!p) break;
    ++p;
  }
  return largest;
}

// PCI network adapters (class 02) and displays (class 03), named as Windows' PCI bus names them.
void PciNodes(const fs::path& sys, const std::vector<NetInterface>& interfaces, std::vector<Node>* out) {
  std::map<std::string, fs::path> devices;  // by address, so the listing has the bus's order
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sys / "bus/pci/devices", ec))
    devices[entry.path().filename().string()] = entry.path();
  for (const auto& [address, path] : devices) {
    const int64_t cls = SysHex(path / "class"), vendor = SysHex(path / "vendor"), device = SysHex(path / "device");
    if (cls < 0 || vendor < 0 || device < 0) continue;
    const int64_t base = cls >> 16;
    if (base != 0x02 && base != 0x03) continue;
    const int64_t subVendor = std::max<int64_t>(SysHex(path / "subsystem_vendor"), 0);
    const int64_t subDevice = std::max<int64_t>(SysHex(path / "subsystem_device"), 0);
    const int64_t revision = std::max<int64_t>(SysHex(path / "revision"), 0);
    const std::string ven = "PCI\\VEN_" + Hex("%04X", vendor) + "&DEV_" + Hex("%04X", device);
    const std::string subsys = "&SUBSYS_" + Hex("%04X", subDevice) + Hex("%04X", subVendor);
    const std::string rev = "&REV_" + Hex("%02X", revision);
    const std::string cc6 = Hex("%06X", cls), cc4 = Hex("%04X", cls >> 8);
    Node n;
    n.enumerator = "PCI";
    n.hardwareIds = {ven + subsys + rev, ven + subsys, ven + rev, ven};
    n.compatibleIds = {"PCI\\VEN_" + Hex("%04X", vendor) + "&CC_" + cc6,
                       "PCI\\VEN_" + Hex("%04X", vendor) + "&CC_" + cc4, "PCI\\CC_" + cc6, "PCI\\CC_" + cc4};
    // The location part: the device and function numbers of "domain:bus:device.function".
    unsigned slot = 0, function = 0;
    std::sscanf(address.c_str() + std::min<size_t>(address.size(), 8), "%x.%x", &slot, &function);
    n.instanceId = ven + subsys + rev + "\\3&0&0&" + Hex("%02X", (slot << 3) | function);
    if (base == 0x02) {
      FillNet(n, sys, InterfaceIn(interfaces, RealFolder(path)));
      n.description = n.friendlyName = (cls >> 8) == 0x0200 ? "Ethernet Controller" : "Network Controller";
    } else {
      n.cls = "Display";
      n.description = n.friendlyName = "Microsoft Basic Display Adapter";
      n.service = "BasicDisplay";
      n.adapterRam = LargestMemoryWindow(path);
    }
    n.classGuid = ClassGuidOf(n.cls);
    out->push_back(n);
  }
}

// USB devices with a network interface.
void UsbNodes(const fs::path& sys, const std::vector<NetInterface>& interfaces, std::vector<Node>* out) {
  std::map<std::string, fs::path> devices;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sys / "bus/usb/devices", ec))
    devices[entry.path().filename().string()] = entry.path();
  for (const auto& [name, path] : devices) {
    const int64_t vendor = SysHex(path / "idVendor"), product = SysHex(path / "idProduct");
    if (vendor < 0 || product < 0 || name.rfind("usb", 0) == 0) continue;  // interfaces and root hubs
    const NetInterface* i = InterfaceIn(interfaces, RealFolder(path));
    if (!i) continue;
    const std::string id = "USB\\VID_" + Hex("%04X", vendor) + "&PID_" + Hex("%04X", product);
    const std::string rev = "&REV_" + Hex("%04X", std::max<int64_t>(SysHex(path / "bcdDevice"), 0));
    const std::string serial = SysText(path / "serial");
    Node n;
    n.enumerator = "USB";
    n.hardwareIds = {id + rev, id};
    n.instanceId = id + "\\" + (serial.empty() ? "5&0&0&" + name : IdPart(serial));
    FillNet(n, sys, i);
    n.description = n.friendlyName = "USB Ethernet Adapter";
    n.classGuid = ClassGuidOf(n.cls);
    out->push_back(n);
  }
}

bool Pins(const qx::machine::Description& desc, const char* cls) {
  return std::any_of(desc.devices.begin(), desc.devices.end(),
                     [&](const qx::machine::DeviceNode& d) { return d.cls && SameText(*d.cls, cls); });
}

void LiveBusNodes(const qx::machine::Description& desc, const qx::disks::State&, std::vector<Node>* out) {
  for (Node& n : BusNodes("/sys"))
    if (!Pins(desc, n.cls.c_str())) out->push_back(std::move(n));
}

// One node per logical processor, as the ACPI enumerator lists them.
void ProcessorNodes(const qx::machine::Description& desc, const qx::disks::State&, std::vector<Node>* out) {
  if (Pins(desc, "Processor")) return;
  const auto& p = desc.processor;
  const std::string vendor = p.vendor.empty() ? "Processor" : p.vendor;
  const bool amd = vendor.find("AMD") != std::string::npos;
  for (int i = 0; i < std::max(p.logical, 1); ++i) {
    Node n;
    n.cls = "Processor";
    n.classGuid = ClassGuidOf(n.cls);
    n.enumerator = "ACPI";
    n.instanceId = "ACPI\\" + IdPart(vendor) + "\\_" + std::to_string(i);
    n.hardwareIds = {"ACPI\\" + vendor, "*" + vendor};
    n.friendlyName = p.name;
    n.description = p.name;
    n.service = amd ? "amdppm" : "intelppm";
    out->push_back(n);
  }
}

// Where nodes come from, in listing order; "devices" changes or joins what they give, and a
// class it names replaces what the host's buses give for that class.
using Source = void (*)(const qx::machine::Description&, const qx::disks::State&, std::vector<Node>*);
const Source kSources[] = {DiskNodes, LiveBusNodes, ProcessorNodes};

template <class T>
void Put(T& field, const std::optional<T>& value) {
  if (value) field = *value;
}

void Apply(Node& n, const qx::machine::DeviceNode& d) {
  const std::string oldId = n.instanceId;
  Put(n.instanceId, d.instanceId);
  Put(n.cls, d.cls);
  n.classGuid = d.classGuid ? Upper(*d.classGuid) : d.cls ? ClassGuidOf(n.cls) : n.classGuid;
  Put(n.hardwareIds, d.hardwareIds);
  Put(n.compatibleIds, d.compatibleIds);
  Put(n.friendlyName, d.friendlyName);
  Put(n.description, d.description);
  Put(n.enumerator, d.enumerator);
  Put(n.service, d.service);
  if (d.removalPolicy) n.removalPolicy = d.removalPolicy;
  Put(n.status, d.status);
  Put(n.problem, d.problem);
  // A problem code sets the problem bit unless the status is given as it stands.
  if (n.problem && !d.status) n.status |= kHasProblem;
  Put(n.present, d.present);
  Put(n.mac, d.mac);
  Put(n.connectionId, d.connectionId);
  Put(n.ifname, d.ifname);
  if (d.speed) n.speed = d.speed;
  if (d.adapterRam) n.adapterRam = d.adapterRam;
  Put(n.parent, d.parent);
  if (d.address) n.address = d.address;
  if (n.instanceId != oldId)
    for (Interface& i : n.interfaces) i = InterfaceOf(n.instanceId, i.classGuid);
}

Node* Target(std::vector<Node>& nodes, const qx::machine::DeviceNode& d) {
  for (Node& n : nodes) {
    if (d.disk && n.disk == d.disk) return &n;
    if (!d.disk && d.instanceId && SameText(n.instanceId, *d.instanceId)) return &n;
  }
  return nullptr;
}

}  // namespace

std::string ClassGuidOf(const std::string& cls) {
  for (const auto& [name, guid] : kClasses)
    if (SameText(name, cls)) return guid;
  return "";
}

std::vector<Node> BusNodes(const std::string& sysFolder) {
  const fs::path sys(sysFolder);
  const auto interfaces = NetInterfaces(sys);
  std::vector<Node> nodes;
  PciNodes(sys, interfaces, &nodes);
  UsbNodes(sys, interfaces, &nodes);
  return nodes;
}

std::vector<Node> Build(const qx::machine::Description& desc, const qx::disks::State& disks) {
  std::vector<Node> nodes;
  for (Source source : kSources) source(desc, disks, &nodes);
  for (const auto& d : desc.devices) {
    Node* target = Target(nodes, d);
    if (target) {
      Apply(*target, d);
    } else if (!d.disk) {  // a node for a disk the machine does not have is left out
      Node n;
      Apply(n, d);
      nodes.push_back(n);
    }
  }
  // A stick that is gone takes its USB device with it.
  for (const Node& n : nodes)
    if (n.disk && !n.present && !n.parent.empty())
      for (Node& p : nodes)
        if (p.usb && SameText(p.instanceId, n.parent)) p.present = false;
  return nodes;
}

namespace {

// What the host's buses looked like: the names in the folders BusNodes reads first. A device
// plugged in or out, or an interface come or gone, changes them.
std::vector<std::string> HostBusNames() {
  std::vector<std::string> names;
  for (const char* folder : {"/sys/bus/pci/devices", "/sys/bus/usb/devices", "/sys/class/net"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    names.emplace_back();  // folders apart
  }
  return names;
}

struct KeptTree {
  std::mutex mutex;
  std::shared_ptr<const qx::machine::Snapshot> snap;  // mutex; held, so its address is not reused
  std::shared_ptr<const qx::disks::State> disks;      // mutex; likewise
  std::vector<std::string> busNames;                  // mutex
  std::shared_ptr<const std::vector<Node>> nodes;     // mutex
};

}  // namespace

std::shared_ptr<const std::vector<Node>> Current() {
  static auto* kept = new KeptTree;
  auto snap = qx::machine::Current();
  std::string error;
  auto disks = qx::disks::LoadShared(snap->root, &error);
  if (!disks) disks = std::make_shared<const qx::disks::State>();
  auto busNames = HostBusNames();
  std::lock_guard<std::mutex> lock(kept->mutex);
  if (!kept->nodes || kept->snap != snap || kept->disks != disks || kept->busNames != busNames) {
    kept->nodes = std::make_shared<const std::vector<Node>>(Build(*snap, *disks));
    kept->snap = snap;
    kept->disks = disks;
    kept->busNames = std::move(busNames);
  }
  return kept->nodes;
}

const Node* ByInterfacePath(const std::vector<Node>& nodes, const std::string& path) {
  const std::string wanted = Lower(path);
  for (const Node& n : nodes)
    for (const Interface& i : n.interfaces)
      if (i.path == wanted) return &n;
  return nullptr;
}

const Node* ByInstanceId(const std::vector<Node>& nodes, const std::string& id) {
  for (const Node& n : nodes)
    if (SameText(n.instanceId, id)) return &n;
  return nullptr;
}

}  // namespace qx::devtree
