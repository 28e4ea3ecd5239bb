// The system boot store of a new machine and the firmware marker that names it.
#include "qx/bcd.h"

#include <cstdio>
#include <filesystem>

#include "qx/disks.h"
#include "qx/hostfile.h"
#include "qx/parttable.h"

namespace fs = std::filesystem;

namespace qx::bcd {
namespace {

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  return qx::hostfile::WriteAtomic(path, text, 0644, error);
}

}  // namespace

std::string NewId() {
  auto g = qx::parttable::RandomGuid();
  char text[40];
  std::snprintf(text, sizeof text, "{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

std::string MarkerText() { return "{\"qx_bcd_store\": \"system\"}\n"; }

std::string SystemPartitionFolder(const std::string& root) {
  qx::disks::State state;
  std::string error;
  if (!qx::disks::Load(root, &state, &error)) return "";
  const qx::disks::Disk* disk = state.Find(0);
  if (!disk) return "";
  for (const auto& v : disk->volumes) {
    // The first volume without a drive letter is the system partition (ESP or System Reserved).
    if (v.folder.rfind("volumes/", 0) == 0) return root + "/" + v.folder;
  }
  return "";
}

bool SeedSystem(const std::string& root, const machine::Description& desc, std::string* error) {
  const bool uefi = desc.firmware != "bios";
  const std::string sys(1, desc.systemDrive);
  std::string volume = SystemPartitionFolder(root);
  if (!volume.empty()) {
    std::string marker = volume + (uefi ? "/EFI/Microsoft/Boot/BCD" : "/Boot/BCD");
    if (!fs::exists(marker) && !WriteText(marker, MarkerText(), error)) return false;
    if (uefi) {
      std::string manager = volume + "/EFI/Microsoft/Boot/bootmgfw.efi";
      if (!fs::exists(manager) && !WriteText(manager, "", error)) return false;
    }
  }
  std::string store = root + "/" + kSystemStore;
  if (fs::exists(store)) return true;
  std::string loader = NewId();
  Json manager = Json::object();
  manager["type"] = "bootmgr";
  manager["elements"] = {{"device", "partition=\\Device\\HarddiskVolume1"}};
  if (uefi) manager["elements"]["path"] = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
  manager["elements"]["description"] = "Windows Boot Manager";
  manager["elements"]["locale"] = "en-US";
  manager["elements"]["inherit"] = Json::array({"{globalsettings}"});
  manager["elements"]["default"] = loader;
  manager["elements"]["displayorder"] = Json::array({loader});
  manager["elements"]["toolsdisplayorder"] = Json::array({"{memdiag}"});
  manager["elements"]["timeout"] = "30";
  Json os = Json::object();
  os["type"] = "osloader";
  os["elements"] = {{"device", "partition=" + sys + ":"},
                    {"path", uefi ? "\\Windows\\system32\\winload.efi" : "\\Windows\\system32\\winload.exe"},
                    {"description", "Windows 10"},
                    {"locale", "en-US"},
                    {"inherit", Json::array({"{bootloadersettings}"})},
                    {"osdevice", "partition=" + sys + ":"},
                    {"systemroot", "\\Windows"}};
  Json doc = Json::object();
  doc["current"] = loader;
  doc["objects"] = Json::object();
  doc["objects"][kBootmgrId] = manager;
  doc["objects"][loader] = os;
  return WriteText(store, doc.dump(2) + "\n", error);
}

}  // namespace qx::bcd
