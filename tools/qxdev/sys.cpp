// qxdev sys: the machine facts the product reads, one key=value per line.
#include <oleauto.h>
#include <wbemcli.h>
#include <windows.h>

#include <cctype>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "CPUID.h"
#include "CpuFeatureInfo.h"
#include "DeviceEnum.h"
#include "HardDiskInfo.h"
#include "MachineFacts.h"
#include "OsFacts.h"
#include "StringHelper.h"
#include "SysInfo.h"
#include "qxdev.h"

namespace qxdev {
// sys_hwinfo.cpp
int SysHwInfo(const std::vector<std::string>& args);
}  // namespace qxdev

namespace {

const char kFamily[] = "sys";

void Line(const std::wstring& key, const std::wstring& value) { qxdev::Out(key + L"=" + value); }

std::wstring Flag(bool on) { return on ? L"1" : L"0"; }

int Facts() {
  bool x64 = false;
  int cores = 0;
  DWORD mhz = 0;
  GetCpuInfo(x64, cores, mhz);
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  Line(L"x64", Flag(x64));
  Line(L"cores", std::to_wstring(cores));
  Line(L"mhz", std::to_wstring(mhz));
  Line(L"memory_gb", StrFormatW(L"%.2f", GetTotalMemoryGB()));
  Line(L"disk_gb", std::to_wstring(GetDiskSizeGB(static_cast<char>(windows[0] ? windows[0] : L'C'))));
  Line(L"arm64", Flag(GetWow64Machine()));
  Line(L"apple", Flag(IsAppleMachine()));
  return 0;
}

int Cpu() {
  std::map<std::wstring, bool> features;
  GetCpuFeatureNames(features);
  int on = 0;
  for (auto& [name, supported] : features) on += supported ? 1 : 0;
  std::string brand = GetCpuBrandName();
  Line(L"brand", qxdev::Wide(brand));
  Line(L"win7", GetCpuGeneration(brand) ? L"true" : L"false");
  Line(L"features", StrFormatW(L"%d/%u", on, static_cast<unsigned>(features.size())));
  Line(L"SSE4.2", Flag(features[L"SSE4.2"]));
  Line(L"cpuid", GetCpuIdString());
  return 0;
}

int Os() {
  Line(L"name", CSysInfo::GetOSName());
  Line(L"build", std::to_wstring(GetOSBuildNumber()));
  Line(L"current", std::to_wstring(CSysInfo::GetCurrentBuild()));
  Line(L"display", GetOSDisplayVersion());
  Line(L"caption", GetOSCaption());
  Line(L"bits", std::to_wstring(CSysInfo::GetOSBits()));
  Line(L"style", GetPartitionStyleName());
  Line(L"gpt", Flag(IsSystemDiskGpt()));
  Line(L"bitlocker", Flag(IsSysDriveBitLocker()));
  Line(L"programdata", CSysSpecialFolder::GetCommonAppData());
  return 0;
}

// A drive letter or a disk number.
int Disk(const std::string& which) {
  CHardDiskInfo disks;
  bool letter = which.size() == 1 && isalpha(static_cast<unsigned char>(which[0]));
  int number = letter ? disks.getPhysicalDriveFromPartitionLetter(which[0]) : -1;
  if (!letter) {
    auto n = qxdev::Number("the disk number", which, 15);
    if (!n) return qxdev::kRefused;
    number = static_cast<int>(*n);
  }
  HDInfo info;
  if (number < 0 || !disks.getHDInfoByIndex(static_cast<unsigned>(number), info)) {
    std::wstring error = disks.GetErrMsg();
    qxdev::Err(error.empty() ? StrFormatW(L"\\\\.\\PhysicalDrive%d does not open", number) : error);
    return 1;
  }
  Line(L"disk", std::to_wstring(number));
  Line(L"vendor", info.vendor);
  Line(L"product", info.product);
  Line(L"revision", info.revision);
  Line(L"serial", info.serialNumber);
  return 0;
}

// The network adapters the PE's drivers are chosen for; a blank line between adapters.
int Devices() {
  std::vector<DeviceInfoRecord> adapters;
  if (DWORD e = EnumNetAdapters(adapters)) {
    qxdev::Err(StrFormatW(L"EnumNetAdapters failed: %u", static_cast<unsigned>(e)));
    return 1;
  }
  for (size_t i = 0; i < adapters.size(); ++i) {
    const DeviceInfoRecord& a = adapters[i];
    if (i) qxdev::Out(L"");
    std::wstring ids;
    for (const auto& id : a.hardwareIds) ids += (ids.empty() ? L"" : L";") + id;
    Line(L"instance", a.instanceId);
    Line(L"class", a.cls);
    Line(L"guid", a.classGuid);
    Line(L"ids", ids);
    Line(L"name", a.friendlyName.empty() ? a.description : a.friendlyName);
  }
  return 0;
}

// The property names of "SELECT a, b FROM ...": WMI here answers named properties only.
std::vector<std::wstring> Selected(const std::wstring& wql) {
  std::wstring upper = wql;
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  size_t from = upper.find(L" FROM ");
  std::vector<std::wstring> names;
  if (upper.rfind(L"SELECT ", 0) != 0 || from == std::wstring::npos) return names;
  SplitString(wql.substr(7, from - 7), L",", names, true);
  return names;
}

std::wstring Shown(const VARIANT& v) {
  switch (v.vt) {
    case VT_BSTR:
      return v.bstrVal ? v.bstrVal : L"";
    case VT_I2:
      return std::to_wstring(v.iVal);
    case VT_UI2:
      return std::to_wstring(v.uiVal);
    case VT_I4:
    case VT_INT:
      return std::to_wstring(v.lVal);
    case VT_UI4:
    case VT_UINT:
      return std::to_wstring(v.ulVal);
    case VT_UI8:
      return std::to_wstring(v.ullVal);
    case VT_NULL:
    case VT_EMPTY:
      return L"";
    default:
      break;
  }
  if (!(v.vt & VT_ARRAY) || !v.parray) return StrFormatW(L"(vt %u)", v.vt);
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(v.parray, 1, &lower);
  SafeArrayGetUBound(v.parray, 1, &upper);
  std::wstring out;
  for (LONG i = lower; i <= upper; ++i) {
    LONGLONG element = 0;
    SafeArrayGetElement(v.parray, &i, &element);
    if ((v.vt & ~VT_ARRAY) == VT_I2) element = static_cast<int16_t>(element);
    if ((v.vt & ~VT_ARRAY) == VT_I4) element = static_cast<int32_t>(element);
    out += (i == lower ? L"" : L",") + std::to_wstring(element);
  }
  return out;
}

int Failed(const wchar_t* what, HRESULT hr) {
  qxdev::Err(StrFormatW(L"%s failed: 0x%08X", what, static_cast<unsigned>(hr)));
  return 1;
}

void PrintRow(IWbemClassObject* row, const std::vector<std::wstring>& names) {
  for (const auto& name : names) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = row->Get(name.c_str(), 0, &v, nullptr, nullptr);
    Line(name, SUCCEEDED(hr) ? Shown(v) : StrFormatW(L"(0x%08X)", static_cast<unsigned>(hr)));
    VariantClear(&v);
  }
}

