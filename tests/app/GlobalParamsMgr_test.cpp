#include "GlobalParamsMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "qx/testing.h"
#include "thread_wait.h"

namespace {

TEST(GlobalParamsMgr, OnlyAWholeAcceptedFlagIsKept) {
  struct Case {
    const char* what;
    const wchar_t* commandLine;
    const wchar_t* flag;
  } cases[] = {
      {"no command line", L"", L""},
      {"first start", L"/success", L"/success"},
      {"trailing blank", L"/success ", L""},
      {"capital letter", L"/Success", L""},
      {"further argument", L"/success x", L""},
      {"leading blank", L" /success", L""},
      {"failed1", L"/failed1", L"/failed1"},
      {"failed2", L"/failed2", L"/failed2"},
  };
  GlobalParamsMgr& params = GlobalParamsMgr::GetInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    params.SetStartFlag(L"");
    ParseStartFlag(c.commandLine);
    EXPECT_EQ(params.GetStartFlag(), c.flag);
  }
  params.SetStartFlag(L"");
}

TEST(GlobalParamsMgr, TheInstanceIsOneAndStartsCleared) {
  GlobalParamsMgr& params = GlobalParamsMgr::GetInstance();
  EXPECT_EQ(&params, &GlobalParamsMgr::GetInstance());
  EXPECT_FALSE(params.GetWinreEnabled());
  EXPECT_FALSE(params.IsPaused());
}

// The page's timer thread sees each change of the flag the UI thread makes, in both directions.
TEST(GlobalParamsMgr, ThePauseFlagCrossesThreads) {
  GlobalParamsMgr& params = GlobalParamsMgr::GetInstance();
  std::atomic<int> seen{0};
  std::thread timer([&] {
    for (int round = 0; round < 3; ++round) {
      qx::test::Until([&] { return params.IsPaused(); });
      seen.fetch_add(1);
      qx::test::Until([&] { return !params.IsPaused(); });
      seen.fetch_add(1);
    }
  });
  for (int round = 0; round < 3; ++round) {
    params.SetPaused(true);
    qx::test::Until([&] { return seen.load() == 2 * round + 1; });
    params.SetPaused(false);
    qx::test::Until([&] { return seen.load() == 2 * round + 2; });
  }
  timer.join();
  EXPECT_FALSE(params.IsPaused());
}

TEST(GlobalParamsMgr, TheProgramPathIsTheRunningFileOnTheMachine) {
  qx::test::TempMachine m;
  const std::wstring& path = GetAppExePath();
  EXPECT_EQ(&path, &GetAppExePath());
  ASSERT_GT(path.size(), 4u);
  EXPECT_EQ(path.substr(path.size() - 4), L".exe");
  EXPECT_EQ(path[1], L':');
}

}  // namespace
