#include "PerfMonitor.h"

#include <setupapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "StringHelper.h"

namespace {

constexpr GUID kNetAdapterClass = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr int kAmdVendorId = 1002;
constexpr int kAmdVendorHex = 0x1002;  // "PCI_VEN_1002" read as the hexadecimal it is
constexpr int kPmLogTemperatureSensor = 8, kPmLogActivitySensor = 19;

template <class F>
F Entry(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// ADL hands back memory through its caller's allocator; it gives it back with free.
void* AdlAllocate(int size) { return std::malloc(size > 0 ? static_cast<size_t>(size) : 1); }

// An adapter record's vendor: its own field, or for a record without one what its UDID says.
bool IsAmdAdapter(const AdapterInfo& a) {
  if (a.iVendorID) return a.iVendorID == kAmdVendorId;
  std::string udid(a.strUDID, strnlen(a.strUDID, sizeof a.strUDID));
  size_t at = udid.find("PCI_VEN_");
  if (at != std::string::npos && udid.size() - at > 11) {
    long vendor = std::strtol(udid.substr(at + 8, 4).c_str(), nullptr, 16);
    if (vendor > 0) return vendor == kAmdVendorHex;
  }
  int n[5] = {};
  if (std::sscanf(udid.c_str(), "%d:%d:%d:%d:%d", &n[0], &n[1], &n[2], &n[3], &n[4]) == 5) return n[2] == kAmdVendorId;
  return false;
}

// One counter read as a 64-bit integer; 0 when it cannot be read.
double LargeValue(PDH_HCOUNTER counter) {
  PDH_FMT_COUNTERVALUE value{};
  if (PdhGetFormattedCounterValue(counter, PDH_FMT_LARGE, nullptr, &value) != ERROR_SUCCESS) return 0;
  return static_cast<double>(value.largeValue);
}

void CloseQuery(PDH_HQUERY& query) {
  if (query) PdhCloseQuery(query);
  query = nullptr;
}

// Opens a query with its English counters and collects once; false at the first failure.
bool OpenCounters(PDH_HQUERY* query, std::initializer_list<std::pair<const wchar_t*, PDH_HCOUNTER*>> counters) {
  if (PdhOpenQueryW(nullptr, 0, query) != ERROR_SUCCESS) return false;
  for (const auto& [path, counter] : counters)
    if (PdhAddEnglishCounterW(*query, path, 0, counter) != ERROR_SUCCESS) return false;
  return PdhCollectQueryData(*query) == ERROR_SUCCESS;
}

}  // namespace

NvmlGpu::~NvmlGpu() {
  // nvmlShutdown is left uncalled: the library stays as the process leaves it.
  if (module_) FreeLibrary(module_);
}

HMODULE NvmlGpu::LoadModule() {
  if (HMODULE m = LoadLibraryA("nvml.dll")) return m;
  char system[MAX_PATH] = {};
  UINT n = GetSystemDirectoryA(system, MAX_PATH);
  if (n && n < MAX_PATH)
    if (HMODULE m = LoadLibraryA((std::string(system) + "\\nvml.dll").c_str())) return m;
  for (const wchar_t* variable : {L"ProgramFiles", L"ProgramW6432", L"ProgramFiles(x86)"}) {
    WCHAR folder[MAX_PATH] = {};
    DWORD got = GetEnvironmentVariableW(variable, folder, MAX_PATH);
    if (!got || got >= MAX_PATH) continue;
    std::wstring path = std::wstring(folder) + L"\\NVIDIA Corporation\\NVSMI\\nvml.dll";
    if (HMODULE m = LoadLibraryW(path.c_str())) return m;
  }
  return nullptr;
}

bool NvmlGpu::Load() {
  if (loaded_) return true;
  module_ = LoadModule();
  if (!module_) return false;
  init_ = Entry<Init>(module_, "nvmlInit_v2");
  shutdown_ = Entry<Shutdown>(module_, "nvmlShutdown");
  getCount_ = Entry<GetCount>(module_, "nvmlDeviceGetCount_v2");
  getHandleByIndex_ = Entry<GetHandleByIndex>(module_, "nvmlDeviceGetHandleByIndex_v2");
  getTemperature_ = Entry<GetTemperature>(module_, "nvmlDeviceGetTemperature");
  getUtilizationRates_ = Entry<GetUtilizationRates>(module_, "nvmlDeviceGetUtilizationRates");
  loaded_ = init_ && getCount_ && getHandleByIndex_ && getTemperature_;
  if (!loaded_) {
    FreeLibrary(module_);
    module_ = nullptr;
  }
  return loaded_;
}

bool NvmlGpu::ReadTemperature() {
  if (!module_ && (!Load() || (init_ && init_() != 0))) return false;
  unsigned count = 0;
  if (getCount_(&count) != 0 || count == 0) return false;
  void* device = nullptr;
  // Only the first device is read, however many there are.
  if (getHandleByIndex_(0, &device) != 0 || !device) return false;
  unsigned degrees = 0;
  if (getTemperature_(device, 0, &degrees) != 0) return false;
  temperature_ = degrees;
  return true;
}

AdlGpu::~AdlGpu() { Unload(); }

void AdlGpu::Unload() {
  if (context_ && destroy_) destroy_(context_);
  context_ = nullptr;
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  available_ = false;
}

bool AdlGpu::Load() {
  module_ = LoadLibraryA("atiadlxx.dll");
  if (!module_) return false;
  create_ = Entry<ControlCreate>(module_, "ADL2_Main_Control_Create");
  destroy_ = Entry<ControlDestroy>(module_, "ADL2_Main_Control_Destroy");
  numberOfAdapters_ = Entry<NumberOfAdapters>(module_, "ADL2_Adapter_NumberOfAdapters_Get");
  adapterInfo_ = Entry<AdapterInfoGet>(module_, "ADL2_Adapter_AdapterInfo_Get");
  active_ = Entry<ActiveGet>(module_, "ADL2_Adapter_Active_Get");
  od6Temperature_ = Entry<Od6Temperature>(module_, "ADL2_Overdrive6_Temperature_Get");
  odnTemperature_ = Entry<OdnTemperature>(module_, "ADL2_OverdriveN_Temperature_Get");
  od5Temperature_ = Entry<Od5Temperature>(module_, "ADL2_Overdrive5_Temperature_Get");
  od5Activity_ = Entry<Od5Activity>(module_, "ADL2_Overdrive5_CurrentActivity_Get");
  odnPerformance_ = Entry<OdnPerformanceStatus>(module_, "ADL2_OverdriveN_PerformanceStatus_Get");
  overdriveCaps_ = Entry<OverdriveCaps>(module_, "ADL2_Overdrive_Caps");
  od6Capabilities_ = Entry<Od6Capabilities>(module_, "ADL2_Overdrive6_Capabilities_Get");
  pmLog_ = Entry<PmLogData>(module_, "ADL2_New_QueryPMLogData_Get");
  available_ = create_ && destroy_ && numberOfAdapters_ && adapterInfo_ && create_(AdlAllocate, 1, &context_) == 0;
  if (!available_) {
    context_ = nullptr;
    Unload();
  }
  return available_;
}

void AdlGpu::TakeActivity(int percent, bool* usage) {
  if (percent < 0 || percent > 100) return;
  activity_ = percent;
  *usage = true;
}

void AdlGpu::TakeTemperature(double degrees, double below, bool* temperature) {
  if (degrees <= -100 || degrees >= below) return;
  temperature_ = degrees;
  *temperature = true;
}

void AdlGpu::ReadPmLog(int adapter, bool* usage, bool* temperature) {
  ADLPMLogDataOutput log{};
  log.size = sizeof log;
  if (!pmLog_ || pmLog_(context_, adapter, &log) != 0) return;
  const ADLSingleSensorData& t = log.sensors[kPmLogTemperatureSensor];
  if (!*temperature && t.supported) TakeTemperature(t.value, 256, temperature);
  const ADLSingleSensorData& u = log.sensors[kPmLogActivitySensor];
  if (!*usage && u.supported) TakeActivity(u.value, usage);
}

bool AdlGpu::ReadAdapter(const AdapterInfo& adapter, bool* usage, bool* temperature) {
  const int index = adapter.iAdapterIndex;
  int active = 1;
  if (active_ && active_(context_, index, &active) != 0) active = 1;
  if (!*usage && od5Activity_) {
    ADLPMActivity activity{};
    activity.iSize = sizeof activity;
    if (od5Activity_(context_, index, &activity) == 0) TakeActivity(activity.iActivityPercent, usage);
  }
  if (!*usage && odnPerformance_) {
    ADLODNPerformanceStatus status{};
    if (odnPerformance_(context_, index, &status) == 0) TakeActivity(status.iGPUActivityPercent, usage);
  }
  if (!*temperature && od5Temperature_) {
    ADLTemperature t{};
    t.iSize = sizeof t;
    // Overdrive 5 reads above 130 degrees are a sensor's nonsense: Overdrive N is asked instead.
    if (od5Temperature_(context_, index, 0, &t) == 0) TakeTemperature(t.iTemperature * 0.001, 130, temperature);
  }
  if (!*temperature && odnTemperature_) {
    int milli = 0;
    if (odnTemperature_(context_, index, 1, &milli) == 0) TakeTemperature(milli * 0.001, 256, temperature);
  }
  if (!*usage || !*temperature) ReadPmLog(index, usage, temperature);
  return (*usage || *temperature) && active;
}

bool AdlGpu::Read() {
  if (!module_ && !Load()) return false;
  int count = 0;
  if (numberOfAdapters_(context_, &count) != 0 || count <= 0) return false;
  std::vector<AdapterInfo> adapters(static_cast<size_t>(count));
  for (AdapterInfo& a : adapters) a.iSize = sizeof a;
  if (!adapterInfo_ || adapterInfo_(context_, adapters.data(), count * static_cast<int>(sizeof(AdapterInfo))) != 0)
    return false;
  bool usage = false, temperature = false;
  for (const AdapterInfo& a : adapters)
    if (IsAmdAdapter(a) && ReadAdapter(a, &usage, &temperature)) break;
  return usage && temperature;
}

CPerfMonitor::~CPerfMonitor() {
  for (PDH_HQUERY* query : {&cpuQuery_, &diskQuery_, &netQuery_, &gpuQuery_}) CloseQuery(*query);
}

bool CPerfMonitor::Init() {
  if (!OpenCounters(&cpuQuery_, {{L"\\Processor(_Total)\\% Processor Time", &cpuCounter_}})) return false;
  if (!OpenCounters(&diskQuery_, {{L"\\PhysicalDisk(_Total)\\Disk Read Bytes/sec", &diskReadCounter_},
                                  {L"\\PhysicalDisk(_Total)\\Disk Write Bytes/sec", &diskWriteCounter_}}))
    return false;
  if (!OpenNetwork()) return false;
  if (OpenCounters(&gpuQuery_, {{L"\\GPU Engine(*)\\Utilization Percentage", &gpuCounter_}}))
    gpuEngines_ = true;
  else
    CloseQuery(gpuQuery_);
  SampleMemory();
  nvml_.ReadTemperature();
  adl_.Read();
  initialised_ = true;
  return true;
}

// A machine whose listing shows no network instance (an offline one) goes on without network
// counters rather than failing the whole monitor: its processor and memory still count.
bool CPerfMonitor::OpenNetwork() {
  if (PdhOpenQueryW(nullptr, 0, &netQuery_) != ERROR_SUCCESS) return false;
  DWORD counterLength = 0, instanceLength = 0;
  PDH_STATUS status = PdhEnumObjectItemsW(nullptr, nullptr, L"Network Interface", nullptr, &counterLength, nullptr,
                                          &instanceLength, PERF_DETAIL_WIZARD, 0);
  if (status != PDH_MORE_DATA || instanceLength <= 2) return true;
  std::vector<WCHAR> counters(counterLength), instances(instanceLength);
  status = PdhEnumObjectItemsW(nullptr, nullptr, L"Network Interface", counters.data(), &counterLength,
                               instances.data(), &instanceLength, PERF_DETAIL_WIZARD, 0);
  if (status != ERROR_SUCCESS) return true;
  ChooseInstances(instances);
  PdhCollectQueryData(netQuery_);
  return true;
}

void CPerfMonitor::ChooseInstances(const std::vector<WCHAR>& instances) {
  const std::vector<std::wstring> adapters = GetNetAdapterNames();
  for (size_t i = 0; i < instances.size() && instances[i];) {
    std::wstring name(&instances[i], wcsnlen(&instances[i], instances.size() - i));
    i += name.size() + 1;
    std::wstring shown = name;
    ReplaceAll(shown, L"(", L"[");
    ReplaceAll(shown, L")", L"]");
    if (std::find(adapters.begin(), adapters.end(), shown) == adapters.end()) continue;
    netInstances_.push_back(name);
    PDH_HCOUNTER counter = nullptr;
    if (PdhAddCounterW(netQuery_, (L"\\Network Interface(" + name + L")\\Bytes Received/sec").c_str(), 0, &counter) ==
        ERROR_SUCCESS)
      netReceiveCounters_.push_back(counter);
    if (PdhAddCounterW(netQuery_, (L"\\Network Interface(" + name + L")\\Bytes Sent/sec").c_str(), 0, &counter) ==
        ERROR_SUCCESS)
      netSendCounters_.push_back(counter);
  }
}

PerfSnapshot CPerfMonitor::Refresh() {
  if (initialised_) {
    SampleCpu();
    SampleMemory();
    SampleDisk();
    SampleNetwork();
    SampleGpu();
  }
  return snapshot_;
}

bool CPerfMonitor::SampleCpu() {
  PDH_FMT_COUNTERVALUE value{};
  PdhCollectQueryData(cpuQuery_);
  if (PdhGetFormattedCounterValue(cpuCounter_, PDH_FMT_DOUBLE, nullptr, &value) != ERROR_SUCCESS) {
    snapshot_.cpuUsage = 0;
    return false;
  }
  snapshot_.cpuUsage = value.doubleValue;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return true;
  DWORD mhz = 0, type = 0, size = sizeof mhz;
  if (RegQueryValueExW(key, L"~MHz", nullptr, &type, reinterpret_cast<LPBYTE>(&mhz), &size) == ERROR_SUCCESS &&
      type == REG_DWORD)
    snapshot_.cpuClock = mhz / 1000.0;
  RegCloseKey(key);
  return true;
}

bool CPerfMonitor::SampleMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) {
    snapshot_.memTotal = snapshot_.memUsed = 0;
    snapshot_.memLoad = 0;
    return false;
  }
  snapshot_.memTotal = status.ullTotalPhys;
  snapshot_.memUsed = status.ullTotalPhys - status.ullAvailPhys;
  snapshot_.memLoad = status.ullTotalPhys ? 100.0 * snapshot_.memUsed / status.ullTotalPhys : 0;
  return true;
}

