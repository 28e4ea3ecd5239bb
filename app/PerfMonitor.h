// The machine's live load for the dashboard: processor usage and clock, memory, disk and network
// rates from performance counters, GPU usage and temperature from the counters or the vendors'
// libraries (nvml.dll, atiadlxx.dll), loaded when present. One thread at a time.
#pragma once
#include <windows.h>

#include <pdh.h>

#include <cstddef>
#include <string>
#include <vector>

// One sample of everything.
struct PerfSnapshot {
  double cpuUsage;        // percent
  double cpuClock;        // GHz
  ULONGLONG memTotal;     // bytes of physical memory
  ULONGLONG memUsed;      // bytes
  double memLoad;         // percent
  double diskRead;        // bytes per second
  double diskWrite;       // bytes per second
  double netReceive;      // bytes per second over the chosen network instances
  double netSend;         // bytes per second
  double gpuUsage;        // percent, 0 to 100
  double gpuTemperature;  // degrees Celsius
};
static_assert(sizeof(PerfSnapshot) == 88);
static_assert(offsetof(PerfSnapshot, memTotal) == 16 && offsetof(PerfSnapshot, gpuTemperature) == 80);

// NVIDIA's management library: the first device's temperature.
class NvmlGpu {
 public:
  using Init = int (*)();
  using Shutdown = int (*)();
  using GetCount = int (*)(unsigned* count);
  using GetHandleByIndex = int (*)(unsigned index, void** device);
  using GetTemperature = int (*)(void* device, unsigned sensor, unsigned* temperature);
  struct Utilization {
    unsigned gpu, memory;
  };
  using GetUtilizationRates = int (*)(void* device, Utilization* utilization);

  NvmlGpu() = default;
  ~NvmlGpu();
  NvmlGpu(const NvmlGpu&) = delete;
  NvmlGpu& operator=(const NvmlGpu&) = delete;

  // Loads the library on first use; true with the temperature of device 0 stored.
  bool ReadTemperature();
  bool Loaded() const { return loaded_; }
  double Temperature() const { return temperature_; }

 private:
  bool Load();
  HMODULE LoadModule();

  HMODULE module_ = nullptr;
  bool loaded_ = false;
  double temperature_ = 0;
  Init init_ = nullptr;
  Shutdown shutdown_ = nullptr;
  GetCount getCount_ = nullptr;
  GetHandleByIndex getHandleByIndex_ = nullptr;
  GetTemperature getTemperature_ = nullptr;
  GetUtilizationRates getUtilizationRates_ = nullptr;
};

// AMD's display library's records, as the library lays them out.
struct AdapterInfo {
  int iSize;
  int iAdapterIndex;
  char strUDID[256];
  int iBusNumber;
  int iDeviceNumber;
  int iFunctionNumber;
  int iVendorID;
  char strAdapterName[256];
  char strDisplayName[256];
  int iPresent;
  int iExist;
  char strDriverPath[256];
  char strDriverPathExt[256];
  char strPNPString[256];
  int iOSDisplayIndex;
};
static_assert(sizeof(AdapterInfo) == 1572);
static_assert(offsetof(AdapterInfo, iAdapterIndex) == 4 && offsetof(AdapterInfo, iVendorID) == 276);

struct ADLPMActivity {
  int iSize;
  int iEngineClock;
  int iMemoryClock;
  int iVddc;
  int iActivityPercent;
  int iCurrentPerformanceLevel;
  int iCurrentBusSpeed;
  int iCurrentBusLanes;
  int iMaximumBusLanes;
  int iReserved;
};
static_assert(sizeof(ADLPMActivity) == 40 && offsetof(ADLPMActivity, iActivityPercent) == 16);

struct ADLODNPerformanceStatus {
  int iCoreClock;
  int iMemoryClock;
  int iDCEFClock;
  int iGFXClock;
  int iUVDClock;
  int iVCEClock;
  int iGPUActivityPercent;
  int iCurrentCorePerformanceLevel;
  int iCurrentMemoryPerformanceLevel;
  int iCurrentDCEFPerformanceLevel;
  int iCurrentGFXPerformanceLevel;
  int iUVDPerformanceLevel;
  int iVCEPerformanceLevel;
  int iCurrentBusSpeed;
  int iCurrentBusLanes;
  int iMaximumBusLanes;
  int iVDDC;
  int iVDDCI;
};
static_assert(sizeof(ADLODNPerformanceStatus) == 72 && offsetof(ADLODNPerformanceStatus, iGPUActivityPercent) == 24);

struct ADLTemperature {
  int iSize;
  int iTemperature;  // millidegrees Celsius
};
static_assert(sizeof(ADLTemperature) == 8);

struct ADLSingleSensorData {
  int supported;
  int value;
};

struct ADLPMLogDataOutput {
  int size;
  ADLSingleSensorData sensors[256];
};
static_assert(sizeof(ADLPMLogDataOutput) == 2052);

