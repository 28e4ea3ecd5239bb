// Performance counters: queries of counters over the host's running totals and the machine's pins.
#include <pdh.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "perfhost.h"
#include "qx/faults.h"
#include "qx/fixme.h"
#include "qx/handles.h"
#include "qx/machine.h"

namespace {

using qx::perf::ByteCounts;
using qx::perf::CpuTimes;

// Counter types as Windows reports them.
constexpr DWORD kTimerInverse = 0x21510500;  // PERF_100NSEC_TIMER_INV
constexpr DWORD kBulkCount = 0x10410500;     // PERF_COUNTER_BULK_COUNT
constexpr DWORD kTimer = 0x20510500;         // PERF_100NSEC_TIMER

enum class What { Cpu, DiskRead, DiskWrite, NetReceived, NetSent, GpuEngine };

struct CounterDef {
  const wchar_t* name;
  What what;
  DWORD type;
};

struct ObjectDef {
  const wchar_t* name;
  std::vector<CounterDef> counters;
};

const ObjectDef kObjects[] = {
    {L"Processor", {{L"% Processor Time", What::Cpu, kTimerInverse}}},
    {L"PhysicalDisk",
     {{L"Disk Read Bytes/sec", What::DiskRead, kBulkCount}, {L"Disk Write Bytes/sec", What::DiskWrite, kBulkCount}}},
    {L"Network Interface",
     {{L"Bytes Received/sec", What::NetReceived, kBulkCount}, {L"Bytes Sent/sec", What::NetSent, kBulkCount}}},
    {L"GPU Engine", {{L"Utilization Percentage", What::GpuEngine, kTimer}}},
};

bool IsPercent(What what) { return what == What::Cpu || what == What::GpuEngine; }

bool SameName(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towupper(static_cast<wint_t>(x)) == std::towupper(static_cast<wint_t>(y));
         });
}

// Where one instance's figure comes from: a pin, or the host's running totals.
struct Source {
  std::wstring name;
  std::optional<double> pin;
  std::string ifname;              // network: the interface counted, empty for none
  std::vector<std::string> disks;  // disks: the whole disks counted
};

bool ObjectExists(const ObjectDef& object, const qx::machine::Description& desc) {
  return object.counters[0].what != What::GpuEngine || desc.perf.gpuEngines.has_value();
}

std::vector<Source> NetSources(bool received, const qx::machine::Description& desc) {
  std::vector<Source> out;
  for (const auto& i : qx::perf::NetInstances(desc)) {
    std::optional<double> pin;
    if (i.pin) pin = received ? i.pin->rx : i.pin->tx;
    out.push_back({i.name, pin, i.ifname, {}});
  }
  return out;
}

std::vector<Source> GpuEngineSources(const qx::machine::Description& desc) {
  std::vector<Source> out;
  const auto& engines = *desc.perf.gpuEngines;
  for (size_t i = 0; i < engines.size(); ++i)
    out.push_back(
        {L"pid_4_luid_0x00000000_0x0000D1B2_phys_0_eng_" + std::to_wstring(i) + L"_engtype_3D", engines[i], "", {}});
  return out;
}

// The instances a counter can name, each with its source.
std::vector<Source> SourcesOf(What what, const qx::machine::Description& desc) {
  switch (what) {
    case What::Cpu:
      return {{L"_Total", desc.perf.cpu, "", {}}};
    case What::DiskRead:
    case What::DiskWrite:
      return {{L"_Total", what == What::DiskRead ? desc.perf.diskRead : desc.perf.diskWrite, "",
               qx::perf::WholeDisks("/sys/block")}};
    case What::NetReceived:
    case What::NetSent:
      return NetSources(what == What::NetReceived, desc);
    case What::GpuEngine:
      return desc.perf.gpuEngines ? GpuEngineSources(desc) : std::vector<Source>{};
  }
  return {};
}

// One reading of a counter: a pinned figure, or a running total over its base (total processor
// time, or host seconds).
struct Sample {
  bool pinned = false;
  double value = 0, base = 0;
};

