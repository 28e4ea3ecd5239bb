// nvml.dll: NVIDIA's management library's stand-in. Its devices are the machine's "gpus" of vendor
// nvidia, in order; each reports the temperature and usage its entry gives (absent: not supported).
// Exported calls count in the machine's call rules.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "qx/faults.h"
#include "qx/machine.h"

namespace {

// The library's answers (nvmlReturn_t).
constexpr int kSuccess = 0, kUninitialized = 1, kInvalidArgument = 2, kNotSupported = 3;
constexpr unsigned kTemperatureGpu = 0;  // the die's sensor
constexpr unsigned kMaxDevices = 64;

struct Utilization {
  unsigned gpu, memory;  // percent
};
static_assert(sizeof(Utilization) == 8);

std::mutex g_lock;
int g_inits = 0;  // g_lock; nvmlInit_v2 calls not yet shut down

// Device handles are addresses inside the library, one per index.
char g_slots[kMaxDevices];

std::vector<qx::machine::Gpu> Devices() {
  std::vector<qx::machine::Gpu> out;
  for (const auto& g : qx::machine::Current()->gpus)
    if (g.vendor == "nvidia") out.push_back(g);
  return out;
}

bool Ready() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_inits > 0;
}

// The device behind a handle; nullopt for a handle the library did not give.
std::optional<qx::machine::Gpu> DeviceOf(const void* device) {
  const char* slot = static_cast<const char*>(device);
  if (slot < g_slots || slot >= g_slots + kMaxDevices) return std::nullopt;
  auto devices = Devices();
  size_t index = static_cast<size_t>(slot - g_slots);
  if (index >= devices.size()) return std::nullopt;
  return devices[index];
}

int Fault(const char* call) {
  auto e = qx::faults::Hit(call);
  return e ? static_cast<int>(*e) : kSuccess;
}

unsigned Whole(double value) { return value <= 0 ? 0 : static_cast<unsigned>(std::lround(value)); }

}  // namespace

extern "C" {

#define QX_EXPORT __attribute__((visibility("default")))

QX_EXPORT int nvmlInit_v2() {
  if (int e = Fault("nvmlInit_v2")) return e;
  std::lock_guard<std::mutex> lock(g_lock);
  ++g_inits;
  return kSuccess;
}

QX_EXPORT int nvmlShutdown() {
  if (int e = Fault("nvmlShutdown")) return e;
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_inits) return kUninitialized;
  --g_inits;
  return kSuccess;
}

QX_EXPORT int nvmlDeviceGetCount_v2(unsigned* deviceCount) {
  if (int e = Fault("nvmlDeviceGetCount_v2")) return e;
  if (!Ready()) return kUninitialized;
  if (!deviceCount) return kInvalidArgument;
  *deviceCount = static_cast<unsigned>(std::min<size_t>(Devices().size(), kMaxDevices));
  return kSuccess;
}

QX_EXPORT int nvmlDeviceGetHandleByIndex_v2(unsigned index, void** device) {
  if (int e = Fault("nvmlDeviceGetHandleByIndex_v2")) return e;
  if (!Ready()) return kUninitialized;
  if (!device || index >= std::min<size_t>(Devices().size(), kMaxDevices)) return kInvalidArgument;
  *device = &g_slots[index];
  return kSuccess;
}

QX_EXPORT int nvmlDeviceGetTemperature(void* device, unsigned sensorType, unsigned* temp) {
  if (int e = Fault("nvmlDeviceGetTemperature")) return e;
  if (!Ready()) return kUninitialized;
  auto gpu = DeviceOf(device);
  if (!gpu || !temp || sensorType != kTemperatureGpu) return kInvalidArgument;
  if (!gpu->temperature.all) return kNotSupported;
  *temp = Whole(*gpu->temperature.all);
  return kSuccess;
}

QX_EXPORT int nvmlDeviceGetUtilizationRates(void* device, Utilization* utilization) {
  if (int e = Fault("nvmlDeviceGetUtilizationRates")) return e;
  if (!Ready()) return kUninitialized;
  auto gpu = DeviceOf(device);
  if (!gpu || !utilization) return kInvalidArgument;
  if (!gpu->usage.all) return kNotSupported;
  *utilization = {Whole(*gpu->usage.all), 0};
  return kSuccess;
}

}  // extern "C"
