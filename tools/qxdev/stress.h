// What the stress commands of qxdev sched and qxdev pool share: the command, its count argument
// and the report, where every third task of N is the stopped one.
#pragma once
#include <string>
#include <vector>

#include "qxdev.h"

namespace qxdev {

// Prints "added=N finished=F stopped=S"; 1 with a message when the counts are not those of N
// tasks of which every third (i % 3 == 0) was stopped.
inline int ReportStress(int n, int finished, int stopped) {
  Out(L"added=" + std::to_wstring(n) + L" finished=" + std::to_wstring(finished) + L" stopped=" +
      std::to_wstring(stopped));
  const int expectStopped = (n + 2) / 3;
  if (stopped == expectStopped && finished == n - expectStopped) return 0;
  Err(L"counts are off: expected finished=" + std::to_wstring(n - expectStopped) + L" stopped=" +
      std::to_wstring(expectStopped));
  return 1;
}

// The one command of both families: "stress N" runs stress(N) for a count of 1 to 999999; 2 with
// the usage or the refusal otherwise.
inline int RunStressCommand(const char* family, int (*stress)(int), const std::string& command,
                            const std::vector<std::string>& args) {
  if (command != "stress" || args.size() != 1) return Usage(family);
  auto n = Number("the task count", args[0], 999999, 1);
  return n ? stress(static_cast<int>(*n)) : kRefused;
}

}  // namespace qxdev
