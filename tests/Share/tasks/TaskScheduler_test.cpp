#include "TaskScheduler.h"

#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qx/faults.h"
#include "thread_wait.h"

namespace {

using qx::test::Asleep;
using qx::test::Until;
using task_scheduler::Context;
using Ctx = std::shared_ptr<Context>;

std::set<pid_t> ThreadIds() {
  std::set<pid_t> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::stol(e->d_name)));
    closedir(d);
  }
  return ids;
}

size_t ThreadCount() { return ThreadIds().size(); }

// The thread count once workers that earlier tests' schedulers let go have all ended (and once
// ThreadSanitizer's own thread, made with the first thread, exists).
size_t SettledThreadCount() {
  std::thread([] {}).join();
  size_t now = ThreadCount();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    size_t later = ThreadCount();
    if (later == now) return now;
    now = later;
  }
}

// The call, made on another thread, blocks (its thread sleeps in the kernel) while the work it
// waits for is held, and returns only once that work is done.
void ExpectHeldUntilReleased(const std::function<void()>& call, std::atomic<bool>& release,
                             const std::atomic<bool>& workDone) {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> returned{false};
  bool doneAtReturn = false;
  std::thread caller([&] {
    tid = gettid();
    call();
    doneAtReturn = workDone;
    returned = true;
  });
  Until([&] { return returned || (tid != 0 && Asleep(tid)); });
  EXPECT_FALSE(returned) << "returned while the work was held";
  release = true;
  caller.join();
  EXPECT_TRUE(doneAtReturn);
}

TEST(TaskScheduler, WithoutTasksNoThreadStartsAndStopAllReturns) {
  size_t before = SettledThreadCount();
  auto scheduler = MakeTaskScheduler();
  EXPECT_EQ(ThreadCount(), before);
  scheduler->StopAll();
  scheduler->StopAll();
  scheduler.reset();  // StopAll once more
  EXPECT_EQ(ThreadCount(), before);
}

TEST(TaskScheduler, ErrorTextsFollowTheCode) {
  const std::pair<int, const char*> cases[] = {{0, "None Error"}, {1, "ID Exists"}, {2, "ID Not Exists"}};
  for (auto [code, text] : cases) {
    task_scheduler::Error e;
    e.code = code;
    EXPECT_STREQ(e.Message(), text);
  }
}

TEST(TaskScheduler, AFixedIdRunsOnceAtATimeAndIsReplacedWhenFinished) {
  auto scheduler = MakeTaskScheduler();
  std::atomic<bool> started{false}, release{false}, secondRan{false};
  Context* first = nullptr;
  Context* third = nullptr;
  ASSERT_EQ(scheduler
                ->AddTopTask("UPDATE_DEVICES",
                             [&](Ctx c) {
                               first = c.get();
                               started = true;
                               Until(release);
                               return 1;
                             })
                .code,
            0);
  Until(started);
  bool finished = true;
  EXPECT_EQ(scheduler->QueryTask("UPDATE_DEVICES", finished).code, 0);
  EXPECT_FALSE(finished);
  EXPECT_EQ(scheduler
                ->AddTopTask("UPDATE_DEVICES",
                             [&](Ctx) {
                               secondRan = true;
                               return 2;
                             })
                .code,
            1);
  release = true;
  EXPECT_EQ(scheduler->WaitTask("UPDATE_DEVICES").code, 0);
  EXPECT_EQ(scheduler->QueryTask("UPDATE_DEVICES", finished).code, 0);
  EXPECT_TRUE(finished);
  EXPECT_EQ(scheduler
                ->AddTopTask("UPDATE_DEVICES",
                             [&](Ctx c) {
                               third = c.get();
                               return 3;
                             })
                .code,
            0);
  EXPECT_EQ(scheduler->WaitTask("UPDATE_DEVICES").code, 0);
  EXPECT_FALSE(secondRan);
  EXPECT_NE(third, nullptr);
  EXPECT_NE(third, first);
}

TEST(TaskScheduler, UnknownIdsReadAsFinishedWithCode2) {
  auto scheduler = MakeTaskScheduler();
  bool finished = false;
  EXPECT_EQ(scheduler->QueryTask("nothing", finished).code, 2);
  EXPECT_TRUE(finished);
  EXPECT_EQ(scheduler->StopTask("nothing").code, 2);
  EXPECT_EQ(scheduler->WaitTask("nothing").code, 2);
}

TEST(TaskScheduler, StopTaskIsSeenByTheCallableWhichStillEndsItself) {
  auto scheduler = MakeTaskScheduler();
  std::atomic<bool> running{false}, sawStop{false}, mayReturn{false};
  scheduler->AddTopTask("t", [&](Ctx c) {
    running = true;
    while (c->GetState() != 1) Sleep(1);
    sawStop = true;
    Until(mayReturn);
    return 0;
  });
  Until(running);
  EXPECT_EQ(scheduler->StopTask("t").code, 0);
  Until(sawStop);
  bool finished = true;
  scheduler->QueryTask("t", finished);
  EXPECT_FALSE(finished);
  mayReturn = true;
  scheduler->WaitTask("t");
  scheduler->QueryTask("t", finished);
  EXPECT_TRUE(finished);
  EXPECT_EQ(scheduler->StopTask("t").code, 0);  // a finished task takes the stop without effect
}

