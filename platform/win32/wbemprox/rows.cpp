// The rows of the classes the product asks about, made from the machine description; the "wmi"
// key replaces a class's rows.
#include <intrin.h>
#include <oleauto.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "qx/devtree.h"
#include "qx/machine.h"
#include "qx/utf8.h"
#include "wbem.h"

namespace qx::wbem {
namespace {

using qx::machine::Json;

static_assert(kI4 == VT_I4 && kBstr == VT_BSTR);

Value Text(const std::wstring& text) {
  Value v;
  v.vt = kBstr;
  v.text = text;
  return v;
}
Value Text(const std::string& utf8) { return Text(qx::utf8::Decode(utf8)); }
// WMI hands 64-bit counts out as decimal text.
Value Count(uint64_t n) { return Text(std::to_wstring(n)); }
Value Number(int64_t n) {
  Value v;
  v.vt = kI4;
  v.number = n;
  return v;
}

// A value of the "wmi" key: text, an integer, integers, null, or {"vt": TYPE, "value": V}.
Value FromJson(const Json& j) {
  Value v;
  if (j.is_string()) return Text(j.get<std::string>());
  if (j.is_number_integer()) return Number(j.get<int64_t>());
  if (j.is_array()) {
    v.vt = VT_ARRAY | VT_I4;
    for (const Json& x : j) v.numbers.push_back(static_cast<int32_t>(x.get<int64_t>()));
    return v;
  }
  if (!j.is_object()) return v;  // null
  static const std::pair<const char*, unsigned short> kTypes[] = {
      {"VT_I2", VT_I2},     {"VT_UI2", VT_UI2}, {"VT_UI4", VT_UI4},   {"VT_INT", VT_INT},
      {"VT_UINT", VT_UINT}, {"VT_UI8", VT_UI8}, {"VT_BSTR", VT_BSTR}, {"VT_ARRAY|VT_I2", VT_ARRAY | VT_I2}};
  for (const auto& [name, vt] : kTypes)
    if (j["vt"] == name) v.vt = vt;
  const Json& value = j["value"];
  if (value.is_string()) v.text = qx::utf8::Decode(value.get<std::string>());
  if (value.is_number_unsigned()) v.number = static_cast<int64_t>(value.get<uint64_t>());
  if (value.is_number_integer() && !value.is_number_unsigned()) v.number = value.get<int64_t>();
  if (value.is_array())
    for (const Json& x : value) v.numbers.push_back(static_cast<int32_t>(x.get<int64_t>()));
  return v;
}

// The processor's brand text of CPUID leaves 0x80000002 to 4, blanks around it dropped; the
// description's name when the processor has no such leaves.
std::wstring BrandText(const qx::machine::Processor& p) {
  int regs[4];
  __cpuid(regs, static_cast<int>(0x80000000));
  if (static_cast<unsigned>(regs[0]) < 0x80000004u) return qx::utf8::Decode(p.name);
  char brand[49] = {};
  for (int i = 0; i < 3; ++i) {
    __cpuid(regs, static_cast<int>(0x80000002u + i));
    std::memcpy(brand + 16 * i, regs, 16);
  }
  std::string text = brand;
  size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
  return first == std::string::npos ? L"" : qx::utf8::Decode(text.substr(first, last - first + 1));
}

std::vector<Row> OperatingSystem(const qx::machine::Description& d) {
  const auto& w = d.windows;
  std::wstring version = std::to_wstring(w.major) + L"." + std::to_wstring(w.minor) + L"." + std::to_wstring(w.build);
  return {{{L"Caption", Text(w.Caption())},
           {L"BuildNumber", Text(std::to_wstring(w.build))},
           {L"Version", Text(version)},
           {L"OSArchitecture", Text(w.arch == "x86" ? L"32-bit" : L"64-bit")},
           {L"ProductType", Number(w.productType == "server" ? 3 : 1)}}};
}

std::vector<Row> Processors(const qx::machine::Description& d) {
  const auto& p = d.processor;
  int packages = std::max(p.packages, 1);
  std::vector<Row> rows;
  for (int i = 0; i < packages; ++i)
    rows.push_back({{L"DeviceID", Text(L"CPU" + std::to_wstring(i))},
                    {L"Name", Text(BrandText(p))},
                    {L"Manufacturer", Text(p.vendor)},
                    {L"MaxClockSpeed", Number(p.mhz)},
                    {L"NumberOfCores", Number(std::max(p.cores / packages, 1))},
                    {L"NumberOfLogicalProcessors", Number(std::max(p.logical / packages, 1))}});
  return rows;
}

std::vector<Row> Memory(const qx::machine::Description& d) {
  std::vector<Row> rows;
  for (uint64_t bytes : d.memory.Modules()) rows.push_back({{L"Capacity", Count(bytes)}});
  return rows;
}

// The fixed drives the process sees, through the volume calls.
std::vector<Row> LogicalDisks() {
  std::vector<Row> rows;
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    std::wstring root = std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":\\";
    UINT type = GetDriveTypeW(root.c_str());
    wchar_t label[MAX_PATH + 1] = {}, fs[MAX_PATH + 1] = {};
    bool mounted =
        GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, fs, MAX_PATH + 1);
    ULARGE_INTEGER total{};
    if (type != DRIVE_FIXED || !GetDiskFreeSpaceExW(root.c_str(), nullptr, &total, nullptr)) total.QuadPart = 0;
    Row row = {{L"Name", Text(root.substr(0, 2))}, {L"DriveType", Number(type)}};
    row.push_back({L"VolumeName", mounted ? Text(label) : Value{}});
    row.push_back({L"FileSystem", mounted ? Text(fs) : Value{}});
    row.push_back({L"Size", type == DRIVE_FIXED ? Count(total.QuadPart) : Value{}});
    rows.push_back(row);
  }
  return rows;
}

