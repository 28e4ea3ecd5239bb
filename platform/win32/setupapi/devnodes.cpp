// Device nodes and the configuration manager's status query.
#include "devnodes.h"

#include <cfgmgr32.h>

#include <cctype>
#include <cstring>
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

}  // namespace

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string IdOf(DWORD devinst) {
  Handles& h = TheHandles();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto it = h.ids.find(devinst);
  return it == h.ids.end() ? "" : it->second;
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
  const auto kept = qx::devtree::Current();
  const auto& tree = *kept;
  const qx::devtree::Node* node = qx::devtree::ByInstanceId(tree, id);
  if (!node || !node->present) return CR_NO_SUCH_DEVNODE;
  *pulStatus = node->status;
  *pulProblemNumber = node->problem;
  return CR_SUCCESS;
}

namespace {

using qx::devtree::Node;

bool SameId(const std::string& a, const std::string& b) { return qx::devnodes::Upper(a) == qx::devnodes::Upper(b); }

// The present node behind a handle: 0, CR_INVALID_DEVNODE or CR_NO_SUCH_DEVNODE.
CONFIGRET Present(const std::vector<Node>& tree, DEVINST devinst, const Node** out) {
  const std::string id = qx::devnodes::IdOf(devinst);
  if (id.empty()) return CR_INVALID_DEVNODE;
  *out = qx::devtree::ByInstanceId(tree, id);
  return *out && (*out)->present ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

// The first present node after `from` (tree order) whose parent is `parent`.
CONFIGRET ChildAfter(const std::vector<Node>& tree, const std::string& parent, const Node* from, PDEVINST out) {
  bool past = from == nullptr;
  for (const Node& n : tree) {
    if (&n == from) {
      past = true;
      continue;
    }
    if (past && n.present && !parent.empty() && SameId(n.parent, parent)) {
      *out = qx::devnodes::InstanceHandle(n.instanceId);
      return CR_SUCCESS;
    }
  }
  return CR_NO_SUCH_DEVNODE;
}

enum class Kin { Child, Sibling, Parent };

CONFIGRET Relative(PDEVINST out, DEVINST devinst, ULONG flags, Kin kin) {
  if (!out) return CR_INVALID_POINTER;
  if (flags) return CR_INVALID_FLAG;
  const auto kept = qx::devtree::Current();
  const auto& tree = *kept;
  const Node* node = nullptr;
  if (CONFIGRET e = Present(tree, devinst, &node)) return e;
  if (kin == Kin::Child) return ChildAfter(tree, node->instanceId, nullptr, out);
  if (kin == Kin::Sibling) return ChildAfter(tree, node->parent, node, out);
  const Node* parent = qx::devtree::ByInstanceId(tree, node->parent);
  if (node->parent.empty() || !parent || !parent->present) return CR_NO_SUCH_DEVNODE;
  *out = qx::devnodes::InstanceHandle(parent->instanceId);
  return CR_SUCCESS;
}

// The ids of the list: each with its null, and the closing null.
std::string IdList(PCSTR filter, ULONG flags) {
  std::string out;
  const auto kept = qx::devtree::Current();
  for (const Node& n : *kept) {
    if ((flags & CM_GETIDLIST_FILTER_PRESENT) && !n.present) continue;
    if ((flags & CM_GETIDLIST_FILTER_SERVICE) && (!filter || !SameId(n.service, filter))) continue;
    out += n.instanceId + '\0';
  }
  return out + '\0';
}

constexpr ULONG kListFlags = CM_GETIDLIST_FILTER_SERVICE | CM_GETIDLIST_FILTER_PRESENT;
constexpr ULONG kSlack = 2;

}  // namespace

CONFIGRET CM_Get_Device_ID_List_SizeA(PULONG pulLen, PCSTR pszFilter, ULONG ulFlags) {
  if (!pulLen) return CR_INVALID_POINTER;
  if (ulFlags & ~kListFlags) return CR_INVALID_FLAG;
  *pulLen = static_cast<ULONG>(IdList(pszFilter, ulFlags).size()) + kSlack;
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_ID_ListA(PCSTR pszFilter, PCHAR Buffer, ULONG BufferLen, ULONG ulFlags) {
  if (!Buffer || !BufferLen) return CR_INVALID_POINTER;
  if (ulFlags & ~kListFlags) return CR_INVALID_FLAG;
  const std::string list = IdList(pszFilter, ulFlags);
  if (list.size() > BufferLen) return CR_BUFFER_SMALL;
  std::memset(Buffer, 0, BufferLen);
  std::memcpy(Buffer, list.data(), list.size());
  return CR_SUCCESS;
}

CONFIGRET CM_Locate_DevNodeA(PDEVINST pdnDevInst, DEVINSTID_A pDeviceID, ULONG ulFlags) {
  if (!pdnDevInst || !pDeviceID) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  const auto kept = qx::devtree::Current();
  const auto& tree = *kept;
  const Node* node = qx::devtree::ByInstanceId(tree, pDeviceID);
  if (!node || !node->present) return CR_NO_SUCH_DEVNODE;
  *pdnDevInst = qx::devnodes::InstanceHandle(node->instanceId);
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Child(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
  return Relative(pdnDevInst, dnDevInst, ulFlags, Kin::Child);
}

CONFIGRET CM_Get_Sibling(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
  return Relative(pdnDevInst, dnDevInst, ulFlags, Kin::Sibling);
}

CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
  return Relative(pdnDevInst, dnDevInst, ulFlags, Kin::Parent);
}

CONFIGRET CM_Get_Device_IDA(DEVINST dnDevInst, PSTR Buffer, ULONG BufferLen, ULONG ulFlags) {
  if (!Buffer) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  const std::string id = qx::devnodes::IdOf(dnDevInst);
  if (id.empty()) return CR_INVALID_DEVNODE;
  const auto kept = qx::devtree::Current();
  const auto& tree = *kept;
  const Node* node = qx::devtree::ByInstanceId(tree, id);
  if (!node) return CR_NO_SUCH_DEVNODE;
  if (node->instanceId.size() + 1 > BufferLen) return CR_BUFFER_SMALL;
  std::memcpy(Buffer, node->instanceId.c_str(), node->instanceId.size() + 1);
  return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST dnDevInst, ULONG ulProperty, PULONG pulRegDataType, PVOID Buffer,
                                            PULONG pulLength, ULONG ulFlags) {
  if (!pulLength) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  const auto kept = qx::devtree::Current();
  const auto& tree = *kept;
  const Node* node = nullptr;
  if (CONFIGRET e = Present(tree, dnDevInst, &node)) return e;
  if (ulProperty != CM_DRP_ADDRESS || !node->address) return CR_NO_SUCH_VALUE;
  if (pulRegDataType) *pulRegDataType = REG_DWORD;
  const ULONG have = *pulLength;
  *pulLength = sizeof(DWORD);
  if (!Buffer || have < sizeof(DWORD)) return CR_BUFFER_SMALL;
  const DWORD address = *node->address;
  std::memcpy(Buffer, &address, sizeof address);
  return CR_SUCCESS;
}
