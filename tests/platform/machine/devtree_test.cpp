// The device tree's live network adapters and displays, processors, and what "devices" pins.
#include "qx/devtree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qx/testing.h"
#include "sys_files.h"

namespace {

namespace fs = std::filesystem;
using qx::devtree::Node;
using qx::test::WriteSysFile;

void Link(const fs::path& link, const fs::path& target) {
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(target, link);
}

// A /sys with the folders the buses and the network class link into, as the kernel lays them out.
struct FakeSys {
  fs::path root;

  fs::path PciDevice(const std::string& address, const std::map<std::string, std::string>& files) {
    fs::path folder = root / "devices/pci0000:00" / address;
    for (const auto& [name, text] : files) WriteSysFile(folder / name, text);
    Link(root / "bus/pci/devices" / address, folder);
    return folder;
  }
  fs::path UsbDevice(const std::string& name, const std::map<std::string, std::string>& files) {
    fs::path folder = root / "devices/pci0000:00/0000:00:14.0/usb1" / name;
    for (const auto& [file, text] : files) WriteSysFile(folder / file, text);
    Link(root / "bus/usb/devices" / name, folder);
    return folder;
  }
  void Interface(const std::string& name, const fs::path& device, const std::string& mac, const std::string& speed) {
    fs::create_directories(device);
    WriteSysFile(root / "class/net" / name / "address", mac);
    WriteSysFile(root / "class/net" / name / "speed", speed);
    Link(root / "class/net" / name / "device", device);
  }
};

const Node* Find(const std::vector<Node>& nodes, const std::string& instanceId) {
  for (const Node& n : nodes)
    if (n.instanceId == instanceId) return &n;
  return nullptr;
}

TEST(DeviceTree, BusNodesNameNetworkAdaptersAndDisplaysOfPciAndUsb) {
  qx::test::TempMachine machine;
  FakeSys sys{machine.Path("sys")};
  fs::path nic = sys.PciDevice("0000:00:1f.6", {{"class", "0x020000"},
                                                {"vendor", "0x8086"},
                                                {"device", "0x15b8"},
                                                {"subsystem_vendor", "0x1043"},
                                                {"subsystem_device", "0x8672"},
                                                {"revision", "0x00"}});
  sys.Interface("eth0", nic, "04:d4:c4:aa:bb:cc", "1000");
  fs::path gpu = sys.PciDevice("0000:01:00.0", {{"class", "0x030000"},
                                                {"vendor", "0x10de"},
                                                {"device", "0x1c82"},
                                                {"subsystem_vendor", "0x1043"},
                                                {"subsystem_device", "0x85d2"},
                                                {"revision", "0xa1"},
                                                {"resource",
                                                 "0x00000000f6000000 0x00000000f6ffffff 0x0000000000040200\n"
                                                 "0x00000000e0000000 0x00000000efffffff 0x000000000014220c\n"
                                                 "0x000000000000e000 0x000000000000e07f 0x0000000000040101"}});
  sys.PciDevice("0000:00:1c.0", {{"class", "0x060400"}, {"vendor", "0x8086"}, {"device", "0xa110"}});
  fs::path dongle =
      sys.UsbDevice("1-2", {{"idVendor", "0bda"}, {"idProduct", "8153"}, {"bcdDevice", "3000"}, {"serial", "000001"}});
  sys.Interface("enx00e04c", dongle / "1-2:1.0", "00:e0:4c:68:00:01", "-1");
  sys.UsbDevice("1-3", {{"idVendor", "046d"}, {"idProduct", "c52b"}});  // a receiver, not an adapter
  sys.UsbDevice("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}});

  std::vector<Node> nodes = qx::devtree::BusNodes(sys.root.string());
  ASSERT_EQ(nodes.size(), 3u);

  const Node* net = Find(nodes, "PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043&REV_00\\3&0&0&FE");
  ASSERT_TRUE(net);
  EXPECT_EQ(net->cls, "Net");
  EXPECT_EQ(net->classGuid, "{4D36E972-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(net->hardwareIds, (std::vector<std::string>{"PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043&REV_00",
                                                        "PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043",
                                                        "PCI\\VEN_8086&DEV_15B8&REV_00", "PCI\\VEN_8086&DEV_15B8"}));
  EXPECT_EQ(net->compatibleIds.back(), "PCI\\CC_0200");
  EXPECT_EQ(net->connectionId, "eth0");
  EXPECT_EQ(net->ifname, "eth0");
  EXPECT_EQ(net->mac, "04:D4:C4:AA:BB:CC");
  EXPECT_EQ(net->speed, 1000000000u);

