#include "TaskThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "debug_lines.h"
#include "qx/machine.h"
#include "qx/sync.h"
#include "thread_wait.h"

namespace {

using qx::test::Stopped;
using qx::test::Until;

// How many task bodies were inside at once, at the most.
class Overlap {
 public:
  void Enter() {
    const int now = ++inside_;
    for (int seen = most_; seen < now && !most_.compare_exchange_weak(seen, now);) {
    }
  }
  void Leave() { --inside_; }
  int Most() const { return most_; }

 private:
  std::atomic<int> inside_{0}, most_{0};
};

// A task whose body is given; it counts its runs and stop calls.
class Probe : public ITask {
 public:
  explicit Probe(std::function<void(Probe&)> body = nullptr) : body_(std::move(body)) {}
  bool Run() override {
    tid = GetCurrentThreadId();
    thread = qx::sync::CurrentThread();  // read by others after they saw runs or count move
    ++runs;
    if (body_) body_(*this);
    ended = true;
    return true;
  }
  bool Stop() override {
    ++stops;
    return true;
  }
  // Counts with Sleep(1) until stopped.
  static void CountUntilStopped(Probe& p) {
    while (p.stops == 0) {
      ++p.count;
      Sleep(1);
    }
  }

  std::atomic<int> runs{0}, stops{0}, count{0};
  std::atomic<bool> ended{false};
  std::atomic<DWORD> tid{0};
  std::shared_ptr<qx::sync::ThreadState> thread;

