// The machine's device tree: the nodes SetupAPI and the configuration manager list, made afresh
// from the description's "devices" and the disk records at each ask. Nothing here is Windows code.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qx/description.h"
#include "qx/disks.h"

namespace qx::devtree {

// Node status bits and removal policies as the configuration manager reports them.
constexpr uint32_t kDriverLoaded = 0x2, kStarted = 0x8, kHasProblem = 0x400;
constexpr uint32_t kExpectNoRemoval = 1, kExpectSurpriseRemoval = 3;

// Interface classes the disks expose; their device paths open the disk.
extern const char kDiskInterface[];    // {53f56307-b6bf-11d0-94f2-00a0c91efb8b}
extern const char kCdRomInterface[];   // {53f56308-...}
extern const char kFloppyInterface[];  // {53f56311-...}
extern const char kUsbHubInterface[];  // {f18a0e88-c30c-11d0-8815-00a0c906bed8}

struct Interface {
  std::string classGuid;  // "{...}", lower case
  std::string path;       // "\\?\<instance id, '\' as '#'>#<class GUID>", lower case
};

struct Node {
  std::string instanceId, cls, classGuid;  // classGuid "{...}" upper case, empty when the class has none
  std::vector<std::string> hardwareIds, compatibleIds;
  std::string friendlyName, description, enumerator, service;
  std::optional<uint32_t> removalPolicy;
  uint32_t status = kDriverLoaded | kStarted, problem = 0;
  bool present = true;
  std::optional<uint32_t> disk;  // the disk record behind it
  std::vector<Interface> interfaces;
  std::string mac, connectionId;              // network adapters
  std::string ifname;                         // a network adapter's host interface, empty for none
  std::optional<uint64_t> speed, adapterRam;  // network adapters, displays
  std::string parent;                         // the parent node's instance id, empty under the root
  std::optional<uint32_t> address;            // a USB device: its port on the parent hub
  std::optional<qx::disks::Usb> usb;          // a USB device: what its hub reports of it
};

// The class GUID of a known setup class name (DiskDrive, CDROM, Net, Display...), else empty.
std::string ClassGuidOf(const std::string& cls);

// The network adapters and displays of a Linux /sys folder's PCI and USB buses.
std::vector<Node> BusNodes(const std::string& sysFolder);

// Every node: the disks' nodes (as the description changes them), then the described ones.
std::vector<Node> Build(const qx::machine::Description& desc, const qx::disks::State& disks);

// The nodes of the machine this process runs on, with the host's buses in /sys. Kept while the
// description, disks.json and the host's bus and network folders stay as they were: the
// configuration manager's walks ask at every step, and building the tree is most of their time.
std::shared_ptr<const std::vector<Node>> Current();

// The node whose interface has that path (any case), or null.
const Node* ByInterfacePath(const std::vector<Node>& nodes, const std::string& path);
// The node with that instance id (any case), or null.
const Node* ByInstanceId(const std::vector<Node>& nodes, const std::string& id);

}  // namespace qx::devtree
