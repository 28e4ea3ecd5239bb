// atiadlxx.dll: AMD's display library's stand-in. Its adapters are the machine's "gpus" of vendor
// amd, in order, one record each; an adapter answers through the interfaces its "apis" name (od5,
// odn, pmlog) with the temperature and usage its entry gives, and -1 through the others. Records
// are written at the byte offsets of the library's own layouts. Exported calls count in the
// machine's call rules.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qx/faults.h"
#include "qx/machine.h"

namespace {

// The library's answers.
constexpr int kOk = 0, kError = -1, kNotInit = -2, kInvalidParamSize = -4, kInvalidAdapter = -5,
              kInvalidController = -6, kNullPointer = -9, kInvalidCallback = -11;

// Record layouts (bytes).
constexpr int kAdapterInfoSize = 1572;  // size 0, index 4, UDID 8 (256), bus 264, device 268,
                                        // function 272, vendor 276, name 280 (256), display 536
                                        // (256), present 792, exists 796
constexpr int kActivitySize = 40;       // size 0, engine clock 4, memory clock 8, activity 16
constexpr int kOdnStatusSize = 72;      // core clock 0, memory clock 4, activity 24
constexpr int kTemperatureSize = 8;     // size 0, millidegrees 4
constexpr int kPmLogSize = 2052;        // size 0, then 256 sensors of {supported, value}
constexpr int kPmLogTemperature = 8, kPmLogActivity = 19;

using Malloc = void* (*)(int);

// A context lives in memory of the caller's allocation callback; Destroy gives it back with free,
// the heap that callback must allocate from.
struct Context {
  uint32_t magic = 0x41444C32;  // "ADL2"
  int connectedOnly = 0;
};

std::mutex g_lock;
std::set<const void*> g_contexts;  // g_lock

bool Known(const void* context) {
  std::lock_guard<std::mutex> lock(g_lock);
  return context && g_contexts.count(context);
}

std::vector<qx::machine::Gpu> Adapters() {
  std::vector<qx::machine::Gpu> out;
  for (const auto& g : qx::machine::Current()->gpus)
    if (g.vendor == "amd") out.push_back(g);
  return out;
}

int Fault(const char* call) {
  auto e = qx::faults::Hit(call);
  return e ? static_cast<int>(*e) : kOk;
}

void PutInt(void* record, int offset, int value) { std::memcpy(static_cast<char*>(record) + offset, &value, 4); }

int GetInt(const void* record, int offset) {
  int value = 0;
  std::memcpy(&value, static_cast<const char*>(record) + offset, 4);
  return value;
}

void PutText(void* record, int offset, const std::string& text) {
  char* field = static_cast<char*>(record) + offset;
  std::memset(field, 0, 256);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 255));
}

// Checks the context and the adapter index; *gpu gets the adapter.
int Find(const void* context, int index, qx::machine::Gpu* gpu) {
  if (!Known(context)) return kNotInit;
  auto adapters = Adapters();
  if (index < 0 || static_cast<size_t>(index) >= adapters.size()) return kInvalidAdapter;
  *gpu = adapters[static_cast<size_t>(index)];
  return kOk;
}

bool Speaks(const qx::machine::Gpu& gpu, const char* api) {
  return std::find(gpu.apis.begin(), gpu.apis.end(), api) != gpu.apis.end();
}

// A figure through one interface: nullopt when the adapter does not answer through it.
std::optional<double> Through(const qx::machine::Gpu& gpu, const char* api, const qx::machine::Gpu::Reading& r) {
  if (!Speaks(gpu, api)) return std::nullopt;
  return r.For(api);
}

int Milli(double degrees) { return static_cast<int>(std::lround(degrees * 1000)); }
int Whole(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

extern "C" {

#define QX_EXPORT __attribute__((visibility("default")))

QX_EXPORT int ADL2_Main_Control_Create(Malloc callback, int iEnumConnectedAdapters, void** context) {
  if (int e = Fault("ADL2_Main_Control_Create")) return e;
  if (!callback) return kInvalidCallback;
  if (!context) return kNullPointer;
  void* memory = callback(static_cast<int>(sizeof(Context)));
  if (!memory) return kError;
  auto* c = new (memory) Context;
  c->connectedOnly = iEnumConnectedAdapters;
  std::lock_guard<std::mutex> lock(g_lock);
  g_contexts.insert(c);
  *context = c;
  return kOk;
}

QX_EXPORT int ADL2_Main_Control_Destroy(void* context) {
  if (int e = Fault("ADL2_Main_Control_Destroy")) return e;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!context || !g_contexts.erase(context)) return kNotInit;
  }
  static_cast<Context*>(context)->~Context();
  std::free(context);
  return kOk;
}