 private:
  std::function<void(Probe&)> body_;
};

std::shared_ptr<Probe> MakeProbe(std::function<void(Probe&)> body = nullptr) {
  return std::make_shared<Probe>(std::move(body));
}

TEST(QNVector, KeepsPositionsAndIndexInStep) {
  QNVector<std::wstring, int> v;
  v.Set(L"c", 1);
  v.Set(L"a", 2);
  v.Set(L"b", 3);
  v.Set(L"a", 20);  // replaced in place
  EXPECT_EQ(v.Size(), 3u);
  EXPECT_EQ(v.IndexOf(L"a"), 1u);
  EXPECT_EQ(v.GetAt(1), 20);
  EXPECT_EQ(v.Keys(), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  v.RemoveAt(0);
  EXPECT_EQ(v.IndexOf(L"a"), 0u);
  EXPECT_EQ(v.IndexOf(L"b"), 1u);
  EXPECT_EQ(v.IndexOf(L"c"), 4294967295u);
  v.RemoveAt(7);  // past the end: ignored
  v.Remove(L"zz");
  EXPECT_EQ(v.Size(), 2u);
  try {
    v.Get(L"c");
    ADD_FAILURE() << "no exception";
  } catch (const wchar_t* text) {
    EXPECT_STREQ(text, L"call QNVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key");
  }
  v.Remove(L"a");
  EXPECT_EQ(v.Get(L"b"), 3);
  v.Clear();
  EXPECT_EQ(v.Size(), 0u);
  EXPECT_TRUE(v.Keys().empty());
}

TEST(TaskThreadPool, ADuplicateKeyKeepsTheFirstTask) {
  CTaskThreadPool pool;
  auto first = MakeProbe(), second = MakeProbe();
  pool.AddTask(L"k", first, true);
  pool.AddTask(L"k", second, true);
  EXPECT_EQ(pool.GetTask(L"k"), first);
  EXPECT_EQ(pool.GetTaskCount(), 1u);
  EXPECT_EQ(pool.GetTaskState(L"k"), TASK_WAITING);
  EXPECT_EQ(pool.GetTaskState(L"never"), -1);
  EXPECT_EQ(pool.GetTaskAt(1), nullptr);
  EXPECT_THROW(pool.GetTask(L"never"), const wchar_t*);
  EXPECT_FALSE(pool.StartWorkers());
  Until([&] { return pool.GetTaskCount() == 0; });
  pool.CancelAll(true);
  EXPECT_EQ(first->runs, 1);
  EXPECT_EQ(second->runs, 0);
}

TEST(TaskThreadPool, LimitOneRunsTasksOneAfterTheOtherInOrder) {
  CTaskThreadPool pool;
  std::atomic<bool> release{false};
  Overlap overlap;
  std::vector<int> order;
  std::mutex orderLock;
  std::vector<std::shared_ptr<Probe>> tasks;
  for (int i = 0; i < 4; ++i) {
    tasks.push_back(MakeProbe([&, i](Probe&) {
      overlap.Enter();
      // Its own entry is listed while it runs; the one before left when its body returned.
      EXPECT_TRUE(pool.HasTask(L"k" + std::to_wstring(i)));
      if (i > 0) {
        EXPECT_FALSE(pool.HasTask(L"k" + std::to_wstring(i - 1)));
      }
      if (i == 0) Until([&] { return release.load(); });
      {
        std::lock_guard<std::mutex> lock(orderLock);
        order.push_back(i);
      }
      overlap.Leave();
    }));
  }
  pool.AddTask(L"k0", tasks[0]);
  Until([&] { return tasks[0]->runs == 1; });
  for (int i = 1; i < 4; ++i) pool.AddTask(L"k" + std::to_wstring(i), tasks[i]);
  EXPECT_EQ(pool.GetTaskState(L"k3"), TASK_WAITING);
  release = true;
  Until([&] { return pool.GetTaskCount() == 0; });
  pool.CancelAll(true);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(overlap.Most(), 1);
}

TEST(TaskThreadPool, CancelAllStopsEveryTaskJoinsTheWorkersAndSaysSo) {
  qx::test::DebugLines lines;
  CTaskThreadPool pool;
  // Running until it has been stopped three times: once per scan of CancelAll.
  auto running = MakeProbe([](Probe& p) {
    while (p.stops < 3) Sleep(1);
  });
  auto w1 = MakeProbe(), w2 = MakeProbe();
  pool.AddTask(L"r", running);
  Until([&] { return running->runs == 1; });
  pool.AddTask(L"w1", w1);
  pool.AddTask(L"w2", w2);
  EXPECT_TRUE(pool.CancelAll(true));
  EXPECT_EQ(pool.GetTaskCount(), 0u);
  EXPECT_EQ(running->stops, 3);
  EXPECT_EQ(running->runs, 1);
  for (auto& w : {w1, w2}) {
    EXPECT_EQ(w->runs, 0);
    EXPECT_EQ(w->stops, 1);
    EXPECT_TRUE(w->HasState(TASK_CANCELED));
    EXPECT_FALSE(w->HasState(TASK_WAITING));
  }
  std::string line = "线程取消： id " + std::to_string(running->tid.load()) + "\n";
  EXPECT_EQ(lines.Texts(), std::vector<std::string>{line});
  std::ifstream log(qx::machine::HostPath("out/debug.log"), std::ios::binary);
  std::stringstream all;
  all << log.rdbuf();
  EXPECT_NE(all.str().find(line), std::string::npos);
}

TEST(TaskThreadPool, CancelTaskOfAWaitingTaskRemovesItWithOneStop) {
  CTaskThreadPool pool;
  auto t = MakeProbe();
  pool.AddTask(L"k", t, true);
  EXPECT_TRUE(pool.CancelTask(L"k", 7));
  EXPECT_FALSE(pool.CancelTask(L"k"));
  EXPECT_FALSE(pool.HasTask(L"k"));
  EXPECT_EQ(t->stops, 0);  // the valued form calls StopEx
  EXPECT_EQ(t->GetState(), TASK_CANCELED);
}

TEST(TaskThreadPool, ThreadLimitIsAtLeastOne) {
  for (int limit : {0, -5}) {
    CTaskThreadPool pool;
    pool.SetMaxThreads(limit);
    Overlap overlap;
    std::vector<std::shared_ptr<Probe>> tasks;
    for (int i = 0; i < 3; ++i) {
      tasks.push_back(MakeProbe([&](Probe&) {
        overlap.Enter();
        for (int s = 0; s < 3; ++s) Sleep(1);
        overlap.Leave();
      }));
      pool.AddTask(L"k" + std::to_wstring(i), tasks.back(), true);
    }
    pool.StartWorkers();
    Until([&] { return pool.GetTaskCount() == 0; });
    pool.CancelAll(true);
    EXPECT_EQ(overlap.Most(), 1) << limit;
    for (auto& t : tasks) EXPECT_EQ(t->runs, 1);
  }
}

TEST(TaskThreadPool, WithoutAWindowTheNotificationContextIsOnlyKept) {
  auto context = std::make_shared<int>(5);
  {
    CTaskThreadPool pool;
    pool.SetNotifyContext(context);
    pool.SetNotifyWindow(nullptr);
    auto t = MakeProbe();
    pool.AddTask(L"k", t);
    Until([&] { return pool.GetTaskCount() == 0; });
    EXPECT_EQ(t->runs, 1);
  }
  EXPECT_EQ(context.use_count(), 1);  // every copy the workers took to notify is gone
}

TEST(TaskThreadPool, TheLastWorkersEndIsPostedToALiveWindowOnly) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QxPoolNotify";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, L"QxPoolNotify", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  auto context = std::make_shared<int>(5);
  CTaskThreadPool pool;
  pool.SetNotifyContext(context);
  pool.SetNotifyWindow(window);
  pool.AddTask(L"k", MakeProbe());
  MSG first{}, second{};
  ASSERT_TRUE(GetMessageW(&first, window, 0, 0));
  ASSERT_TRUE(GetMessageW(&second, window, 0, 0));
  EXPECT_EQ(first.message, static_cast<UINT>(WM_TASKPOOL_NONE_RUNNING));
  EXPECT_EQ(second.message, static_cast<UINT>(WM_TASKPOOL_NONE_ALIVE));
  for (const MSG& m : {first, second}) {
    EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(context.get()));
    EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(&pool));
  }
  DestroyWindow(window);
  pool.AddTask(L"k2", MakeProbe());
  Until([&] { return pool.GetTaskCount() == 0 && !pool.IsBusy(true); });
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(TaskThreadPool, ABurstRunsEveryTaskExactlyOnce) {
  CTaskThreadPool pool;
  pool.SetMaxThreads(4);
  Overlap overlap;
  std::vector<std::shared_ptr<Probe>> tasks;
  for (int i = 0; i < 100; ++i) {
    tasks.push_back(MakeProbe([&](Probe&) {
      overlap.Enter();
      overlap.Leave();
    }));
    pool.AddTask(L"k" + std::to_wstring(i), tasks.back());
  }
  Until([&] { return pool.GetTaskCount() == 0; });
  pool.CancelAll(true);
  for (auto& t : tasks) {
    EXPECT_EQ(t->runs, 1);
    EXPECT_EQ(t->stops, 0);
  }
  EXPECT_LE(overlap.Most(), 4);
}

