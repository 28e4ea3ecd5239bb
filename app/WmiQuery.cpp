#include "WmiQuery.h"

#include <cwctype>

#include "BLLUtil.h"

namespace {

constexpr int kConnectAttempts = 11;
constexpr DWORD kPauseStepMs = 100;
const wchar_t kLaptop[] = L"笔记本";
const wchar_t kDesktop[] = L"台式电脑";

template <class T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// A decimal count at the start of the text (blanks before it skipped); false without one or past
// 64 bits.
bool ParseCount(const std::wstring& text, uint64_t& out) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  if (i >= text.size() || !std::iswdigit(text[i])) return false;
  uint64_t value = 0;
  for (; i < text.size() && std::iswdigit(text[i]); ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - L'0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// A 64-bit count as WMI hands it: VT_UI8, else decimal text.
bool ReadCount(const WmiQueryResult& row, const wchar_t* name, uint64_t& out) {
  if (row.GetUInt64(name, out)) return true;
  std::wstring text;
  return row.GetString(name, text) && ParseCount(text, out);
}

// The enclosure's kinds: the last laptop or desktop kind decides.
void ApplyChassis(const std::vector<int32_t>& kinds, std::wstring& chassis) {
  for (int32_t kind : kinds) {
    if (kind == 8 || kind == 9 || kind == 10 || kind == 14) chassis = kLaptop;
    if (kind >= 3 && kind <= 7) chassis = kDesktop;
  }
}

}  // namespace

std::wstring EscapeWqlBackslashes(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) out += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
  return out;
}

WmiQueryResult::WmiQueryResult(IEnumWbemClassObject* enumerator) : enumerator_(enumerator) {
  if (enumerator_) enumerator_->AddRef();
  Next();
}

WmiQueryResult::~WmiQueryResult() {
  ReleaseAndClear(row_);
  ReleaseAndClear(enumerator_);
}

WmiQueryResult::WmiQueryResult(const WmiQueryResult& other) : enumerator_(other.enumerator_), row_(other.row_) {
  if (enumerator_) enumerator_->AddRef();
  if (row_) row_->AddRef();
}

WmiQueryResult& WmiQueryResult::operator=(const WmiQueryResult& other) {
  if (this == &other) return *this;
  if (other.enumerator_) other.enumerator_->AddRef();
  if (other.row_) other.row_->AddRef();
  ReleaseAndClear(row_);
  ReleaseAndClear(enumerator_);
  enumerator_ = other.enumerator_;
  row_ = other.row_;
  return *this;
}

void WmiQueryResult::Next() {
  ReleaseAndClear(row_);
  if (!enumerator_) return;
  IWbemClassObject* row = nullptr;
  ULONG returned = 0;
  HRESULT hr = enumerator_->Next(static_cast<LONG>(WBEM_INFINITE), 1, &row, &returned);
  if (SUCCEEDED(hr) && returned == 1 && row) {
    row_ = row;
    return;
  }
  if (row) row->Release();
}

bool WmiQueryResult::Read(const std::wstring& name, VARIANT* value) const {
  VariantInit(value);
  if (!row_) return false;
  if (FAILED(row_->Get(name.c_str(), 0, value, nullptr, nullptr))) return false;
  return value->vt != VT_EMPTY && value->vt != VT_NULL;
}

bool WmiQueryResult::GetString(const std::wstring& name, std::wstring& out) const {
  VARIANT v;
  bool ok = Read(name, &v) && v.vt == VT_BSTR && v.bstrVal;
  if (ok) out = v.bstrVal;  // up to the first NUL
  VariantClear(&v);
  return ok;
}

bool WmiQueryResult::GetUInt32(const std::wstring& name, uint32_t& out) const {
  VARIANT v;
  bool ok = Read(name, &v);
  if (ok && (v.vt == VT_I4 || v.vt == VT_UI4 || v.vt == VT_INT || v.vt == VT_UINT)) {
    out = v.ulVal;
  } else if (ok && (v.vt == VT_I2 || v.vt == VT_UI2)) {
    out = v.uiVal;
  } else {
    ok = false;
  }
  VariantClear(&v);
  return ok;
}

bool WmiQueryResult::GetUInt64(const std::wstring& name, uint64_t& out) const {
  VARIANT v;
  bool ok = Read(name, &v) && v.vt == VT_UI8;
  if (ok) out = v.ullVal;
  VariantClear(&v);
  return ok;
}

