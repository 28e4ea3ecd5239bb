// Handing a short callable to the task scheduler (AddTask starts its worker and waits until the
// worker has passed the start gate) against creating and joining a bare std::thread, and a
// keyed task on the worker pool.
//   build/bin/task_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "bench_main.h"
#include "TaskScheduler.h"
#include "TaskThreadPool.h"
#include "qx/testing.h"

namespace {

void BM_SchedulerAddTask(benchmark::State& state) {
  auto scheduler = MakeTaskScheduler();
  std::atomic<int> runs{0};
  int i = 0;
  for (auto _ : state)
    scheduler->AddTopTask("b" + std::to_string(++i), [&](std::shared_ptr<task_scheduler::Context>) { return ++runs; });
  scheduler->StopAll();
}
BENCHMARK(BM_SchedulerAddTask);

void BM_ThreadCreateJoin(benchmark::State& state) {
  std::atomic<int> runs{0};
  for (auto _ : state) {
    std::thread t([&] { ++runs; });
    t.join();
  }
}
BENCHMARK(BM_ThreadCreateJoin);

class Nothing : public ITask {
 public:
  bool Run() override { return true; }
  bool Stop() override { return true; }
};

void BM_PoolAddTask(benchmark::State& state) {
  CTaskThreadPool pool;
  pool.SetMaxThreads(4);
  int i = 0;
  for (auto _ : state) pool.AddTask(L"k" + std::to_wstring(++i), std::make_shared<Nothing>());
  pool.CancelAll(true);
}
BENCHMARK(BM_PoolAddTask);

}  // namespace

int main(int argc, char** argv) {
  if (!qx::bench::ReadFlags(
          &argc, argv,
          "A callable on the task scheduler against a bare std::thread, and a keyed task on the worker pool."))
    return 2;
  qx::test::TempMachine machine;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
