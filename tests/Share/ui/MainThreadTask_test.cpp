// The UI-thread dispatcher. Its UI thread is set once per process, and the suite's cases share a
// process: each case leaves the dispatcher without a window for the next one.
#include "MainThreadTask.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "qx/clock.h"
#include "qx/testing.h"
#include "task_window.h"

namespace {

struct Ran {
  int owner;
  int label;
  bool onUi;
};

// Queues tasks that note (owner, label, thread) in the order they run.
class Recorder {
 public:
  Recorder() : ui_(GetCurrentThreadId()) { CMainThreadDispatcher::Instance(); }
  int Queue(CMgrMainThreadTask& owner, bool wait, int label = 0) {
    const int ownerId = owner.GetId();
    return owner.RunFunction(
        [this, ownerId, label](UINT, WPARAM, LPARAM) {
          ran.push_back(Ran{ownerId, label, GetCurrentThreadId() == ui_});
          return 0;
        },
        0, 0, 0, wait);
  }
  void PumpUntil(size_t count) {
    MSG m;
    while (ran.size() < count && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  }
  std::vector<Ran> ran;  // written on the thread that runs the tasks

 private:
  DWORD ui_;
};

bool operator==(const Ran& a, const Ran& b) { return a.owner == b.owner && a.label == b.label && a.onUi == b.onUi; }

// The dispatcher is the process's: a case's window (and what it left queued) must not reach the
// next case, which may wait for the dispatcher to have no window at all.
class MainThreadDispatcher : public ::testing::Test {
 protected:
  void TearDown() override {
    CMainThreadDispatcher& d = CMainThreadDispatcher::Instance();
    const HWND window = d.GetWindow();
    d.SetWindow(nullptr);
    if (window) DestroyWindow(window);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

TEST_F(MainThreadDispatcher, QueuedBeforeTheWindowRunAfterTheFlushInOwnerThenTaskOrder) {
  Recorder r;
  CMgrMainThreadTask a, b;
  std::thread([&] {
    r.Queue(b, false, 1);
    r.Queue(a, false, 2);
    r.Queue(b, false, 3);
  }).join();
  EXPECT_EQ(b.PendingCount(), 2u);
  HWND w = MakeTaskWindow();
  CMainThreadDispatcher::Instance().SetWindow(w);
  std::thread([&] { r.Queue(a, false, 4); }).join();  // posted at once
  SendMessageW(w, WM_INITDIALOG, 0, 0);
  r.PumpUntil(4);
  EXPECT_EQ(r.ran,
            (std::vector<Ran>{{a.GetId(), 4, true}, {a.GetId(), 2, true}, {b.GetId(), 1, true}, {b.GetId(), 3, true}}));
  EXPECT_EQ(a.PendingCount() + b.PendingCount(), 0u);
}

TEST_F(MainThreadDispatcher, AWaitedTaskOnTheUiThreadWithoutWindowRunsAtOnce) {
  Recorder r;
  CMgrMainThreadTask a;
  int id = r.Queue(a, true, 1);
  EXPECT_EQ(r.ran, (std::vector<Ran>{{a.GetId(), 1, true}}));
  EXPECT_FALSE(a.IsPending(id));
}

TEST_F(MainThreadDispatcher, AWaitedWorkerBlocksUntilAWindowExists) {
  qx::test::TempMachine machine(qx::machine::Json{{"clock", {{"mode", "manual"}}}});
  Recorder r;
  CMgrMainThreadTask a;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    r.Queue(a, true);
    returned = true;
  });
  for (int polls = 0; polls < 3; ++polls) {  // it keeps polling while there is no window
    while (qx::clock::Waiters() < 1) std::this_thread::yield();
    EXPECT_FALSE(returned);
    qx::clock::Advance(100);
  }
  CMainThreadDispatcher::Instance().SetWindow(MakeTaskWindow());
  while (!returned) {  // its next poll finds the window and sends; a look serves it
    if (qx::clock::Waiters() >= 1) qx::clock::Advance(100);
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    std::this_thread::yield();
  }
  worker.join();
  ASSERT_EQ(r.ran.size(), 1u);
  EXPECT_TRUE(r.ran[0].onUi);
}

TEST_F(MainThreadDispatcher, ADestroyedOwnerRunsItsPendingTasksInOrderAndLaterMessagesAreIgnored) {
  Recorder r;
  CMainThreadDispatcher::Instance().SetWindow(MakeTaskWindow());
  auto owner = std::make_unique<CMgrMainThreadTask>();
  const int ownerId = owner->GetId();
  r.Queue(*owner, false, 1);
  r.Queue(*owner, false, 2);
  owner.reset();
  EXPECT_EQ(r.ran, (std::vector<Ran>{{ownerId, 1, true}, {ownerId, 2, true}}));
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(r.ran.size(), 2u);
}

TEST_F(MainThreadDispatcher, ForeignOwnerOtherWindowAndFinishedTasksAreIgnored) {
  Recorder r;
  HWND w = MakeTaskWindow();
  CMainThreadDispatcher::Instance().SetWindow(w);
  CMgrMainThreadTask a;
  int id = r.Queue(a, false);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_MAIN_THREAD_TASK, WM_MAIN_THREAD_TASK, PM_REMOVE));
  auto& d = CMainThreadDispatcher::Instance();
  d.OnWindowMessage(w, WM_MAIN_THREAD_TASK, 999999, m.lParam);                   // no such owner
  d.OnWindowMessage(MakeTaskWindow(), WM_MAIN_THREAD_TASK, m.wParam, m.lParam);  // not the window
  d.OnWindowMessage(w, WM_APP, m.wParam, m.lParam);                              // not the message
  EXPECT_TRUE(r.ran.empty());
  EXPECT_TRUE(a.IsPending(id));
  DispatchMessageW(&m);
  EXPECT_EQ(r.ran.size(), 1u);
  DispatchMessageW(&m);  // its record is gone: not read again
  EXPECT_EQ(r.ran.size(), 1u);
}

