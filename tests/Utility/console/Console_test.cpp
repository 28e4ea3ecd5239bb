#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Console.h"
#include "console_log.h"
#include "qx/faults.h"
#include "qx/testing.h"

namespace {

using qx::test::ConsoleLines;
using qx::test::WaitForConsoleLines;
using qx::test::WaitUntil;

const std::string kTitle = "title: console_tests.exe\xE8\xB0\x83\xE8\xAF\x95\xE7\xAA\x97\xE5\x8F\xA3";  // 调试窗口

bool Alive(unsigned pid) { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0; }

// A machine whose program folder is C:\QX, where no viewer is: "qx-console" is then looked for in
// C:\Windows\System32, where a test may put a stand-in.
qx::machine::Json NoProgramMount() { return {{"mounts", qx::machine::Json::array()}, {"program_folder", "C:\\QX"}}; }

// A viewer that never reads its input, so only a kill ends it.
void InstallDeafViewer(const qx::test::TempMachine& machine) {
  std::filesystem::create_directories(machine.Path("drives/C/QX"));
  std::string path = machine.Path("drives/C/Windows/System32/qx-console");
  std::ofstream(path) << "#!/bin/sh\nexec sleep 600\n";
  chmod(path.c_str(), 0755);
}

TEST(Console, OffUntilStarted) {
  console::Console c;
  c.Printf(L"%d", 3);
  c.PrintfUtf8("%s", "x");
  c.PrintfA("%s", "x");
  c.WriteLine(std::string("x"));
  EXPECT_FALSE(c.HasEnded());
  EXPECT_EQ(c.GetProcessId(), 0u);
  EXPECT_FALSE(std::filesystem::exists(qx::machine::HostPath("out/console.log")));
}

TEST(Console, LinesReachTheViewerInTheAnsiCodePage) {
  console::Console c;
  ASSERT_EQ(c.Start(), 0u);
  EXPECT_NE(c.GetProcessId(), 0u);
  c.Printf(L"%d", 3);
  c.Printf(L"%s|%S", L"文件", "ab");
  c.PrintfUtf8("%s", "\xE6\x96\x87\xE4\xBB\xB6");  // 文件 in UTF-8
  c.PrintfA("%s", "\xCE\xC4\xBC\xFE");             // 文件 in code page 936
  c.WriteLine(std::string("no prefix"));
  c.SetPrefix(L"[日志]");
  c.WriteLine(std::wstring(L"宽"));
  c.Printf(L"100%% %s", L"&& del x");
  auto lines = WaitForConsoleLines(8);
  const std::vector<std::string> expected = {
      kTitle,
      "[log]3",
      "[log]\xE6\x96\x87\xE4\xBB\xB6|ab",
      "[log]\xE6\x96\x87\xE4\xBB\xB6",
      "[log]\xE6\x96\x87\xE4\xBB\xB6",
      "no prefix",
      "\xE5\xAE\xBD",
      "[\xE6\x97\xA5\xE5\xBF\x97]100% && del x",
  };
  EXPECT_EQ(lines, expected);
}

TEST(Console, LinesAfterTheViewerEndedAreDropped) {
  console::Console c;
  ASSERT_EQ(c.Start(), 0u);
  c.Printf(L"first");
  ASSERT_EQ(WaitForConsoleLines(2).size(), 2u);
  ASSERT_EQ(kill(static_cast<pid_t>(c.GetProcessId()), SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return c.HasEnded(); }));
  c.Printf(L"second");
  c.PrintfA("third");
  c.WriteLine(std::wstring(L"fourth"));
  EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{kTitle, "[log]first"}));
}

TEST(Console, DestructorWritesTheExitTextAndLeavesTheViewer) {
  unsigned pid;
  {
    console::Console c;
    ASSERT_EQ(c.Start(), 0u);
    c.Printf(L"line");
    pid = c.GetProcessId();
  }
  // Its input ended: the viewer shows the exit text and ends by itself.
  ASSERT_TRUE(qx::test::ProcessGone(pid));
  EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{kTitle, "[log]line",
                                                      "\xE4\xB8\xBB\xE8\xBF\x9B\xE7\xA8\x8B\xE5\xB7\xB2"
                                                      "\xE7\xBB\x93\xE6\x9D\x9F!"}));  // 主进程已结束!
}

TEST(Console, ExitTextCanBeChanged) {
  {
    console::Console c;
    c.SetExitText(L"bye");
    ASSERT_EQ(c.Start(), 0u);
  }
  EXPECT_EQ(WaitForConsoleLines(2), (std::vector<std::string>{kTitle, "bye"}));
}

TEST(Console, EndChildAtExit) {
  qx::test::TempMachine machine(NoProgramMount());
  InstallDeafViewer(machine);
  unsigned kept, ended;
  {
    console::Console c;
    ASSERT_EQ(c.Start(), 0u);
    kept = c.GetProcessId();
  }
  EXPECT_TRUE(Alive(kept));
  {
    console::Console c;
    c.SetEndChildAtExit(true);
    ASSERT_EQ(c.Start(), 0u);
    ended = c.GetProcessId();
  }
  EXPECT_TRUE(qx::test::ProcessGone(ended));
  EXPECT_TRUE(Alive(kept));
  kill(static_cast<pid_t>(kept), SIGKILL);
}

TEST(Console, SecondStartEndsTheFirstViewer) {
  qx::test::TempMachine machine(NoProgramMount());
  InstallDeafViewer(machine);
  console::Console c;
  c.SetEndChildAtExit(true);
  ASSERT_EQ(c.Start(), 0u);
  unsigned first = c.GetProcessId();
  ASSERT_EQ(c.Start(), 0u);
  EXPECT_NE(c.GetProcessId(), first);
  EXPECT_TRUE(qx::test::ProcessGone(first));
  EXPECT_TRUE(Alive(c.GetProcessId()));
}

TEST(Console, StartFailuresLeaveItOff) {
  {
    qx::test::TempMachine machine(NoProgramMount());
    std::filesystem::create_directories(machine.Path("drives/C/QX"));
    console::Console c;
    EXPECT_EQ(c.Start(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(c.GetProcessId(), 0u);
    EXPECT_FALSE(c.HasEnded());
    c.Printf(L"dropped");
  }
  console::Console c;
  qx::faults::Add({{"call", "CreatePipe"}, {"nth", 2}, {"error", ERROR_NOT_ENOUGH_MEMORY}});
  EXPECT_EQ(c.Start(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  qx::faults::Clear();
  c.Printf(L"dropped");
  EXPECT_FALSE(std::filesystem::exists(qx::machine::HostPath("out/console.log")));
}

}  // namespace