struct History {
  int collections = 0;
  Sample previous, current;
};

// One collection's view of the host: each file read once, and only when a counter needs it.
class HostReading {
 public:
  double Seconds() const { return seconds_; }
  const std::optional<CpuTimes>& Cpu() {
    if (!cpu_) cpu_ = qx::perf::ParseCpuTimes(qx::perf::ReadProcFile("/proc/stat"));
    return *cpu_;
  }
  const std::string& Diskstats() {
    if (!diskstats_) diskstats_ = qx::perf::ReadProcFile("/proc/diskstats");
    return *diskstats_;
  }
  const std::map<std::string, ByteCounts>& Net() {
    if (!net_) net_ = qx::perf::ParseNetBytes(qx::perf::ReadProcFile("/proc/net/dev"));
    return *net_;
  }

 private:
  double seconds_ = qx::perf::HostSeconds();
  std::optional<std::optional<CpuTimes>> cpu_;
  std::optional<std::string> diskstats_;
  std::optional<std::map<std::string, ByteCounts>> net_;
};

Sample Take(What what, const Source& source, HostReading& host) {
  if (source.pin) return {true, *source.pin, 0};
  switch (what) {
    case What::Cpu: {
      const auto& cpu = host.Cpu();
      return cpu ? Sample{false, static_cast<double>(cpu->idle), static_cast<double>(cpu->total)} : Sample{};
    }
    case What::DiskRead:
    case What::DiskWrite: {
      ByteCounts bytes = qx::perf::ParseDiskBytes(host.Diskstats(), source.disks);
      return {false, static_cast<double>(what == What::DiskRead ? bytes.first : bytes.second), host.Seconds()};
    }
    case What::NetReceived:
    case What::NetSent: {
      auto it = host.Net().find(source.ifname);
      uint64_t bytes = it == host.Net().end() ? 0 : what == What::NetReceived ? it->second.first : it->second.second;
      return {false, static_cast<double>(bytes), host.Seconds()};
    }
    case What::GpuEngine:
      break;
  }
  return {true, 0, 0};
}

class Counter : public qx::handles::Object {
 public:
  bool ClosableByCloseHandle() const override { return false; }
  What what = What::Cpu;
  DWORD type = 0;
  bool everyInstance = false;  // "*"
  Source source;               // the one instance otherwise
  std::mutex lock;
  std::vector<std::wstring> names;            // lock; the instances of the last collection, in order
  std::map<std::wstring, History> histories;  // lock; by instance name
};

class Query : public qx::handles::Object {
 public:
  bool ClosableByCloseHandle() const override { return false; }
  std::mutex lock;
  std::vector<PDH_HCOUNTER> counters;  // lock
};

void Collect(Counter& c, const qx::machine::Description& desc, HostReading& host) {
  std::lock_guard<std::mutex> lock(c.lock);
  std::vector<Source> sources = c.everyInstance ? SourcesOf(c.what, desc) : std::vector<Source>{c.source};
  std::map<std::wstring, History> kept;
  c.names.clear();
  for (const Source& s : sources) {
    History h = c.histories[s.name];
    h.previous = h.current;
    h.current = Take(c.what, s, host);
    ++h.collections;
    kept[s.name] = h;
    c.names.push_back(s.name);
  }
  c.histories = std::move(kept);
}

// The figure between the last two collections; a status for a counter without one.
PDH_STATUS Figure(What what, const History& h, double* value) {
  if (h.collections < 2 || h.previous.pinned != h.current.pinned) return PDH_CSTATUS_INVALID_DATA;
  const Sample &a = h.previous, &b = h.current;
  double v = b.value;
  if (!b.pinned && what == What::Cpu) {
    double total = b.base - a.base;
    v = total > 0 ? 100.0 * (1.0 - (b.value - a.value) / total) : 0;
  } else if (!b.pinned) {
    if (b.value < a.value) return PDH_CALC_NEGATIVE_VALUE;
    double seconds = b.base - a.base;
    v = seconds > 0 ? (b.value - a.value) / seconds : 0;
  }
  if (IsPercent(what)) v = std::clamp(v, 0.0, 100.0);
  *value = v;
  return ERROR_SUCCESS;
}