  const Node* display = Find(nodes, "PCI\\VEN_10DE&DEV_1C82&SUBSYS_85D21043&REV_A1\\3&0&0&00");
  ASSERT_TRUE(display);
  EXPECT_EQ(display->cls, "Display");
  EXPECT_EQ(display->adapterRam, 0x10000000u);  // the largest memory window, not the I/O one

  const Node* usb = Find(nodes, "USB\\VID_0BDA&PID_8153\\000001");
  ASSERT_TRUE(usb);
  EXPECT_EQ(usb->hardwareIds, (std::vector<std::string>{"USB\\VID_0BDA&PID_8153&REV_3000", "USB\\VID_0BDA&PID_8153"}));
  EXPECT_EQ(usb->connectionId, "enx00e04c");
  EXPECT_EQ(usb->ifname, "enx00e04c");
  EXPECT_FALSE(usb->speed);  // a cable out: the kernel's -1
}

TEST(DeviceTree, BusNodesOfThisHostMatchItsNetworkInterfaces) {
  std::vector<Node> nodes = qx::devtree::BusNodes("/sys");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/net", ec)) {
    fs::path device = fs::canonical(entry.path() / "device", ec);
    if (ec) continue;  // a virtual interface: no adapter
    // Up to the PCI function (a virtio device below it has ids of its own).
    while (device != "/" && fs::canonical(device / "subsystem", ec).filename() != "pci") device = device.parent_path();
    std::string vendor, product;
    std::ifstream(device / "vendor") >> vendor;
    std::ifstream(device / "device") >> product;
    if (device == "/") continue;  // not on the PCI bus
    SCOPED_TRACE(entry.path().string());
    const std::string name = entry.path().filename().string();
    auto it = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.connectionId == name; });
    ASSERT_NE(it, nodes.end());
    std::string ids;
    for (const auto& id : it->hardwareIds) ids += id + ";";
    for (char& c : vendor) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : product) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(ids.find("VEN_" + vendor.substr(2) + "&DEV_" + product.substr(2) + ";"), std::string::npos) << ids;
  }
}

TEST(DeviceTree, PinnedClassReplacesTheHostsAndProcessorsFollowTheDescription) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({
    "processor": {"name": "Intel(R) Core(TM) i5-7400 CPU @ 3.00GHz", "vendor": "GenuineIntel", "logical": 4},
    "devices": [{"instance_id": "ROOT\\NET\\0000", "class": "Net", "connection_id": "vEthernet", "ifname": "eth1"}]})"));
  auto nodes = qx::devtree::Build(*qx::machine::Current(), {});
  ASSERT_TRUE(Find(nodes, "ROOT\\NET\\0000"));
  EXPECT_EQ(Find(nodes, "ROOT\\NET\\0000")->ifname, "eth1");  // the interface counted, not its name
  int net = 0, processors = 0;
  for (const Node& n : nodes) {
    net += n.cls == "Net";
    processors += n.cls == "Processor";
  }
  EXPECT_EQ(net, 1);
  EXPECT_EQ(processors, 4);
  const Node* first = Find(nodes, "ACPI\\GENUINEINTEL\\_0");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->friendlyName, "Intel(R) Core(TM) i5-7400 CPU @ 3.00GHz");
  EXPECT_EQ(first->service, "intelppm");
}

TEST(DeviceTree, AProblemSetsTheProblemBitUnlessTheStatusIsGiven) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"devices": [
    {"instance_id": "PCI\\VEN_1\\1", "class": "Net", "problem": 28},
    {"instance_id": "PCI\\VEN_2\\1", "class": "Net", "problem": 28, "status": 8}]})"));
  auto nodes = qx::devtree::Build(*qx::machine::Current(), {});
  ASSERT_TRUE(Find(nodes, "PCI\\VEN_1\\1") && Find(nodes, "PCI\\VEN_2\\1"));
  EXPECT_EQ(Find(nodes, "PCI\\VEN_1\\1")->status,
            qx::devtree::kDriverLoaded | qx::devtree::kStarted | qx::devtree::kHasProblem);
  EXPECT_EQ(Find(nodes, "PCI\\VEN_2\\1")->status, 8u);
}

}  // namespace
