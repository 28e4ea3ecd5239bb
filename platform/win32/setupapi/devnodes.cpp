// Device nodes and the configuration manager's status query.
#include "devnodes.h"

#include <cfgmgr32.h>

#include <cctype>
#include <map>
#include <mutex>

#include "qx/machine.h"

namespace qx::devnodes {
namespace {

struct Handles {
  std::mutex mutex;
  std::map<std::string, DWORD> byId;  // mutex; upper-case instance id -> DEVINST
  std::map<DWORD, std::string> ids;   // mutex
};

Handles& TheHandles() {
  static Handles* handles = new Handles;
  return *handles;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The instance id behind a handle, empty when no list gave it.
std::string IdOf(DWORD devinst) {
  Handles& h = TheHandles();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto it = h.ids.find(devinst);
  return it == h.ids.end() ? "" : it->second;
}

}  // namespace

std::vector<qx::devtree::Node> Tree() {
  auto snap = qx::machine::Current();
  qx::disks::State disks;
  std::string error;
  if (!qx::disks::Load(snap->root, &disks, &error)) disks = {};
  return qx::devtree::Build(*snap, disks);
}

DWORD InstanceHandle(const std::string& instanceId) {
  Handles& h = TheHandles();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto [it, added] = h.byId.try_emplace(Upper(instanceId), static_cast<DWORD>(h.byId.size() + 1));
  if (added) h.ids[it->second] = it->first;
  return it->second;
}

}  // namespace qx::devnodes

CONFIGRET CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst, ULONG ulFlags) {
  if (ulFlags) return CR_INVALID_FLAG;
  if (!pulStatus || !pulProblemNumber) return CR_INVALID_POINTER;
  const std::string id = qx::devnodes::IdOf(dnDevInst);
  if (id.empty()) return CR_INVALID_DEVNODE;
  auto tree = qx::devnodes::Tree();
  const qx::devtree::Node* node = qx::devtree::ByInstanceId(tree, id);
  if (!node || !node->present) return CR_NO_SUCH_DEVNODE;
  *pulStatus = node->status;
  *pulProblemNumber = node->problem;
  return CR_SUCCESS;
}