constexpr DWORD kValueFormats = PDH_FMT_LONG | PDH_FMT_DOUBLE | PDH_FMT_LARGE;

PDH_STATUS Formatted(What what, const History& h, DWORD format, PDH_FMT_COUNTERVALUE* out) {
  *out = PDH_FMT_COUNTERVALUE{};
  double v = 0;
  PDH_STATUS status = Figure(what, h, &v);
  out->CStatus = static_cast<DWORD>(status);
  if (status != ERROR_SUCCESS) return status;
  if (format & PDH_FMT_DOUBLE)
    out->doubleValue = v;
  else if (format & PDH_FMT_LARGE)
    out->largeValue = static_cast<LONGLONG>(v);
  else
    out->longValue = static_cast<LONG>(v);
  return ERROR_SUCCESS;
}

bool FormatOk(const char* call, DWORD format) {
  if (DWORD rest = format & ~kValueFormats) qx::Fixme(call, "format flags 0x%08x ignored", rest);
  return (format & kValueFormats) != 0;
}

struct CounterPath {
  std::wstring object, instance, counter;
};

// "\Object(Instance)\Counter" or "\Object\Counter"; a machine ("\\name\...") is refused.
PDH_STATUS ParsePath(const std::wstring& path, CounterPath* out) {
  if (path.rfind(L"\\\\", 0) == 0) return PDH_CSTATUS_NO_MACHINE;
  size_t last = path.rfind(L'\\');
  if (path.empty() || path[0] != L'\\' || last == 0 || last + 1 >= path.size()) return PDH_CSTATUS_BAD_COUNTERNAME;
  out->counter = path.substr(last + 1);
  std::wstring object = path.substr(1, last - 1);
  size_t open = object.find(L'(');
  if (!object.empty() && object.back() == L')' && open != std::wstring::npos) {
    out->instance = object.substr(open + 1, object.size() - open - 2);
    object.resize(open);
  } else if (open != std::wstring::npos || object.find(L')') != std::wstring::npos) {
    return PDH_CSTATUS_BAD_COUNTERNAME;
  }
  out->object = object;
  return object.empty() ? PDH_CSTATUS_BAD_COUNTERNAME : ERROR_SUCCESS;
}

const ObjectDef* FindObject(const std::wstring& name, const qx::machine::Description& desc) {
  for (const ObjectDef& o : kObjects)
    if (SameName(o.name, name) && ObjectExists(o, desc)) return &o;
  return nullptr;
}

PDH_STATUS MakeCounter(const std::wstring& path, std::shared_ptr<Counter>* out) {
  CounterPath p;
  if (PDH_STATUS e = ParsePath(path, &p)) return e;
  auto snap = qx::machine::Current();
  const ObjectDef* object = FindObject(p.object, *snap);
  if (!object) return PDH_CSTATUS_NO_OBJECT;
  auto def = std::find_if(object->counters.begin(), object->counters.end(),
                          [&](const CounterDef& c) { return SameName(c.name, p.counter); });
  if (def == object->counters.end()) return PDH_CSTATUS_NO_COUNTER;
  auto c = std::make_shared<Counter>();
  c->what = def->what;
  c->type = def->type;
  c->everyInstance = p.instance == L"*";
  if (!c->everyInstance) {
    std::vector<Source> sources = SourcesOf(def->what, *snap);
    auto s =
        std::find_if(sources.begin(), sources.end(), [&](const Source& x) { return SameName(x.name, p.instance); });
    if (s == sources.end()) return PDH_CSTATUS_NO_INSTANCE;
    c->source = *s;
  }
  *out = c;
  return ERROR_SUCCESS;
}