std::vector<Row> Firmware(const std::wstring& className, const qx::machine::Smbios& s) {
  if (SameText(className, L"Win32_BIOS"))
    return {{{L"SMBIOSBIOSVersion", Text(s.biosVersion)},
             {L"ReleaseDate", Text(s.biosDate)},
             {L"Manufacturer", Text(s.boardManufacturer)}}};
  if (SameText(className, L"Win32_ComputerSystem"))
    return {{{L"Manufacturer", Text(s.manufacturer)}, {L"Model", Text(s.model)}}};
  if (SameText(className, L"Win32_BaseBoard"))
    return {{{L"Manufacturer", Text(s.boardManufacturer)}, {L"Product", Text(s.boardProduct)}}};
  Value chassis;
  chassis.vt = VT_ARRAY | VT_I4;
  chassis.numbers.assign(s.chassisTypes.begin(), s.chassisTypes.end());
  return {{{L"ChassisTypes", chassis}}};
}

// The present nodes of a device class, as the setup calls list them.
std::vector<qx::devtree::Node> DevicesOf(const qx::machine::Snapshot& snap, const char* cls) {
  qx::disks::State disks;
  std::string error;
  if (!qx::disks::Load(snap.root, &disks, &error)) disks = {};
  std::vector<qx::devtree::Node> out;
  for (auto& n : qx::devtree::Build(snap, disks))
    if (n.present && SameText(qx::utf8::Decode(n.cls), qx::utf8::Decode(cls))) out.push_back(std::move(n));
  return out;
}

std::vector<Row> NetworkAdapters(const qx::machine::Snapshot& snap) {
  std::vector<Row> rows;
  for (const auto& n : DevicesOf(snap, "Net"))
    rows.push_back({{L"PNPDeviceID", Text(n.instanceId)},
                    {L"Name", Text(n.friendlyName.empty() ? n.description : n.friendlyName)},
                    {L"NetConnectionID", n.connectionId.empty() ? Value{} : Text(n.connectionId)},
                    {L"MACAddress", n.mac.empty() ? Value{} : Text(n.mac)},
                    {L"Speed", n.speed ? Count(*n.speed) : Value{}}});
  return rows;
}

std::vector<Row> VideoControllers(const qx::machine::Snapshot& snap) {
  std::vector<Row> rows;
  for (const auto& n : DevicesOf(snap, "Display")) {
    // AdapterRAM is a 32-bit property: larger memories read as its largest value.
    const uint64_t ram = std::min<uint64_t>(n.adapterRam.value_or(0), 0xFFFFFFFFu);
    rows.push_back(
        {{L"PNPDeviceID", Text(n.instanceId)},
         {L"Name", Text(n.friendlyName.empty() ? n.description : n.friendlyName)},
         {L"AdapterRAM", n.adapterRam ? Number(static_cast<int32_t>(static_cast<uint32_t>(ram))) : Value{}}});
  }
  return rows;
}

std::optional<std::vector<Row>> Pinned(const Json& wmi, const std::wstring& className) {
  if (!wmi.is_object()) return std::nullopt;
  for (auto it = wmi.begin(); it != wmi.end(); ++it) {
    if (!SameText(qx::utf8::Decode(it.key()), className)) continue;
    std::vector<Row> rows;
    for (const Json& r : it.value()) {
      Row row;
      for (auto p = r.begin(); p != r.end(); ++p) row.push_back({qx::utf8::Decode(p.key()), FromJson(p.value())});
      rows.push_back(row);
    }
    return rows;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<Row>> ClassRows(const std::wstring& className) {
  auto snap = qx::machine::Current();
  if (snap->desc.contains("wmi"))
    if (auto rows = Pinned(snap->desc["wmi"], className)) return rows;
  if (SameText(className, L"Win32_OperatingSystem")) return OperatingSystem(*snap);
  if (SameText(className, L"Win32_Processor")) return Processors(*snap);
  if (SameText(className, L"Win32_PhysicalMemory")) return Memory(*snap);
  if (SameText(className, L"Win32_LogicalDisk")) return LogicalDisks();
  for (const wchar_t* firmware : {L"Win32_BIOS", L"Win32_ComputerSystem", L"Win32_BaseBoard", L"Win32_SystemEnclosure"})
    if (SameText(className, firmware)) return Firmware(className, snap->smbios);
  if (SameText(className, L"Win32_NetworkAdapter")) return NetworkAdapters(*snap);
  if (SameText(className, L"Win32_VideoController")) return VideoControllers(*snap);
  return std::nullopt;
}

}  // namespace qx::wbem
