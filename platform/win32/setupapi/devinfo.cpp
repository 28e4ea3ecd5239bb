// Device information sets: snapshots of the machine's device tree, their nodes, interfaces and
// registry properties.
#include <setupapi.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <mutex>

#include "codepage.h"
#include "devnodes.h"
#include "qx/faults.h"
#include "qx/fixme.h"
#include "qx/handles.h"
#include "qx/parttable.h"
#include "qx/utf8.h"
#include "textout.h"

using qx::devtree::Node;
using qx::text::Fail;

namespace {

constexpr DWORD kHandledFlags = DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE | DIGCF_DEFAULT;

struct InterfaceRef {
  size_t node = 0, index = 0;
};

class DevInfoSet : public qx::handles::Object {
 public:
  std::vector<Node> nodes;
  std::string interfaceClass;  // an interface set's class ("{...}", lower case), empty for all
};

std::string GuidText(const GUID& g, bool lower) {
  qx::parttable::Guid bytes;
  std::memcpy(bytes.data(), &g, sizeof g);
  return qx::parttable::GuidText(bytes, lower);
}

GUID GuidOf(const std::string& text) {
  GUID g{};
  qx::parttable::Guid bytes{};
  if (qx::parttable::ParseGuid(text, &bytes)) std::memcpy(&g, bytes.data(), sizeof g);
  return g;
}

bool SameText(std::string a, std::string b) {
  for (auto* s : {&a, &b})
    for (char& c : *s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return a == b;
}

bool Keep(const Node& n, const GUID* cls, const std::string& enumerator, DWORD flags) {
  if ((flags & DIGCF_PRESENT) && !n.present) return false;
  const bool interfaces = flags & DIGCF_DEVICEINTERFACE;
  if (!enumerator.empty() && !SameText(interfaces ? n.instanceId : n.enumerator, enumerator)) return false;
  if (flags & DIGCF_ALLCLASSES) return !interfaces || !n.interfaces.empty();
  if (!interfaces) return SameText(n.classGuid, GuidText(*cls, false));
  for (const auto& i : n.interfaces)
    if (i.classGuid == GuidText(*cls, true)) return true;
  return false;
}

uint32_t MakeSet(const GUID* cls, const std::wstring& enumerator, DWORD flags, HDEVINFO* out) {
  if (auto e = qx::faults::Hit("SetupDiGetClassDevsW")) return *e;
  if (!cls && !(flags & DIGCF_ALLCLASSES)) return ERROR_INVALID_PARAMETER;
  if (DWORD rest = flags & ~kHandledFlags) qx::Fixme("SetupDiGetClassDevsW", "flags 0x%08x ignored", rest);
  auto set = std::make_shared<DevInfoSet>();
  if ((flags & DIGCF_DEVICEINTERFACE) && cls && !(flags & DIGCF_ALLCLASSES)) set->interfaceClass = GuidText(*cls, true);
  const std::string name = qx::utf8::Encode(enumerator);
  const auto kept = qx::devtree::Current();
  for (const Node& n : *kept)
    if (Keep(n, cls, name, flags)) set->nodes.push_back(n);
  *out = qx::handles::Insert(set);
  return 0;
}

std::shared_ptr<DevInfoSet> SetOf(HDEVINFO h) {
  return h == INVALID_HANDLE_VALUE ? nullptr : qx::handles::Get<DevInfoSet>(h);
}

// The set's node that the caller's record names.
uint32_t NodeOf(HDEVINFO h, const SP_DEVINFO_DATA* data, std::shared_ptr<DevInfoSet>* set, const Node** node) {
  *set = SetOf(h);
  if (!*set) return ERROR_INVALID_HANDLE;
  if (!data) return ERROR_INVALID_PARAMETER;
  if (data->cbSize != sizeof(SP_DEVINFO_DATA)) return ERROR_INVALID_USER_BUFFER;
  for (const Node& n : (*set)->nodes)
    if (qx::devnodes::InstanceHandle(n.instanceId) == data->DevInst) {
      *node = &n;
      return 0;
    }
  return ERROR_INVALID_PARAMETER;
}

void Describe(const Node& n, SP_DEVINFO_DATA* data) {
  data->ClassGuid = GuidOf(n.classGuid);
  data->DevInst = qx::devnodes::InstanceHandle(n.instanceId);
  data->Reserved = 0;
}

// The MemberIndex-th interface of the class among the nodes (one node when given).
bool FindInterface(const DevInfoSet& set, const Node* only, const std::string& cls, DWORD index, InterfaceRef* out) {
  DWORD seen = 0;
  for (size_t n = 0; n < set.nodes.size(); ++n) {
    if (only && &set.nodes[n] != only) continue;
    for (size_t i = 0; i < set.nodes[n].interfaces.size(); ++i) {
      if (set.nodes[n].interfaces[i].classGuid != cls) continue;
      if (seen++ == index) {
        *out = {n, i};
        return true;
      }
    }
  }
  return false;
}

uint32_t InterfaceOf(HDEVINFO h, const SP_DEVICE_INTERFACE_DATA* data, std::shared_ptr<DevInfoSet>* set,
                     InterfaceRef* ref) {
  *set = SetOf(h);
  if (!*set) return ERROR_INVALID_HANDLE;
  if (!data) return ERROR_INVALID_PARAMETER;
  if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return ERROR_INVALID_USER_BUFFER;
  ref->node = data->Reserved >> 16;
  ref->index = data->Reserved & 0xFFFF;
  if (ref->node >= (*set)->nodes.size() || ref->index >= (*set)->nodes[ref->node].interfaces.size())
    return ERROR_INVALID_PARAMETER;
  return 0;
}

// A property as its registry type and texts (UTF-8) or number.
struct Property {
  DWORD type = REG_SZ;
  std::vector<std::string> texts;
  DWORD number = 0;
};

uint32_t PropertyOf(const Node& n, DWORD property, Property* out) {
  if (property >= SPDRP_MAXIMUM_PROPERTY) return ERROR_INVALID_REG_PROPERTY;
  auto text = [&](const std::string& s) {
    out->texts = {s};
    return s.empty() ? ERROR_INVALID_DATA : 0u;
  };
  auto list = [&](const std::vector<std::string>& l) {
    out->type = REG_MULTI_SZ;
    out->texts = l;
    return l.empty() ? ERROR_INVALID_DATA : 0u;
  };
  switch (property) {
    case SPDRP_DEVICEDESC:
      return text(n.description);
    case SPDRP_HARDWAREID:
      return list(n.hardwareIds);
    case SPDRP_COMPATIBLEIDS:
      return list(n.compatibleIds);
    case SPDRP_SERVICE:
      return text(n.service);
    case SPDRP_CLASS:
      return text(n.cls);
    case SPDRP_CLASSGUID:
      return text(n.classGuid);
    case SPDRP_FRIENDLYNAME:
      return text(n.friendlyName);
    case SPDRP_ENUMERATOR_NAME:
      return text(n.enumerator);
    case SPDRP_REMOVAL_POLICY:
      if (!n.removalPolicy) return ERROR_INVALID_DATA;
      out->type = REG_DWORD;
      out->number = *n.removalPolicy;
      return 0;
    default:
      return ERROR_INVALID_DATA;
  }
}

// The property's bytes as the W call hands them out (wchar_t elements) and their counted size.
std::vector<wchar_t> WideValue(const Property& p) {
  std::vector<wchar_t> out;
  for (const auto& t : p.texts) {
    std::wstring w = qx::utf8::Decode(t);
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(L'\0');
  }
  if (p.type == REG_MULTI_SZ) out.push_back(L'\0');
  return out;
}

std::string AnsiText(std::wstring_view text) {
  std::string out;
  bool defaulted = false;
  qx::codepage::ToBytes(qx::codepage::Resolve(CP_ACP), text, {}, &defaulted, out);
  return out;
}

std::string AnsiValue(const Property& p) {
  std::string out;
  for (const auto& t : p.texts) out += AnsiText(qx::utf8::Decode(t)) + '\0';
  if (p.type == REG_MULTI_SZ) out += '\0';
  return out;
}

uint32_t PropertyOut(const Property& p, bool wide, PBYTE buffer, DWORD size, PDWORD type, PDWORD required) {
  if (type) *type = p.type;
  if (p.type == REG_DWORD) {
    if (required) *required = sizeof(DWORD);
    if (!buffer || size < sizeof(DWORD)) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(buffer, &p.number, sizeof(DWORD));
    return 0;
  }
  if (wide) {
    std::vector<wchar_t> value = WideValue(p);
    const auto counted = static_cast<DWORD>(value.size() * 2);  // 2 bytes per wide character
    if (required) *required = counted;
    if (!buffer || size < counted) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(buffer, value.data(), value.size() * sizeof(wchar_t));
    return 0;
  }
  std::string value = AnsiValue(p);
  if (required) *required = static_cast<DWORD>(value.size());
  if (!buffer || size < value.size()) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(buffer, value.data(), value.size());
  return 0;
}

uint32_t RegistryProperty(HDEVINFO h, PSP_DEVINFO_DATA data, DWORD property, bool wide, PDWORD type, PBYTE buffer,
                          DWORD size, PDWORD required) {
  if (auto e = qx::faults::Hit(wide ? "SetupDiGetDeviceRegistryPropertyW" : "SetupDiGetDeviceRegistryPropertyA"))
    return *e;
  std::shared_ptr<DevInfoSet> set;
  const Node* node = nullptr;
  if (uint32_t e = NodeOf(h, data, &set, &node)) return e;
  Property p;
  if (uint32_t e = PropertyOf(*node, property, &p)) return e;
  return PropertyOut(p, wide, buffer, size, type, required);
}

template <class Char>
uint32_t CopyText(const std::basic_string<Char>& text, Char* buffer, DWORD size, PDWORD required) {
  const auto needed = static_cast<DWORD>(text.size() + 1);
  if (required) *required = needed;
  if (!buffer || size < needed) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(buffer, text.c_str(), needed * sizeof(Char));
  return 0;
}

template <class Detail, class Char>
uint32_t InterfaceDetail(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA data, Detail* detail, DWORD size, PDWORD required,
                         PSP_DEVINFO_DATA info,
                         const std::basic_string<Char>& (*convert)(const std::string&, std::basic_string<Char>*)) {
  std::shared_ptr<DevInfoSet> set;
  InterfaceRef ref;
  if (uint32_t e = InterfaceOf(h, data, &set, &ref)) return e;
  const Node& node = set->nodes[ref.node];
  std::basic_string<Char> path;
  convert(node.interfaces[ref.index].path, &path);
  const auto needed = static_cast<DWORD>(offsetof(Detail, DevicePath) + (path.size() + 1) * sizeof(Char));
  if (required) *required = needed;
  if (!detail) return size ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER;
  if (detail->cbSize != sizeof(Detail)) return ERROR_INVALID_USER_BUFFER;
  if (size < needed) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(Char));
  if (info) {
    if (info->cbSize != sizeof(SP_DEVINFO_DATA)) return ERROR_INVALID_USER_BUFFER;
    Describe(node, info);
  }
  return 0;
}

const std::wstring& ToWide(const std::string& s, std::wstring* out) { return *out = qx::utf8::Decode(s); }
const std::string& ToAnsi(const std::string& s, std::string* out) { return *out = AnsiText(qx::utf8::Decode(s)); }

std::wstring FromAnsi(PCSTR text) {
  std::wstring out;
  if (text) qx::codepage::ToWide(qx::codepage::Resolve(CP_ACP), text, out);
  return out;
}

BOOL Done(uint32_t e) { return e ? Fail(e, FALSE) : TRUE; }

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags) {
  (void)hwndParent;
  HDEVINFO set = INVALID_HANDLE_VALUE;
  if (uint32_t e = MakeSet(ClassGuid, Enumerator ? Enumerator : L"", Flags, &set)) return Fail(e, INVALID_HANDLE_VALUE);
  return set;
}

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags) {
  (void)hwndParent;
  HDEVINFO set = INVALID_HANDLE_VALUE;
  if (uint32_t e = MakeSet(ClassGuid, FromAnsi(Enumerator), Flags, &set)) return Fail(e, INVALID_HANDLE_VALUE);
  return set;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  if (!SetOf(DeviceInfoSet)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  qx::handles::Remove(DeviceInfoSet);
  return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
  auto set = SetOf(DeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!DeviceInfoData) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  if (MemberIndex >= set->nodes.size()) return Fail(ERROR_NO_MORE_ITEMS, FALSE);
  Describe(set->nodes[MemberIndex], DeviceInfoData);
  return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  std::shared_ptr<DevInfoSet> set;
  const Node* only = nullptr;
  if (DeviceInfoData) {
    if (uint32_t e = NodeOf(DeviceInfoSet, DeviceInfoData, &set, &only)) return Fail(e, FALSE);
  } else if (!(set = SetOf(DeviceInfoSet))) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  if (!InterfaceClassGuid || !DeviceInterfaceData) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  InterfaceRef ref;
  if (!FindInterface(*set, only, GuidText(*InterfaceClassGuid, true), MemberIndex, &ref))
    return Fail(ERROR_NO_MORE_ITEMS, FALSE);
  DeviceInterfaceData->InterfaceClassGuid = *InterfaceClassGuid;
  DeviceInterfaceData->Flags = SPINT_ACTIVE;
  DeviceInterfaceData->Reserved = (ref.node << 16) | ref.index;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
  if (auto e = qx::faults::Hit("SetupDiGetDeviceInterfaceDetailW")) return Fail(*e, FALSE);
  return Done(InterfaceDetail(DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData,
                              DeviceInterfaceDetailDataSize, RequiredSize, DeviceInfoData, &ToWide));
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
  if (auto e = qx::faults::Hit("SetupDiGetDeviceInterfaceDetailA")) return Fail(*e, FALSE);
  return Done(InterfaceDetail(DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData,
                              DeviceInterfaceDetailDataSize, RequiredSize, DeviceInfoData, &ToAnsi));
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize) {
  return Done(RegistryProperty(DeviceInfoSet, DeviceInfoData, Property, true, PropertyRegDataType, PropertyBuffer,
                               PropertyBufferSize, RequiredSize));
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize) {
  return Done(RegistryProperty(DeviceInfoSet, DeviceInfoData, Property, false, PropertyRegDataType, PropertyBuffer,
                               PropertyBufferSize, RequiredSize));
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, PWSTR DeviceInstanceId,
                                 DWORD DeviceInstanceIdSize, PDWORD RequiredSize) {
  std::shared_ptr<DevInfoSet> set;
  const Node* node = nullptr;
  if (uint32_t e = NodeOf(DeviceInfoSet, DeviceInfoData, &set, &node)) return Fail(e, FALSE);
  return Done(CopyText(qx::utf8::Decode(node->instanceId), DeviceInstanceId, DeviceInstanceIdSize, RequiredSize));
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, PSTR DeviceInstanceId,
                                 DWORD DeviceInstanceIdSize, PDWORD RequiredSize) {
  std::shared_ptr<DevInfoSet> set;
  const Node* node = nullptr;
  if (uint32_t e = NodeOf(DeviceInfoSet, DeviceInfoData, &set, &node)) return Fail(e, FALSE);
  return Done(
      CopyText(AnsiText(qx::utf8::Decode(node->instanceId)), DeviceInstanceId, DeviceInstanceIdSize, RequiredSize));
}