bool CPerfMonitor::SampleDisk() {
  PdhCollectQueryData(diskQuery_);
  PDH_FMT_COUNTERVALUE read{}, write{};
  if (PdhGetFormattedCounterValue(diskReadCounter_, PDH_FMT_LARGE, nullptr, &read) != ERROR_SUCCESS ||
      PdhGetFormattedCounterValue(diskWriteCounter_, PDH_FMT_LARGE, nullptr, &write) != ERROR_SUCCESS) {
    snapshot_.diskRead = snapshot_.diskWrite = 0;
    return false;
  }
  snapshot_.diskRead = static_cast<double>(read.largeValue);
  snapshot_.diskWrite = static_cast<double>(write.largeValue);
  return true;
}

bool CPerfMonitor::SampleNetwork() {
  PdhCollectQueryData(netQuery_);
  double received = 0, sent = 0;
  for (PDH_HCOUNTER counter : netReceiveCounters_) received += LargeValue(counter);
  for (PDH_HCOUNTER counter : netSendCounters_) sent += LargeValue(counter);
  snapshot_.netReceive = received;
  snapshot_.netSend = sent;
  return true;
}

bool CPerfMonitor::ReadEngineSum(double* sum) {
  if (PdhCollectQueryData(gpuQuery_) != ERROR_SUCCESS) return false;
  DWORD size = 0, count = 0;
  PdhGetFormattedCounterArrayW(gpuCounter_, PDH_FMT_DOUBLE, &size, &count, nullptr);
  if (size == 0 || count == 0) return false;
  // Whole items: the names follow them in the same buffer.
  std::vector<PDH_FMT_COUNTERVALUE_ITEM_W> items(size / sizeof(PDH_FMT_COUNTERVALUE_ITEM_W) + 1);
  if (PdhGetFormattedCounterArrayW(gpuCounter_, PDH_FMT_DOUBLE, &size, &count, items.data()) != ERROR_SUCCESS)
    return false;
  *sum = 0;
  for (DWORD i = 0; i < count; ++i)
    if (items[i].FmtValue.CStatus == 0) *sum += items[i].FmtValue.doubleValue;
  return true;
}

