// qxdev sched: the task scheduler under load.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "TaskScheduler.h"
#include "qxdev.h"
#include "stress.h"

namespace {

const char kFamily[] = "sched";

// stress N: task i loops until stopped when i % 3 is 0, else takes three 1 ms steps; every
// third task is stopped, then every task waited for.
int Stress(int n) {
  auto scheduler = MakeTaskScheduler();
  std::vector<std::atomic<int>> runs(static_cast<size_t>(n));
  std::atomic<int> finished{0}, stopped{0};
  auto id = [](int i) { return "t" + std::to_string(i); };
  for (int i = 0; i < n; ++i) {
    task_scheduler::Error e = scheduler->AddTopTask(id(i), [&, i](std::shared_ptr<task_scheduler::Context> c) {
      ++runs[static_cast<size_t>(i)];
      if (i % 3 == 0) {
        while (c->GetState() != 1) Sleep(1);
        ++stopped;
        return 1;
      }
      for (int step = 0; step < 3; ++step) Sleep(1);
      ++finished;
      return 0;
    });
    if (e.code != 0) {
      qxdev::Err(L"AddTopTask " + qxdev::Wide(id(i)) + L": " + qxdev::Wide(e.Message()));
      return 1;
    }
  }
  for (int i = 0; i < n; i += 3) scheduler->StopTask(id(i));
  for (int i = 0; i < n; ++i) {
    task_scheduler::Error e = scheduler->WaitTask(id(i));
    if (e.code != 0) {
      qxdev::Err(L"WaitTask " + qxdev::Wide(id(i)) + L": " + qxdev::Wide(e.Message()));
      return 1;
    }
  }
  scheduler->StopAll();
  for (int i = 0; i < n; ++i) {
    if (runs[static_cast<size_t>(i)] != 1) {
      qxdev::Err(L"task " + qxdev::Wide(id(i)) + L" ran " + std::to_wstring(runs[static_cast<size_t>(i)]) + L" times");
      return 1;
    }
  }
  return qxdev::ReportStress(n, finished, stopped);
}

int Sched(const std::string& command, const std::vector<std::string>& args) {
  return qxdev::RunStressCommand(kFamily, Stress, command, args);
}

}  // namespace

QXDEV_FAMILY(kFamily, Sched, "stress N");
