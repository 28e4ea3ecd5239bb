// A console reporter that keeps each benchmark's real time by name, for closing ratios.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qx::bench {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // a's time over b's, by full name, of the medians when the run repeats, else of the single
  // runs; -1 when either is missing.
  double Ratio(const std::string& a, const std::string& b) const {
    auto find = [this](const std::string& name) {
      auto it = seconds.find(name + "_median");
      return it != seconds.end() ? it : seconds.find(name);
    };
    auto x = find(a), y = find(b);
    return x == seconds.end() || y == seconds.end() ? -1.0 : x->second / y->second;
  }
  std::map<std::string, double> seconds;
};

}  // namespace qx::bench