QX_EXPORT int ADL2_Adapter_NumberOfAdapters_Get(void* context, int* lpNumAdapters) {
  if (int e = Fault("ADL2_Adapter_NumberOfAdapters_Get")) return e;
  if (!Known(context)) return kNotInit;
  if (!lpNumAdapters) return kNullPointer;
  *lpNumAdapters = static_cast<int>(Adapters().size());
  return kOk;
}

QX_EXPORT int ADL2_Adapter_AdapterInfo_Get(void* context, void* lpInfo, int iInputSize) {
  if (int e = Fault("ADL2_Adapter_AdapterInfo_Get")) return e;
  if (!Known(context)) return kNotInit;
  if (!lpInfo) return kNullPointer;
  auto adapters = Adapters();
  if (iInputSize < 0 || static_cast<size_t>(iInputSize) < adapters.size() * kAdapterInfoSize) return kInvalidParamSize;
  for (size_t i = 0; i < adapters.size(); ++i) {
    void* r = static_cast<char*>(lpInfo) + i * kAdapterInfoSize;
    std::memset(r, 0, kAdapterInfoSize);
    PutInt(r, 0, kAdapterInfoSize);
    PutInt(r, 4, static_cast<int>(i));
    PutText(r, 8, adapters[i].udid);
    PutInt(r, 264, 3 + static_cast<int>(i));  // bus
    PutInt(r, 276, static_cast<int>(adapters[i].vendorId));
    PutText(r, 280, "AMD Radeon Graphics");
    PutText(r, 536, "\\\\.\\DISPLAY" + std::to_string(i + 1));
    PutInt(r, 792, 1);
    PutInt(r, 796, 1);
  }
  return kOk;
}

QX_EXPORT int ADL2_Adapter_Active_Get(void* context, int iAdapterIndex, int* lpStatus) {
  if (int e = Fault("ADL2_Adapter_Active_Get")) return e;
  qx::machine::Gpu gpu;
  if (int e = Find(context, iAdapterIndex, &gpu)) return e;
  if (!lpStatus) return kNullPointer;
  *lpStatus = gpu.active ? 1 : 0;
  return kOk;
}

QX_EXPORT int ADL2_Overdrive5_Temperature_Get(void* context, int iAdapterIndex, int iThermalControllerIndex,
                                              void* lpTemperature) {
  if (int e = Fault("ADL2_Overdrive5_Temperature_Get")) return e;
  qx::machine::Gpu gpu;
  if (int e = Find(context, iAdapterIndex, &gpu)) return e;
  if (!lpTemperature) return kNullPointer;
  if (iThermalControllerIndex != 0) return kInvalidController;
  if (GetInt(lpTemperature, 0) != kTemperatureSize) return kInvalidParamSize;
  auto t = Through(gpu, "od5", gpu.temperature);
  if (!t) return kError;
  PutInt(lpTemperature, 4, Milli(*t));
  return kOk;
}

QX_EXPORT int ADL2_OverdriveN_Temperature_Get(void* context, int iAdapterIndex, int iTemperatureType,
                                              int* iTemperature) {
  if (int e = Fault("ADL2_OverdriveN_Temperature_Get")) return e;
  qx::machine::Gpu gpu;
  if (int e = Find(context, iAdapterIndex, &gpu)) return e;
  if (!iTemperature) return kNullPointer;
  auto t = Through(gpu, "odn", gpu.temperature);
  if (!t || iTemperatureType != 1) return kError;  // 1: the core
  *iTemperature = Milli(*t);
  return kOk;
}