TEST_F(MainThreadDispatcher, AnEmptyCallableAndAnEmptyTaskRunAsNothing) {
  CMainThreadDispatcher::Instance();
  CMgrMainThreadTask a;
  int id = a.RunFunction(nullptr, 0, 0, 0, true);
  EXPECT_GT(id, a.GetId());
  EXPECT_FALSE(a.IsPending(id));
  EXPECT_FALSE(a.IsPending(a.RunTask(nullptr, 0, 0, 0, true)));
  MainThreadTaskRecord record{};
  record.kind = 7;
  EXPECT_EQ(record.Invoke(), 0);
}

TEST_F(MainThreadDispatcher, ATaskObjectGetsTheMessageArguments) {
  struct Task : IMainThreadTask {
    int Execute(UINT message, WPARAM wParam, LPARAM lParam) override {
      seen = static_cast<int>(message + wParam + lParam);
      return seen;
    }
    int seen = 0;
  };
  CMainThreadDispatcher::Instance();
  CMgrMainThreadTask a;
  auto task = std::make_shared<Task>();
  a.RunTask(task, 1, 20, 300, true);
  EXPECT_EQ(task->seen, 321);
}

TEST_F(MainThreadDispatcher, ClearAllWithItsMessageInFlight) {
  Recorder r;
  CMainThreadDispatcher::Instance().SetWindow(MakeTaskWindow());
  CMgrMainThreadTask a;
  int id = r.Queue(a, false);
  a.TakePending(id);
  r.Queue(a, false);
  EXPECT_EQ(a.PendingCount(), 1u);
  EXPECT_TRUE(a.ClearAll());
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_TRUE(r.ran.empty());
}

TEST_F(MainThreadDispatcher, StressWorkersQueueWhileTheUiThreadDestroysOwners) {
  constexpr int kWorkers = 8, kTasks = 1000, kOwnersEach = 10;
  CMainThreadDispatcher::Instance().SetWindow(MakeTaskWindow());
  const DWORD ui = GetCurrentThreadId();
  std::vector<std::unique_ptr<CMgrMainThreadTask>> owners;
  for (int i = 0; i < kWorkers * kOwnersEach; ++i) owners.push_back(std::make_unique<CMgrMainThreadTask>());
  std::vector<std::atomic<int>> runs(kWorkers * kTasks);
  std::atomic<int> wrongThread{0};
  std::vector<std::thread> workers;
  for (int k = 0; k < kWorkers; ++k) {
    workers.emplace_back([&, k] {
      for (int t = 0; t < kTasks; ++t) {
        const int slot = k * kTasks + t;
        const int o = k * kOwnersEach + t / (kTasks / kOwnersEach);
        owners[static_cast<size_t>(o)]->RunFunction(
            [&, slot](UINT, WPARAM, LPARAM) {
              if (GetCurrentThreadId() != ui) ++wrongThread;
              ++runs[static_cast<size_t>(slot)];
              return 0;
            },
            0, 0, 0, t % 7 == 0);
        if ((t + 1) % (kTasks / kOwnersEach) == 0) PostThreadMessageW(ui, WM_APP, static_cast<WPARAM>(o), 0);
      }
    });
  }
  int destroyed = 0;
  MSG m;
  while (destroyed < kWorkers * kOwnersEach && GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (!m.hwnd && m.message == WM_APP) {
      owners[m.wParam].reset();  // with its messages still on their way
      ++destroyed;
    } else {
      DispatchMessageW(&m);
    }
  }
  for (auto& w : workers) w.join();
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  EXPECT_EQ(wrongThread.load(), 0);
}

}  // namespace
