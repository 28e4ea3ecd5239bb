// qxdev pool: the worker task pool under load.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "TaskThreadPool.h"
#include "qxdev.h"
#include "stress.h"

namespace {

const char kFamily[] = "pool";

class StressTask : public ITask {
 public:
  explicit StressTask(std::atomic<int>& finished) : finished_(finished) {}
  bool Run() override {
    ++runs;
    Sleep(1);
    ++finished_;
    return true;
  }
  bool Stop() override {
    ++stops;
    return true;
  }
  std::atomic<int> runs{0}, stops{0};

 private:
  std::atomic<int>& finished_;
};

// stress N: N tasks held back, every third cancelled while waiting, then four workers run the
// rest; the pool is cancelled and joined once its list is empty.
int Stress(int n) {
  std::atomic<int> finished{0};
  std::vector<std::shared_ptr<StressTask>> tasks;
  CTaskThreadPool pool;
  pool.SetMaxThreads(4);
  for (int i = 0; i < n; ++i) {
    tasks.push_back(std::make_shared<StressTask>(finished));
    pool.AddTask(L"k" + std::to_wstring(i), tasks.back(), true);
  }
  for (int i = 0; i < n; i += 3) pool.CancelTask(L"k" + std::to_wstring(i));
  pool.StartWorkers();
  while (pool.GetTaskCount() != 0) Sleep(1);
  pool.CancelAll(true);
  int stopped = 0;
  for (int i = 0; i < n; ++i) {
    const StressTask& t = *tasks[static_cast<size_t>(i)];
    std::wstring key = L"k" + std::to_wstring(i);
    bool cancelled = i % 3 == 0;
    if (cancelled && t.runs != 0) {
      qxdev::Err(L"cancelled task " + key + L" ran");
      return 1;
    }
    if (!cancelled && (t.runs != 1 || t.stops != 0)) {
      qxdev::Err(L"task " + key + L" ran " + std::to_wstring(t.runs) + L" times, stopped " + std::to_wstring(t.stops) +
                 L" times");
      return 1;
    }
    stopped += t.runs == 0 && t.stops == 1;
  }
  return qxdev::ReportStress(n, finished, stopped);
}

int Pool(const std::string& command, const std::vector<std::string>& args) {
  return qxdev::RunStressCommand(kFamily, Stress, command, args);
}

}  // namespace

QXDEV_FAMILY(kFamily, Pool, "stress N");
