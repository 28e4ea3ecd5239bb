#include "MachineFacts.h"

#include <wbemcli.h>

#include <string>
#include <vector>

#include "WmiQuery.h"
#include "drive/describe.h"

namespace {

constexpr double kGiB = 1073741824.0;
const wchar_t kProcessorKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

int CountCores() {
  DWORD length = 0;
  GetLogicalProcessorInformation(nullptr, &length);
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries(length / 32);
  if (entries.empty() || !GetLogicalProcessorInformation(entries.data(), &length)) return 0;
  int cores = 0;
  for (const auto& e : entries) cores += e.Relationship == RelationProcessorCore;
  return cores;
}

DWORD ClockMhz() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProcessorKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD mhz = 0, size = sizeof mhz;
  if (RegQueryValueExW(key, L"~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&mhz), &size) != ERROR_SUCCESS) mhz = 0;
  RegCloseKey(key);
  return mhz;
}

// Releases what it holds on every path out.
template <class T>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (p_) p_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// The property's text contains the part; false for any other type or a failed read.
bool TextContains(IWbemClassObject* row, const wchar_t* name, const wchar_t* part) {
  VARIANT value;
  VariantInit(&value);
  bool found = SUCCEEDED(row->Get(name, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal &&
               std::wstring(value.bstrVal).find(part) != std::wstring::npos;
  VariantClear(&value);
  return found;
}

bool QueryApple() {
  Held<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(locator.out()))))
    return false;
  Held<IWbemServices> services;
  if (FAILED(locator->ConnectServer(WmiBstr(L"ROOT\\CIMV2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                    services.out())))
    return false;
  if (FAILED(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
    return false;
  Held<IEnumWbemClassObject> rows;
  if (FAILED(services->ExecQuery(WmiBstr(L"WQL"), WmiBstr(L"SELECT Manufacturer, Model FROM Win32_ComputerSystem"),
                                 WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, rows.out())))
    return false;
  bool apple = false;
  for (;;) {
    Held<IWbemClassObject> row;
    ULONG returned = 0;
    rows->Next(static_cast<LONG>(WBEM_INFINITE), 1, row.out(), &returned);
    if (!returned || !row.get()) break;
    apple =
        apple || TextContains(row.get(), L"Manufacturer", L"Apple Inc.") || TextContains(row.get(), L"Model", L"Mac");
  }
  return apple;
}

}  // namespace

void GetCpuInfo(bool& isX64, int& cores, DWORD& mhz) {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  isX64 = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  cores += CountCores();
  mhz = ClockMhz();
}

uint64_t GetDiskSizeGB(char letter) {
  std::vector<FixedDriveInfo> drives;
  EnumFixedDrives(&drives);
  for (const FixedDriveInfo& d : drives)
    if (d.Letter == letter) return d.TotalBytes >> 30;
  return 0;
}

double GetTotalMemoryGB() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatusEx(&status);
  return static_cast<double>(status.ullTotalPhys) / kGiB;
}

bool GetWow64Machine() {
  HMODULE kernel = LoadLibraryW(L"Kernel32");
  if (!kernel) return false;
  using IsWow64Process2Fn = BOOL (*)(HANDLE, USHORT*, USHORT*);
  auto fn =
      reinterpret_cast<IsWow64Process2Fn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process2")));
  USHORT process = 0, native = 0;
  bool arm64 = fn && fn(GetCurrentProcess(), &process, &native) && native == IMAGE_FILE_MACHINE_ARM64;
  FreeLibrary(kernel);
  return arm64;
}

bool IsAppleMachine() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
  bool apple = QueryApple();
  CoUninitialize();
  return apple;
}
