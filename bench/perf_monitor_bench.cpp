// One refresh of the performance monitor on the live machine (processor, memory, disk and network
// counters collected and read, the processor's clock from the registry) against reading and
// parsing /proc/stat, /proc/diskstats and /proc/net/dev once with std::ifstream. Goal: a refresh
// costs at most three times the reading.
//   build/bin/perf_monitor_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "PerfMonitor.h"
#include "bench_main.h"
#include "qx/testing.h"

namespace {

void BM_PerfMonitorRefresh(benchmark::State& state) {
  CPerfMonitor monitor;
  if (!monitor.Init()) state.SkipWithError("the monitor did not initialise");
  for (auto _ : state) benchmark::DoNotOptimize(monitor.Refresh());
}
BENCHMARK(BM_PerfMonitorRefresh);

// The three totals the counters rest on, parsed as plainly as a program would.
double ReadProcTotals() {
  double sum = 0;
  {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    double value = 0;
    stat >> cpu;
    for (int i = 0; i < 8 && stat >> value; ++i) sum += value;
  }
  {
    std::ifstream disks("/proc/diskstats");
    for (std::string line; std::getline(disks, line);) {
      std::istringstream fields(line);
      std::string major, minor, name;
      double v[7] = {};
      fields >> major >> minor >> name >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6];
      sum += v[2] + v[6];
    }
  }
  std::ifstream netdev("/proc/net/dev");
  for (std::string line; std::getline(netdev, line);) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 1));
    double v[9] = {};
    for (double& x : v) fields >> x;
    sum += v[0] + v[8];
  }
  return sum;
}

void BM_ProcReadAndParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadProcTotals());
}
BENCHMARK(BM_ProcReadAndParse);

}  // namespace

int main(int argc, char** argv) {
  if (!qx::bench::ReadFlags(&argc, argv,
                            "A performance monitor refresh on the live machine against reading and parsing /proc/stat, "
                            "/proc/diskstats and /proc/net/dev once (goal: at most 3x)."))
    return 2;
  qx::test::TempMachine machine;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