TEST(TaskScheduler, AStoredExceptionIsRethrownOnce) {
  auto scheduler = MakeTaskScheduler();
  scheduler->AddTopTask("TASKID_UDISK_RENEW_DOWNLOAD", [](Ctx) -> int32_t { throw std::runtime_error("disk gone"); });
  try {
    scheduler->WaitTask("TASKID_UDISK_RENEW_DOWNLOAD");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk gone");
  }
  EXPECT_EQ(scheduler->WaitTask("TASKID_UDISK_RENEW_DOWNLOAD").code, 0);
  // The worker survived the exception: the next run under the same id goes through.
  std::atomic<bool> ran{false};
  EXPECT_EQ(scheduler->AddTopTask("TASKID_UDISK_RENEW_DOWNLOAD", [&](Ctx) { return ran = true, 0; }).code, 0);
  scheduler->WaitTask("TASKID_UDISK_RENEW_DOWNLOAD");
  EXPECT_TRUE(ran);
}

TEST(TaskScheduler, StopAllWaitsForACallableThatNeverReadsItsState) {
  auto scheduler = MakeTaskScheduler();
  std::atomic<bool> running{false}, release{false}, done{false};
  scheduler->AddTaskNewId([&](Ctx) {
    running = true;
    Until(release);
    done = true;
    return 0;
  });
  Until(running);
  ExpectHeldUntilReleased([&] { scheduler->StopAll(); }, release, done);
  EXPECT_TRUE(done);
}

TEST(TaskScheduler, TasksAddedAfterStopAllNeverRunAndTheirWaitsReturn) {
  auto scheduler = MakeTaskScheduler();
  scheduler->StopAll();
  std::atomic<bool> ran{false};
  EXPECT_EQ(scheduler->AddTopTask("late", [&](Ctx) { return ran = true, 0; }).code, 0);
  EXPECT_EQ(scheduler->WaitTask("late").code, 0);
  bool finished = true;
  EXPECT_EQ(scheduler->QueryTask("late", finished).code, 0);
  EXPECT_FALSE(finished);  // never ran: status stays queued
  scheduler.reset();
  EXPECT_FALSE(ran);
}

TEST(TaskScheduler, ASubTaskStartedWhileTheOwnerStopsAllLetsStopAllReturn) {
  auto scheduler = MakeTaskScheduler();
  std::atomic<bool> running{false};
  std::atomic<int> addCode{-1}, stopCode{-1}, waitCode{-1};
  std::atomic<bool> subRan{false};
  scheduler->AddTaskNewId([&](Ctx c) {
    running = true;
    while (c->GetState() != 1) Sleep(1);  // the owner is inside StopAll now
    std::string id = task_scheduler::NewTaskId();
    addCode = scheduler->AddTopTask(id, [&](Ctx) { return subRan = true, 0; }).code;
    stopCode = scheduler->StopTask(id).code;
    waitCode = scheduler->WaitTask(id).code;
    return 0;
  });
  Until(running);
  scheduler->StopAll();
  EXPECT_EQ(addCode, 0);
  EXPECT_EQ(stopCode, 0);
  EXPECT_EQ(waitCode, 0);
  EXPECT_FALSE(subRan);
}

TEST(TaskScheduler, AThousandTasksFromFourThreadsAllRun) {
  auto scheduler = MakeTaskScheduler();
  std::atomic<int> runs{0};
  std::vector<std::thread> adders;
  for (int t = 0; t < 4; ++t) {
    adders.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) {
        std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_EQ(scheduler->AddTopTask(id, [&](Ctx) { return ++runs; }).code, 0);
      }
      for (int i = 0; i < 250; ++i)
        EXPECT_EQ(scheduler->WaitTask("t" + std::to_string(t) + "-" + std::to_string(i)).code, 0);
    });
  }
  for (auto& a : adders) a.join();
  EXPECT_EQ(runs, 1000);
}

TEST(TaskScheduler, NewTaskIdIsALowerCaseUuidOrEmptyWhenNoneCanBeMade) {
  const std::regex form("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$");
  std::string a = task_scheduler::NewTaskId();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, task_scheduler::NewTaskId());
  const std::pair<const char*, int> faults[] = {{"UuidCreate", 1739}, {"UuidToStringA", 14}};
  for (auto [call, error] : faults) {
    qx::faults::Add({{"call", call}, {"error", error}});
    EXPECT_EQ(task_scheduler::NewTaskId(), "") << call;
    qx::faults::Clear();
  }
}

