// What the stress commands of qxdev sched and qxdev pool share: the command, its count argument
// and the report, where every third task of N is the stopped one.
#pragma once
#include <string>
#include <vector>

#include "qxdev.h"

namespace qxdev {

// A count of 1 to 999999.
inline bool ParseCount(const std::string& text, int* n) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *n = std::stoi(text);
  return *n > 0;
}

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

// The one command of both families: "stress N" runs stress(N); 2 with the usage otherwise.
inline int RunStressCommand(const char* family, int (*stress)(int), const std::string& command,
                            const std::vector<std::string>& args) {
  int n = 0;
  if (command == "stress" && args.size() == 1 && ParseCount(args[0], &n)) return stress(n);
  return Usage(family);
}

}  // namespace qxdev
