// The device tree: nodes derived from the machine's records, changed or joined by "devices".
#include "qx/devtree.h"

#include <algorithm>
#include <cctype>

namespace qx::devtree {

const char kDiskInterface[] = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const char kCdRomInterface[] = "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
const char kFloppyInterface[] = "{53f56311-b6bf-11d0-94f2-00a0c91efb8b}";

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

Interface InterfaceOf(const std::string& instanceId, const std::string& classGuid) {
  std::string path = instanceId;
  std::replace(path.begin(), path.end(), '\\', '#');
  return {classGuid, Lower("\\\\?\\" + path + "#" + classGuid)};
}

// A disk record as Windows' storage stack names it.
Node DiskNode(const qx::disks::Disk& d) {
  const bool usb = d.bus == "usb", virt = d.bus == "virtual";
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
  n.friendlyName = vendor + " " + product + (usb ? " USB Device" : "");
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

void DiskNodes(const qx::machine::Description&, const qx::disks::State& disks, std::vector<Node>* out) {
  for (const auto& d : disks.disks) out->push_back(DiskNode(d));
}

// Where nodes come from, in listing order. A class filled live (network adapters, displays,
// processors from /sys) is one more source here; "devices" changes or joins what they give.
using Source = void (*)(const qx::machine::Description&, const qx::disks::State&, std::vector<Node>*);
const Source kSources[] = {DiskNodes};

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
  Put(n.present, d.present);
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
  return nodes;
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