// By thread ids, not counts: the process may start threads of its own meanwhile.
TEST(TaskScheduler, StandingWorkersAreReadyWhenTheConstructorReturns) {
  std::set<pid_t> before = ThreadIds();
  std::atomic<pid_t> ranOnA{0}, ranOnB{0};
  {
    task_scheduler::Scheduler scheduler(2);
    std::set<pid_t> made;
    for (pid_t t : ThreadIds())
      if (!before.count(t)) made.insert(t);
    EXPECT_GE(made.size(), 2u);
    scheduler.AddTopTask("a", [&](Ctx) { return static_cast<int>(ranOnA = gettid()); });
    scheduler.AddTopTask("b", [&](Ctx) { return static_cast<int>(ranOnB = gettid()); });
    scheduler.WaitTask("a");
    scheduler.WaitTask("b");
    // The standing workers took both.
    EXPECT_TRUE(made.count(ranOnA));
    EXPECT_TRUE(made.count(ranOnB));
  }
  // A joined thread can stay listed for a moment while the kernel reaps it.
  auto gone = [&] {
    std::set<pid_t> after = ThreadIds();
    return !after.count(ranOnA) && !after.count(ranOnB);
  };
  for (int i = 0; i < 500 && !gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone());
}

TEST(TaskScheduler, TheGateClosesAtItsMaximumAndCloseEndsAWait) {
  task_scheduler::Semaphore gate;
  gate.Create(1, 0);
  gate.Release();
  EXPECT_TRUE(gate.IsOpen());
  gate.Release();  // past the maximum
  EXPECT_FALSE(gate.IsOpen());
  gate.WaitAll();  // closed: returns at once

  gate.Create(2, 0);
  gate.Release();  // one signal of two
  std::atomic<pid_t> tid{0};
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    tid = gettid();
    gate.WaitAll();
    waited = true;
  });
  Until([&] { return waited || (tid != 0 && Asleep(tid)); });
  EXPECT_FALSE(waited);
  gate.Close();
  waiter.join();
  EXPECT_TRUE(waited);
}

TEST(TaskScheduler, AGateThatCannotBeMadeThrowsTheWindowsError) {
  task_scheduler::Semaphore gate;
  try {
    gate.Create(0, 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to call Function: ::CreateSemaphoreW error: 87");
  }
  EXPECT_FALSE(gate.IsOpen());
}

TEST(TaskScheduler, WhenTheGateCannotBeMadeNothingIsQueuedOrStored) {
  auto scheduler = MakeTaskScheduler();
  std::atomic<int> runs{0};
  qx::faults::Add({{"call", "CreateSemaphoreW"}, {"error", 8}});
  try {
    scheduler->AddTopTask("FORMAT_DEVICE", [&](Ctx) { return ++runs; });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to call Function: ::CreateSemaphoreW error: 8");
  }
  qx::faults::Clear();
  bool finished = false;
  EXPECT_EQ(scheduler->QueryTask("FORMAT_DEVICE", finished).code, 2);
  EXPECT_EQ(scheduler->AddTopTask("FORMAT_DEVICE", [&](Ctx) { return ++runs; }).code, 0);
  scheduler->WaitTask("FORMAT_DEVICE");
  scheduler->StopAll();
  EXPECT_EQ(runs, 1);
}

TEST(TaskScheduler, FuturesOfATaskAreWaitedForWhenTheSchedulerGoes) {
  auto scheduler = MakeTaskScheduler();
  std::atomic<bool> release{false}, workDone{false};
  scheduler->AddTopTask("pe", [&](Ctx c) {
    c->AddFuture(std::async(std::launch::async, [&] {
                   Until(release);
                   workDone = true;
                   return 0;
                 }).share());
    return 0;
  });
  scheduler->WaitTask("pe");
  ExpectHeldUntilReleased([&] { scheduler.reset(); }, release, workDone);
  EXPECT_TRUE(workDone);
}

// Stopping, waiting and querying from three threads while the tasks run and end.
TEST(TaskScheduler, StressStopWaitAndQueryFromThreeThreads) {
  auto scheduler = MakeTaskScheduler();
  constexpr int kTasks = 500;
  std::atomic<int> runs{0};
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_EQ(scheduler
                  ->AddTopTask("s" + std::to_string(i),
                               [&, i](Ctx c) {
                                 ++runs;
                                 for (int step = 0; step < 3 && c->GetState() != 1; ++step)
                                   if (i % 2) Sleep(1);
                                 return i;
                               })
                  .code,
              0);
  }
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kTasks; i += 3) scheduler->StopTask("s" + std::to_string(i));
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(scheduler->WaitTask("s" + std::to_string(i)).code, 0);
  });
  threads.emplace_back([&] {
    bool finished = false;
    for (int i = kTasks - 1; i >= 0; --i) scheduler->QueryTask("s" + std::to_string(i), finished);
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs, kTasks);
  for (int i = 0; i < kTasks; ++i) {
    bool finished = false;
    scheduler->QueryTask("s" + std::to_string(i), finished);
    EXPECT_TRUE(finished);
  }
}

}  // namespace