int Rows(IWbemServices* services, const std::string& query, const std::vector<std::wstring>& names) {
  BSTR language = SysAllocString(L"WQL");
  BSTR text = SysAllocString(qxdev::Wide(query).c_str());
  IEnumWbemClassObject* rows = nullptr;
  HRESULT hr =
      services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &rows);
  SysFreeString(language);
  SysFreeString(text);
  if (FAILED(hr)) return Failed(L"ExecQuery", hr);
  IWbemClassObject* row = nullptr;
  ULONG got = 0;
  for (bool first = true; rows->Next(WBEM_INFINITE, 1, &row, &got) == WBEM_S_NO_ERROR && got == 1; first = false) {
    if (!first) qxdev::Out(L"");
    PrintRow(row, names);
    row->Release();
  }
  rows->Release();
  return 0;
}

// The query through the COM calls themselves, so a failing step shows its own code.
int Wmi(const std::string& query) {
  std::vector<std::wstring> names = Selected(qxdev::Wide(query));
  if (names.empty() || names[0] == L"*") return qxdev::Refuse(L"name the properties: SELECT A, B FROM CLASS ...");
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) return Failed(L"CoInitializeEx", hr);
  IWbemLocator* locator = nullptr;
  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                        reinterpret_cast<void**>(&locator));
  if (FAILED(hr)) return Failed(L"CoCreateInstance", hr);
  BSTR ns = SysAllocString(L"ROOT\\CIMV2");
  IWbemServices* services = nullptr;
  hr = locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  SysFreeString(ns);
  locator->Release();
  if (FAILED(hr)) return Failed(L"ConnectServer", hr);
  int rc = Rows(services, query, names);
  services->Release();
  CoUninitialize();
  return rc;
}

int Sys(const std::string& command, const std::vector<std::string>& args) {
  if (command == "perf") return qxdev::SysPerf(args);
  if (command == "facts" && args.empty()) return Facts();
  if (command == "cpu" && args.empty()) return Cpu();
  if (command == "os" && args.empty()) return Os();
  if (command == "wmi" && args.size() == 1) return Wmi(args[0]);
  if (command == "disk" && args.size() == 1) return Disk(args[0]);
  if (command == "devices" && args.empty()) return Devices();
  if (command == "hwinfo") return qxdev::SysHwInfo(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Sys,
             "facts | cpu | os | disk LETTER|N | devices | wmi 'SELECT A, B FROM CLASS [WHERE ...]' | "
             "perf [--count N] [--interval MS] | hwinfo [--shot PNG] [--close]");