TEST(TaskThreadPool, ARunningTaskStaysListedFromStartToEnd) {
  CTaskThreadPool pool;
  pool.SetMaxThreads(8);
  std::atomic<int> missing{0};
  std::vector<std::shared_ptr<Probe>> tasks;
  for (int i = 0; i < 400; ++i) {
    std::wstring key = L"k" + std::to_wstring(i);
    tasks.push_back(MakeProbe([&, key](Probe&) {
      missing += !pool.HasTask(key);
      std::this_thread::yield();
      missing += !pool.HasTask(key);
    }));
    pool.AddTask(key, tasks.back());
  }
  Until([&] { return pool.GetTaskCount() == 0; });
  pool.CancelAll(true);
  EXPECT_EQ(missing, 0);
  for (auto& t : tasks) EXPECT_EQ(t->runs, 1);
}

TEST(TaskThreadPool, ASuspendedTaskStandsStillAndNoLongerCountsAgainstTheLimit) {
  CTaskThreadPool pool;
  auto counting = MakeProbe(Probe::CountUntilStopped);
  pool.AddTask(L"c", counting);
  Until([&] { return counting->count > 0; });
  EXPECT_FALSE(pool.SuspendTask(L"none"));
  EXPECT_TRUE(pool.SuspendTask(L"c"));
  EXPECT_TRUE(counting->HasState(TASK_RUNNING | TASK_SUSPENDED));
  EXPECT_TRUE(Stopped(*counting->thread));
  int held = counting->count;
  EXPECT_EQ(pool.GetRunnableCount(), 0u);
  EXPECT_FALSE(pool.IsBusy(false));
  EXPECT_TRUE(pool.IsBusy(true));
  // The limit is 1, yet another task runs while the first is suspended.
  auto other = MakeProbe();
  pool.AddTask(L"o", other);
  Until([&] { return other->ended.load(); });
  // Its worker counts itself out after the task has ended.
  Until([&] { return !pool.IsBusy(false); });
  EXPECT_TRUE(Stopped(*counting->thread));
  EXPECT_EQ(counting->count, held);

  EXPECT_TRUE(pool.ResumeTask(L"c"));
  EXPECT_TRUE(counting->HasState(TASK_RESUMED));
  EXPECT_FALSE(counting->HasState(TASK_SUSPENDED));
  Until([&] { return counting->count > held; });

  // Cancelling a suspended task resumes it before it is stopped.
  EXPECT_TRUE(pool.SuspendTask(L"c"));
  EXPECT_TRUE(pool.CancelTask(L"c"));
  EXPECT_TRUE(counting->HasState(TASK_CANCELED));
  EXPECT_EQ(counting->stops, 1);
  Until([&] { return counting->ended.load(); });
  pool.CancelAll(true);
  EXPECT_EQ(pool.GetTaskCount(), 0u);
}

// Four pools, each cancelled (and joined) while tasks are still being added.
TEST(TaskThreadPool, StressCancelAllRacingAddTask) {
  std::vector<std::thread> threads;
  std::atomic<int> twice{0}, ranAfterCancel{0};
  for (int p = 0; p < 4; ++p) {
    threads.emplace_back([&] {
      CTaskThreadPool pool;
      pool.SetMaxThreads(3);
      std::vector<std::shared_ptr<Probe>> tasks;
      // Bodies end on their own too: a join may come before their stop.
      for (int i = 0; i < 200; ++i)
        tasks.push_back(MakeProbe([](Probe& t) {
          for (int step = 0; step < 3 && t.stops == 0; ++step) Sleep(1);
        }));
      std::thread adder([&] {
        for (int i = 0; i < 200; ++i) pool.AddTask(L"k" + std::to_wstring(i), tasks[i]);
      });
      for (int round = 0; round < 6; ++round) pool.CancelAll(round % 2 == 0);
      adder.join();
      pool.CancelAll(true);
      for (auto& t : tasks) {
        twice += t->runs > 1;
        // Cancelled while it waited: it never runs.
        ranAfterCancel += t->HasState(TASK_CANCELED) && !t->HasState(TASK_RUNNING) && t->runs > 0;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(ranAfterCancel, 0);
}

}  // namespace