PDH_STATUS AddCounter(const char* call, PDH_HQUERY hQuery, LPCWSTR path, PDH_HCOUNTER* phCounter) {
  if (auto e = qx::faults::Hit(call)) return static_cast<PDH_STATUS>(*e);
  if (!path || !phCounter) return PDH_INVALID_ARGUMENT;
  auto query = qx::handles::Get<Query>(hQuery);
  if (!query) return PDH_INVALID_HANDLE;
  std::shared_ptr<Counter> counter;
  if (PDH_STATUS e = MakeCounter(path, &counter)) return e;
  std::lock_guard<std::mutex> lock(query->lock);
  *phCounter = qx::handles::Insert(counter);
  query->counters.push_back(*phCounter);
  return ERROR_SUCCESS;
}

// The names of a double-NUL list, in characters with its last NUL; an empty list is two NULs.
DWORD ListLength(const std::vector<std::wstring>& names) {
  size_t n = 1;
  for (const auto& name : names) n += name.size() + 1;
  return static_cast<DWORD>(std::max<size_t>(n, 2));
}

void WriteList(const std::vector<std::wstring>& names, WCHAR* out) {
  for (const auto& name : names) {
    std::copy(name.begin(), name.end(), out);
    out += name.size();
    *out++ = 0;
  }
  *out++ = 0;
  if (names.empty()) *out = 0;
}

}  // namespace

PDH_STATUS PdhOpenQueryW(LPCWSTR szDataSource, DWORD_PTR, PDH_HQUERY* phQuery) {
  if (auto e = qx::faults::Hit("PdhOpenQueryW")) return static_cast<PDH_STATUS>(*e);
  if (!phQuery) return PDH_INVALID_ARGUMENT;
  if (szDataSource && *szDataSource) {
    qx::Fixme("PdhOpenQueryW", "log files are not read");
    return PDH_INVALID_ARGUMENT;
  }
  *phQuery = qx::handles::Insert(std::make_shared<Query>());
  return ERROR_SUCCESS;
}

PDH_STATUS PdhAddEnglishCounterW(PDH_HQUERY hQuery, LPCWSTR szFullCounterPath, DWORD_PTR, PDH_HCOUNTER* phCounter) {
  return AddCounter("PdhAddEnglishCounterW", hQuery, szFullCounterPath, phCounter);
}

PDH_STATUS PdhAddCounterW(PDH_HQUERY hQuery, LPCWSTR szFullCounterPath, DWORD_PTR, PDH_HCOUNTER* phCounter) {
  return AddCounter("PdhAddCounterW", hQuery, szFullCounterPath, phCounter);
}

PDH_STATUS PdhCollectQueryData(PDH_HQUERY hQuery) {
  if (auto e = qx::faults::Hit("PdhCollectQueryData")) return static_cast<PDH_STATUS>(*e);
  auto query = qx::handles::Get<Query>(hQuery);
  if (!query) return PDH_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(query->lock);
  if (query->counters.empty()) return PDH_NO_DATA;
  auto snap = qx::machine::Current();
  HostReading host;
  for (PDH_HCOUNTER h : query->counters)
    if (auto counter = qx::handles::Get<Counter>(h)) Collect(*counter, *snap, host);
  return ERROR_SUCCESS;
}

PDH_STATUS PdhGetFormattedCounterValue(PDH_HCOUNTER hCounter, DWORD dwFormat, LPDWORD lpdwType,
                                       PPDH_FMT_COUNTERVALUE pValue) {
  if (auto e = qx::faults::Hit("PdhGetFormattedCounterValue")) return static_cast<PDH_STATUS>(*e);
  auto counter = qx::handles::Get<Counter>(hCounter);
  if (!counter) return PDH_INVALID_HANDLE;
  if (!pValue || counter->everyInstance || !FormatOk("PdhGetFormattedCounterValue", dwFormat))
    return PDH_INVALID_ARGUMENT;
  if (lpdwType) *lpdwType = counter->type;
  std::lock_guard<std::mutex> lock(counter->lock);
  return Formatted(counter->what, counter->histories[counter->source.name], dwFormat, pValue);
}