bool CPerfMonitor::SampleGpu() {
  bool usageTaken = false, nvmlTemperature = false;
  if (gpuEngines_) {
    double sum = 0;
    usageTaken = ReadEngineSum(&sum);
    snapshot_.gpuUsage = usageTaken ? std::clamp(sum, 0.0, 100.0) : 0;
  }
  if (nvml_.Loaded()) {
    nvmlTemperature = nvml_.ReadTemperature();
    snapshot_.gpuTemperature = nvmlTemperature ? nvml_.Temperature() : 0;
  }
  if (adl_.Available()) {
    if (adl_.Read()) {
      // AMD's figure wins over NVIDIA's in the same sample.
      snapshot_.gpuTemperature = adl_.Temperature();
      if (!gpuEngines_) snapshot_.gpuUsage = adl_.Activity();
    } else {
      if (!nvmlTemperature) snapshot_.gpuTemperature = 0;
      if (!gpuEngines_ && !usageTaken) snapshot_.gpuUsage = 0;
    }
  }
  if (!gpuEngines_ && !nvml_.Loaded() && !adl_.Available()) snapshot_.gpuUsage = snapshot_.gpuTemperature = 0;
  return true;
}

std::vector<std::wstring> GetNetAdapterNames() {
  std::vector<std::wstring> names;
  HDEVINFO set = SetupDiGetClassDevsW(&kNetAdapterClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  // 512 bytes of two per character, as on Windows, whatever the width of WCHAR.
  constexpr DWORD kBytes = 512, kChars = kBytes / 2;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    WCHAR ids[kChars] = {};
    SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, nullptr, reinterpret_cast<PBYTE>(ids), kBytes,
                                      nullptr);
    ids[kChars - 1] = 0;
    const std::wstring first = ids;
    if (first.rfind(L"PCI\\", 0) != 0 && first.rfind(L"USB\\", 0) != 0) continue;
    WCHAR name[kChars] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<PBYTE>(name),
                                           kBytes, nullptr))
      continue;
    name[kChars - 1] = 0;
    std::wstring shown = name;
    ReplaceAll(shown, L"(", L"[");
    ReplaceAll(shown, L")", L"]");
    names.push_back(shown);
  }
  SetupDiDestroyDeviceInfoList(set);
  return names;
}
