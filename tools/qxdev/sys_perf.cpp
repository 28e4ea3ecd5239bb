// qxdev sys perf: the performance monitor's samples, one line per refresh.
#include <windows.h>

#include <pdh.h>

#include <cwchar>
#include <string>
#include <vector>

#include "BLLUserMgr.h"
#include "PerfMonitor.h"
#include "StringHelper.h"
#include "qx/clock.h"
#include "qxdev.h"

namespace {

// The instances "Network Interface" lists now.
size_t ListedInstances() {
  DWORD counters = 0, instances = 0;
  if (PdhEnumObjectItemsW(nullptr, nullptr, L"Network Interface", nullptr, &counters, nullptr, &instances,
                          PERF_DETAIL_WIZARD, 0) != PDH_MORE_DATA)
    return 0;
  std::vector<WCHAR> counterList(counters), instanceList(instances);
  if (PdhEnumObjectItemsW(nullptr, nullptr, L"Network Interface", counterList.data(), &counters, instanceList.data(),
                          &instances, PERF_DETAIL_WIZARD, 0) != ERROR_SUCCESS)
    return 0;
  size_t n = 0;
  for (size_t i = 0; i < instanceList.size() && instanceList[i]; i += wcslen(&instanceList[i]) + 1) ++n;
  return n;
}

std::wstring SnapshotLine(const PerfSnapshot& s) {
  return StrFormatW(
      L"cpu=%.1f mhz=%.0f mem_total=%llu mem_used=%llu mem_load=%.1f disk_r=%.0f disk_w=%.0f "
      L"net_rx=%.0f net_tx=%.0f gpu=%.1f temp=%.1f",
      s.cpuUsage, s.cpuClock * 1000, static_cast<unsigned long long>(s.memTotal),
      static_cast<unsigned long long>(s.memUsed), s.memLoad, s.diskRead, s.diskWrite, s.netReceive, s.netSend,
      s.gpuUsage, s.gpuTemperature);
}

// An interval on the process clock: a manual one is moved on, the others waited on.
void PassInterval(uint32_t ms) {
  if (qx::clock::CurrentMode() == qx::clock::Mode::Manual)
    qx::clock::Advance(ms);
  else
    Sleep(ms);
}

}  // namespace

namespace qxdev {

int SysPerf(const std::vector<std::string>& args) {
  uint64_t count = 1, interval = 1000;
  for (size_t i = 0; i < args.size(); i += 2) {
    const bool isCount = args[i] == "--count";
    if (i + 1 >= args.size() || (!isCount && args[i] != "--interval")) return Usage("sys");
    auto value = Number(isCount ? "the --count" : "the --interval", args[i + 1], isCount ? 100000 : 3600000, 1);
    if (!value) return kRefused;
    (isCount ? count : interval) = *value;
  }
  InitUserMgrFromSettings();
  CPerfMonitor monitor;
  const bool init = monitor.Init();
  Out(init ? L"init true" : L"init false");
  Out(StrFormatW(L"instances %zu chosen %zu", ListedInstances(), monitor.ChosenInstances().size()));
  for (uint64_t i = 0; i < count; ++i) {
    PassInterval(static_cast<uint32_t>(interval));
    Out(SnapshotLine(monitor.Refresh()));
  }
  return init ? 0 : 1;
}

}  // namespace qxdev