bool WmiQueryResult::GetIntArray(const std::wstring& name, std::vector<int32_t>& out) const {
  VARIANT v;
  if (!Read(name, &v) || !(v.vt & VT_ARRAY)) {
    VariantClear(&v);
    return false;
  }
  out.clear();
  VARTYPE type = VT_EMPTY;
  LONG lower = 0, upper = -1;
  bool ok = v.parray && SUCCEEDED(SafeArrayGetVartype(v.parray, &type)) &&
            (type == VT_I4 || type == VT_UI4 || type == VT_I2 || type == VT_UI2) &&
            SUCCEEDED(SafeArrayGetLBound(v.parray, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(v.parray, 1, &upper));
  for (LONG i = lower; ok && i <= upper; ++i) {
    int32_t wide = 0;
    int16_t narrow = 0;
    bool is16 = type == VT_I2 || type == VT_UI2;
    if (FAILED(SafeArrayGetElement(v.parray, &i, is16 ? static_cast<void*>(&narrow) : static_cast<void*>(&wide))))
      continue;
    out.push_back(is16 ? narrow : wide);
  }
  VariantClear(&v);
  return ok;
}

bool CWmiSession::Connect() {
  if (connected_) return true;
  comInitialised_ = false;
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(hr)) {
    comInitialised_ = true;
  } else if (hr != RPC_E_CHANGED_MODE) {
    return false;
  }
  hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                            nullptr, EOAC_NONE, nullptr);
  bool ok = SUCCEEDED(hr) || hr == RPC_E_TOO_LATE;
  ok = ok && SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                        reinterpret_cast<void**>(&locator_)));
  ok = ok && SUCCEEDED(locator_->ConnectServer(WmiBstr(L"ROOT\\CIMV2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                               &services_));
  ok = ok && SUCCEEDED(CoSetProxyBlanket(services_, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                         RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE));
  if (ok) {
    connected_ = true;
    return true;
  }
  Release();
  return false;
}

bool CWmiSession::ExecQuery(const std::wstring& wql) {
  if (!connected_ || !services_) return false;
  IEnumWbemClassObject* rows = nullptr;
  HRESULT hr = services_->ExecQuery(WmiBstr(L"WQL"), WmiBstr(EscapeWqlBackslashes(wql)),
                                    WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &rows);
  if (FAILED(hr) || !rows) return false;
  ReleaseAndClear(enumerator_);
  enumerator_ = rows;
  return true;
}

void CWmiSession::Drop() {
  ReleaseAndClear(enumerator_);
  ReleaseAndClear(services_);
  ReleaseAndClear(locator_);
  connected_ = false;
}

void CWmiSession::Release() {
  Drop();
  if (comInitialised_) CoUninitialize();
  comInitialised_ = false;
}

bool CWmiHardwareQuery::Init() {
  if (initialised_) return true;
  for (int attempt = 1; attempt <= kConnectAttempts && !Connect(); ++attempt)
    if (attempt < kConnectAttempts) Sleep(static_cast<DWORD>(attempt) * kPauseStepMs);
  initialised_ = IsConnected();
  return initialised_;
}

WmiQueryResult CWmiHardwareQuery::First(const wchar_t* wql) {
  if (!initialised_ || !ExecQuery(wql)) return End();
  return Begin();
}

bool CWmiHardwareQuery::QueryLogicalDisks(std::vector<LogicalDiskInfo>& disks) {
  if (!initialised_ ||
      !ExecQuery(L"SELECT Name, VolumeName, Size, FileSystem FROM Win32_LogicalDisk WHERE DriveType = 3"))
    return false;
  bool added = false;
  for (WmiQueryResult row = Begin(); row != End(); row.Next()) {
    LogicalDiskInfo disk;
    if (!row.GetString(L"Name", disk.Name) || !row.GetString(L"VolumeName", disk.VolumeName) ||
        !row.GetString(L"FileSystem", disk.FileSystem))
      continue;
    if (!ReadCount(row, L"Size", disk.Size)) disk.Size = 0;
    disks.push_back(disk);
    added = true;
  }
  return added;
}

bool CWmiHardwareQuery::QueryNetworkAdapters(std::vector<NetworkAdapterInfo>& adapters) {
  if (!initialised_ ||
      !ExecQuery(
          L"SELECT NetConnectionID, MACAddress, Speed FROM Win32_NetworkAdapter where PNPDeviceID like 'PCI\\%'"))
    return false;
  bool added = false;
  for (WmiQueryResult row = Begin(); row != End(); row.Next()) {
    NetworkAdapterInfo adapter;
    if (!row.GetString(L"NetConnectionID", adapter.NetConnectionID) ||
        !row.GetString(L"MACAddress", adapter.MACAddress))
      continue;
    if (!ReadCount(row, L"Speed", adapter.Speed)) adapter.Speed = 0;
    adapters.push_back(adapter);
    added = true;
  }
  return added;
}

bool CWmiHardwareQuery::QueryVideoControllers(std::vector<VideoControllerInfo>& controllers) {
  if (!initialised_ ||
      !ExecQuery(L"SELECT Name, AdapterRAM FROM Win32_VideoController where PNPDeviceID like 'PCI\\%'"))
    return false;
  bool added = false;
  for (WmiQueryResult row = Begin(); row != End(); row.Next()) {
    VideoControllerInfo controller;
    if (!row.GetString(L"Name", controller.Name)) continue;
    uint32_t ram32 = 0;
    if (row.GetUInt32(L"AdapterRAM", ram32))
      controller.AdapterRAM = ram32;
    else if (!ReadCount(row, L"AdapterRAM", controller.AdapterRAM))
      controller.AdapterRAM = 0;
    controllers.push_back(controller);
    added = true;
  }
  return added;
}

bool CWmiHardwareQuery::QueryPhysicalMemory(std::vector<uint64_t>& modules) {
  if (!initialised_ || !ExecQuery(L"SELECT Capacity FROM Win32_PhysicalMemory")) return false;
  bool added = false;
  for (WmiQueryResult row = Begin(); row != End(); row.Next()) {
    uint64_t capacity = 0;
    if (!ReadCount(row, L"Capacity", capacity)) continue;
    modules.push_back(capacity);
    added = true;
  }
  return added;
}

bool CWmiHardwareQuery::QueryOperatingSystem(OperatingSystemInfo& os) {
  WmiQueryResult row = First(L"SELECT Caption, BuildNumber, OSArchitecture FROM Win32_OperatingSystem");
  if (row == End()) return false;
  row.GetString(L"Caption", os.Caption);
  row.GetString(L"BuildNumber", os.BuildNumber);
  row.GetString(L"OSArchitecture", os.OSArchitecture);
  return true;
}

bool CWmiHardwareQuery::QueryProcessor(ProcessorInfo& processor) {
  WmiQueryResult row = First(L"SELECT Name, MaxClockSpeed, NumberOfCores FROM Win32_Processor");
  if (row == End()) return false;
  row.GetString(L"Name", processor.Name);
  row.GetUInt32(L"MaxClockSpeed", processor.MaxClockSpeed);
  row.GetUInt32(L"NumberOfCores", processor.NumberOfCores);
  return true;
}

bool CWmiHardwareQuery::QueryBios(BiosInfo& bios) {
  WmiQueryResult row = First(L"SELECT SMBIOSBIOSVersion, ReleaseDate FROM Win32_BIOS");
  if (row == End()) return false;
  row.GetString(L"SMBIOSBIOSVersion", bios.SMBIOSBIOSVersion);
  row.GetString(L"ReleaseDate", bios.ReleaseDate);
  bios.ReleaseDate = BLLUtil::FormatTimeStamp(bios.ReleaseDate);
  return true;
}

bool CWmiHardwareQuery::QueryComputerSystem(ComputerSystemInfo& system) {
  bool found = false;
  {
    WmiQueryResult row = First(L"select Manufacturer, Model from Win32_ComputerSystem");
    found = row != End();
    if (found) {
      row.GetString(L"Manufacturer", system.Manufacturer);
      row.GetString(L"Model", system.Model);
    }
  }
  WmiQueryResult enclosure = First(L"select ChassisTypes FROM Win32_SystemEnclosure");
  std::vector<int32_t> kinds;
  if (enclosure != End() && enclosure.GetIntArray(L"ChassisTypes", kinds)) ApplyChassis(kinds, system.Chassis);
  return found;
}

bool CWmiHardwareQuery::QueryBaseBoard(BaseBoardInfo& board) {
  WmiQueryResult row = First(L"select Manufacturer, Product from Win32_BaseBoard");
  if (row == End()) return false;
  row.GetString(L"Manufacturer", board.Manufacturer);
  row.GetString(L"Product", board.Product);
  return true;
}