QX_EXPORT int ADL2_Overdrive5_CurrentActivity_Get(void* context, int iAdapterIndex, void* lpActivity) {
  if (int e = Fault("ADL2_Overdrive5_CurrentActivity_Get")) return e;
  qx::machine::Gpu gpu;
  if (int e = Find(context, iAdapterIndex, &gpu)) return e;
  if (!lpActivity) return kNullPointer;
  if (GetInt(lpActivity, 0) != kActivitySize) return kInvalidParamSize;
  auto usage = Through(gpu, "od5", gpu.usage);
  if (!usage) return kError;
  PutInt(lpActivity, 4, 180000);  // engine clock, 10 kHz units
  PutInt(lpActivity, 8, 100000);  // memory clock
  PutInt(lpActivity, 16, Whole(*usage));
  return kOk;
}

QX_EXPORT int ADL2_OverdriveN_PerformanceStatus_Get(void* context, int iAdapterIndex, void* lpODPerformanceStatus) {
  if (int e = Fault("ADL2_OverdriveN_PerformanceStatus_Get")) return e;
  qx::machine::Gpu gpu;
  if (int e = Find(context, iAdapterIndex, &gpu)) return e;
  if (!lpODPerformanceStatus) return kNullPointer;
  auto usage = Through(gpu, "odn", gpu.usage);
  if (!usage) return kError;
  std::memset(lpODPerformanceStatus, 0, kOdnStatusSize);
  PutInt(lpODPerformanceStatus, 0, 1800);  // core clock, MHz
  PutInt(lpODPerformanceStatus, 4, 1000);  // memory clock
  PutInt(lpODPerformanceStatus, 24, Whole(*usage));
  return kOk;
}

QX_EXPORT int ADL2_New_QueryPMLogData_Get(void* context, int iAdapterIndex, void* lpDataOutput) {
  if (int e = Fault("ADL2_New_QueryPMLogData_Get")) return e;
  qx::machine::Gpu gpu;
  if (int e = Find(context, iAdapterIndex, &gpu)) return e;
  if (!lpDataOutput) return kNullPointer;
  if (GetInt(lpDataOutput, 0) != kPmLogSize) return kInvalidParamSize;
  if (!Speaks(gpu, "pmlog")) return kError;
  std::memset(static_cast<char*>(lpDataOutput) + 4, 0, kPmLogSize - 4);
  auto sensor = [&](int index, std::optional<double> value) {
    if (!value) return;
    PutInt(lpDataOutput, 4 + index * 8, 1);
    PutInt(lpDataOutput, 8 + index * 8, Whole(*value));
  };
  sensor(kPmLogTemperature, gpu.temperature.For("pmlog"));
  sensor(kPmLogActivity, gpu.usage.For("pmlog"));
  return kOk;
}

// The Overdrive 6 interface is one no adapter here speaks.
QX_EXPORT int ADL2_Overdrive6_Temperature_Get(void* context, int iAdapterIndex, int* lpTemperature) {
  if (int e = Fault("ADL2_Overdrive6_Temperature_Get")) return e;
  qx::machine::Gpu gpu;
  if (int e = Find(context, iAdapterIndex, &gpu)) return e;
  return lpTemperature ? kError : kNullPointer;
}

QX_EXPORT int ADL2_Overdrive6_Capabilities_Get(void* context, int iAdapterIndex, void* lpODCapabilities) {
  if (int e = Fault("ADL2_Overdrive6_Capabilities_Get")) return e;
  qx::machine::Gpu gpu;
  if (int e = Find(context, iAdapterIndex, &gpu)) return e;
  return lpODCapabilities ? kError : kNullPointer;
}

// Version 7 is Overdrive N, 5 Overdrive 5; an adapter with neither has none.
QX_EXPORT int ADL2_Overdrive_Caps(void* context, int iAdapterIndex, int* iSupported, int* iEnabled, int* iVersion) {
  if (int e = Fault("ADL2_Overdrive_Caps")) return e;
  qx::machine::Gpu gpu;
  if (int e = Find(context, iAdapterIndex, &gpu)) return e;
  if (!iSupported || !iEnabled || !iVersion) return kNullPointer;
  const bool odn = Speaks(gpu, "odn"), od5 = Speaks(gpu, "od5");
  *iSupported = *iEnabled = odn || od5 ? 1 : 0;
  *iVersion = odn ? 7 : od5 ? 5 : 0;
  return kOk;
}

}  // extern "C"