PDH_STATUS PdhGetFormattedCounterArrayW(PDH_HCOUNTER hCounter, DWORD dwFormat, LPDWORD lpdwBufferSize,
                                        LPDWORD lpdwItemCount, PPDH_FMT_COUNTERVALUE_ITEM_W ItemBuffer) {
  if (auto e = qx::faults::Hit("PdhGetFormattedCounterArrayW")) return static_cast<PDH_STATUS>(*e);
  auto counter = qx::handles::Get<Counter>(hCounter);
  if (!counter) return PDH_INVALID_HANDLE;
  if (!lpdwBufferSize || !lpdwItemCount || !FormatOk("PdhGetFormattedCounterArrayW", dwFormat))
    return PDH_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(counter->lock);
  const std::vector<std::wstring> names = counter->everyInstance ? counter->names : std::vector{counter->source.name};
  size_t needed = names.size() * sizeof(PDH_FMT_COUNTERVALUE_ITEM_W);
  for (const auto& name : names) needed += (name.size() + 1) * sizeof(WCHAR);
  const bool fits = ItemBuffer && *lpdwBufferSize >= needed;
  *lpdwBufferSize = static_cast<DWORD>(needed);
  *lpdwItemCount = static_cast<DWORD>(names.size());
  if (!fits) return needed ? PDH_MORE_DATA : ERROR_SUCCESS;
  auto* text = reinterpret_cast<WCHAR*>(ItemBuffer + names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    ItemBuffer[i].szName = text;
    text = std::copy(names[i].begin(), names[i].end(), text);
    *text++ = 0;
    Formatted(counter->what, counter->histories[names[i]], dwFormat, &ItemBuffer[i].FmtValue);
  }
  return ERROR_SUCCESS;
}

PDH_STATUS PdhEnumObjectItemsW(LPCWSTR szDataSource, LPCWSTR szMachineName, LPCWSTR szObjectName,
                               PZZWSTR mszCounterList, LPDWORD pcchCounterListLength, PZZWSTR mszInstanceList,
                               LPDWORD pcchInstanceListLength, DWORD, DWORD dwFlags) {
  if (auto e = qx::faults::Hit("PdhEnumObjectItemsW")) return static_cast<PDH_STATUS>(*e);
  if (!szObjectName || !pcchCounterListLength || !pcchInstanceListLength) return PDH_INVALID_ARGUMENT;
  if (szDataSource && *szDataSource) {
    qx::Fixme("PdhEnumObjectItemsW", "log files are not read");
    return PDH_INVALID_ARGUMENT;
  }
  if (szMachineName && *szMachineName) return PDH_CSTATUS_NO_MACHINE;
  if (dwFlags) qx::Fixme("PdhEnumObjectItemsW", "flags 0x%08x ignored", dwFlags);
  auto snap = qx::machine::Current();
  const ObjectDef* object = FindObject(szObjectName, *snap);
  if (!object) return PDH_CSTATUS_NO_OBJECT;
  std::vector<std::wstring> counters, instances;
  for (const CounterDef& c : object->counters) counters.push_back(c.name);
  for (const Source& s : SourcesOf(object->counters[0].what, *snap)) instances.push_back(s.name);
  const DWORD counterLength = ListLength(counters), instanceLength = ListLength(instances);
  const bool fits = mszCounterList && *pcchCounterListLength >= counterLength && mszInstanceList &&
                    *pcchInstanceListLength >= instanceLength;
  *pcchCounterListLength = counterLength;
  *pcchInstanceListLength = instanceLength;
  if (!fits) return PDH_MORE_DATA;
  WriteList(counters, mszCounterList);
  WriteList(instances, mszInstanceList);
  return ERROR_SUCCESS;
}

PDH_STATUS PdhCloseQuery(PDH_HQUERY hQuery) {
  if (auto e = qx::faults::Hit("PdhCloseQuery")) return static_cast<PDH_STATUS>(*e);
  auto query = qx::handles::Get<Query>(hQuery);
  if (!query) return PDH_INVALID_HANDLE;
  {
    std::lock_guard<std::mutex> lock(query->lock);
    for (PDH_HCOUNTER h : query->counters) qx::handles::Remove(h);
    query->counters.clear();
  }
  qx::handles::Remove(hQuery);
  return ERROR_SUCCESS;
}