// AMD's display library: the usage and temperature of the first AMD adapter that reports them.
class AdlGpu {
 public:
  using Malloc = void* (*)(int size);
  using ControlCreate = int (*)(Malloc callback, int connectedOnly, void** context);
  using ControlDestroy = int (*)(void* context);
  using NumberOfAdapters = int (*)(void* context, int* count);
  using AdapterInfoGet = int (*)(void* context, AdapterInfo* info, int size);
  using ActiveGet = int (*)(void* context, int adapter, int* active);
  using Od6Temperature = int (*)(void* context, int adapter, int* temperature);
  using OdnTemperature = int (*)(void* context, int adapter, int type, int* temperature);
  using Od5Temperature = int (*)(void* context, int adapter, int controller, ADLTemperature* temperature);
  using Od5Activity = int (*)(void* context, int adapter, ADLPMActivity* activity);
  using OdnPerformanceStatus = int (*)(void* context, int adapter, ADLODNPerformanceStatus* status);
  using OverdriveCaps = int (*)(void* context, int adapter, int* supported, int* enabled, int* version);
  using Od6Capabilities = int (*)(void* context, int adapter, void* capabilities);
  using PmLogData = int (*)(void* context, int adapter, ADLPMLogDataOutput* data);

  AdlGpu() = default;
  ~AdlGpu();
  AdlGpu(const AdlGpu&) = delete;
  AdlGpu& operator=(const AdlGpu&) = delete;

  // Loads the library on first use; true when both a usage and a temperature were found.
  bool Read();
  bool Available() const { return available_; }
  double Temperature() const { return temperature_; }
  double Activity() const { return activity_; }

 private:
  bool Load();
  void Unload();
  // One adapter's figures, each taken while still missing; true when it ends the walk.
  bool ReadAdapter(const AdapterInfo& adapter, bool* usage, bool* temperature);
  void ReadPmLog(int adapter, bool* usage, bool* temperature);
  // A reading kept when it is plausible: a percent, a temperature above -100 and below `below`.
  void TakeActivity(int percent, bool* usage);
  void TakeTemperature(double degrees, double below, bool* temperature);

  HMODULE module_ = nullptr;
  bool available_ = false;
  void* context_ = nullptr;
  double temperature_ = 0;
  double activity_ = 0;
  ControlCreate create_ = nullptr;
  ControlDestroy destroy_ = nullptr;
  NumberOfAdapters numberOfAdapters_ = nullptr;
  AdapterInfoGet adapterInfo_ = nullptr;
  ActiveGet active_ = nullptr;
  Od6Temperature od6Temperature_ = nullptr;
  OdnTemperature odnTemperature_ = nullptr;
  Od5Temperature od5Temperature_ = nullptr;
  Od5Activity od5Activity_ = nullptr;
  OdnPerformanceStatus odnPerformance_ = nullptr;
  OverdriveCaps overdriveCaps_ = nullptr;
  Od6Capabilities od6Capabilities_ = nullptr;
  PmLogData pmLog_ = nullptr;
};

class CPerfMonitor {
 public:
  CPerfMonitor() = default;
  ~CPerfMonitor();
  CPerfMonitor(const CPerfMonitor&) = delete;
  CPerfMonitor& operator=(const CPerfMonitor&) = delete;

  // Opens the counters and loads the GPU libraries; only its success makes Refresh sample.
  bool Init();
  // Samples everything when initialised; in any case a copy of the current snapshot.
  PerfSnapshot Refresh();
  // The network instances whose traffic is counted, as Init chose them.
  const std::vector<std::wstring>& ChosenInstances() const { return netInstances_; }

  bool SampleCpu();
  bool SampleMemory();
  bool SampleDisk();
  bool SampleNetwork();
  bool SampleGpu();

 private:
  bool OpenNetwork();
  void ChooseInstances(const std::vector<WCHAR>& instances);
  bool ReadEngineSum(double* sum);

  bool initialised_ = false;
  NvmlGpu nvml_;
  AdlGpu adl_;
  PDH_HQUERY cpuQuery_ = nullptr;
  PDH_HCOUNTER cpuCounter_ = nullptr;
  PDH_HQUERY diskQuery_ = nullptr;
  PDH_HCOUNTER diskReadCounter_ = nullptr;
  PDH_HCOUNTER diskWriteCounter_ = nullptr;
  PDH_HQUERY netQuery_ = nullptr;
  std::vector<PDH_HCOUNTER> netReceiveCounters_;
  std::vector<PDH_HCOUNTER> netSendCounters_;
  std::vector<std::wstring> netInstances_;
  bool gpuEngines_ = false;
  PDH_HQUERY gpuQuery_ = nullptr;
  PDH_HCOUNTER gpuCounter_ = nullptr;
  PerfSnapshot snapshot_{};
};

// The friendly names of the present PCI and USB network adapters, "(" as "[" and ")" as "]".
std::vector<std::wstring> GetNetAdapterNames();
