// The splash pipe server against the real WvSetupLoading.exe of build/bin. Where start-up times
// things the machine's clock is manual and the test moves it once the splash has done its part.
#include "LoadingPipeServer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "qx/clock.h"
#include "qx/testing.h"
#include "qxdev_child.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;  // ("sent" or "got", text)

const qx::machine::Json kManualClock = {{"clock", {{"mode", "manual"}}}};

qx::machine::Json WithSplashRule(qx::machine::Json patch, const qx::machine::Json& rule) {
  qx::machine::Json r = rule;
  r["companion"] = "WvSetupLoading.exe";
  patch["faults"] = qx::machine::Json::array({r});
  return patch;
}

Records ReadRecords(const qx::test::TempMachine& m) {
  Records out;
  std::ifstream in(m.Path("out/splash.jsonl"));
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line);
    for (const char* key : {"sent", "got"})
      if (j.contains(key)) out.emplace_back(key, j[key].get<std::string>());
  }
  return out;
}

bool HasSent(const qx::test::TempMachine& m) {
  for (const auto& r : ReadRecords(m))
    if (r.first == "sent") return true;
  return false;
}

// Runs fn on a thread of its own; whenever it waits on the clock and ready() holds (or 60 real
// seconds went by), the clock moves 100 ms. Answers the milliseconds moved.
uint64_t Advancing(const std::function<void()>& fn, const std::function<bool()>& ready) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    fn();
    done = true;
  });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  uint64_t moved = 0;
  while (!done) {
    if (qx::clock::Waiters() < 1 || (!ready() && std::chrono::steady_clock::now() < giveUp)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    qx::clock::Advance(100);
    moved += 100;
  }
  worker.join();
  return moved;
}

DWORD ExitCodeOf(HANDLE process) {
  DWORD code = 0;
  EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  return code;
}

bool IsPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  bool ok = png_image_begin_read_from_file(&image, path.c_str()) && image.width > 0 && image.height > 0;
  png_image_free(&image);
  return ok;
}

TEST(LoadingPipeServer, ANormalStartGreetsShowsTheStepsAndEndsOnExit) {
  qx::test::TempMachine m(kManualClock);
  CLoadingPipeServer server;
  ASSERT_NE(server.GetPipe(), INVALID_HANDLE_VALUE);
  int result = -1;
  const uint64_t moved =
      Advancing([&] { result = StartLoadingSplash(server, L"loading_uires"); }, [&] { return HasSent(m); });
  ASSERT_EQ(result, kChildStarted);
  EXPECT_LE(moved, 200u);
  EXPECT_NE(server.GetJob(), nullptr);
  server.sendState("加载中...");
  for (int percent : {30, 60, 80, 100}) server.sendProgress(percent);
  Advancing([&] { server.sendExitAndWait(); }, [] { return false; });
  EXPECT_EQ(ExitCodeOf(server.GetSplashProcess()), 0u);
  EXPECT_EQ(server.GetJob(), nullptr);
  const Records expected = {{"sent", "hello"},      {"got", "state:加载中..."}, {"got", "progress:30"},
                            {"got", "progress:60"}, {"got", "progress:80"},     {"got", "progress:100"},
                            {"got", "exit:"}};
  EXPECT_EQ(ReadRecords(m), expected);
  EXPECT_TRUE(IsPng(m.Path("out/splash.png")));
}

TEST(LoadingPipeServer, PercentagesAreClampedAndAnEmptyStateIsThePrefixAlone) {
  qx::test::TempMachine m(kManualClock);
  CLoadingPipeServer server;
  int result = -1;
  Advancing([&] { result = StartLoadingSplash(server, L"loading_uires"); }, [&] { return HasSent(m); });
  ASSERT_EQ(result, kChildStarted);
  server.sendProgress(150);
  server.sendProgress(-5);
  server.sendProgress(7);
  server.sendState("");
  Advancing([&] { server.sendExitAndWait(); }, [] { return false; });
  const Records expected = {{"sent", "hello"},     {"got", "progress:100"}, {"got", "progress:0"},
                            {"got", "progress:7"}, {"got", "state:"},       {"got", "exit:"}};
  EXPECT_EQ(ReadRecords(m), expected);
}

// Anything but exactly the five bytes "hello" pending: the splash is ended at 5,000 ms, exit code 1.
TEST(LoadingPipeServer, AWrongGreetingOrSilenceEndsTheSplashAfterTheGreetingWait) {
  struct Case {
    const char* what;
    const char* greeting;
  };
  for (const Case& c : {Case{"a line end after hello", "hello\n"}, Case{"silence", ""}}) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine m(WithSplashRule(kManualClock, {{"greeting", c.greeting}}));
    CLoadingPipeServer server;
    int result = -1;
    const std::string greeting = c.greeting;
    const uint64_t moved = Advancing([&] { result = StartLoadingSplash(server, L"loading_uires"); },
                                     [&] { return greeting.empty() || HasSent(m); });
    EXPECT_EQ(result, kChildStarted);
    EXPECT_EQ(moved, CLoadingPipeServer::kGreetingWaitMs);
    EXPECT_EQ(ExitCodeOf(server.GetSplashProcess()), 1u);
    EXPECT_NE(server.GetJob(), nullptr);
  }
}

// Whether a splash of this machine still runs (a zombie does not).
bool SplashRuns(const qx::test::TempMachine& m) {
  const std::string mark = "QX_MACHINE=" + m.Root();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm"), stat(entry.path() / "stat"), envs(entry.path() / "environ");
    std::string name, fields, env;
    if (!std::getline(comm, name) || name.rfind("WvSetupLoading", 0) != 0 || !std::getline(stat, fields)) continue;
    const size_t paren = fields.rfind(')');
    if (paren == std::string::npos || paren + 2 >= fields.size() || fields[paren + 2] == 'Z') continue;
    std::getline(envs, env, '\0');
    for (; envs; std::getline(envs, env, '\0'))
      if (env == mark) return true;
  }
  return false;
}

// A wrong greeting, and then the splash leaves by itself: the clock moves only once it has gone.
TEST(LoadingPipeServer, ASplashThatEndsDuringTheGreetingWaitIsNotTerminated) {
  qx::test::TempMachine m(WithSplashRule(kManualClock, {{"greeting", "bye"}, {"exit_after_ms", 0}}));
  CLoadingPipeServer server;
  int result = -1;
  const uint64_t moved = Advancing([&] { result = StartLoadingSplash(server, L"loading_uires"); },
                                   [&] { return HasSent(m) && !SplashRuns(m); });
  EXPECT_EQ(result, kChildStarted);
  EXPECT_LT(moved, CLoadingPipeServer::kGreetingWaitMs);
  EXPECT_EQ(ExitCodeOf(server.GetSplashProcess()), 0u);
}

// Real clock: the parts are written 200 ms apart.
TEST(LoadingPipeServer, AGreetingInTwoPartsIsTakenOnceAllFiveBytesArePending) {
  qx::test::TempMachine m(WithSplashRule({}, {{"greeting_parts", 2}}));
  CLoadingPipeServer server;
  ASSERT_EQ(StartLoadingSplash(server, L"loading_uires"), kChildStarted);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(server.GetSplashProcess(), &code) && code != STILL_ACTIVE);
  server.sendExitAndWait();
  EXPECT_EQ(ExitCodeOf(server.GetSplashProcess()), 0u);
}

TEST(LoadingPipeServer, AMissingSplashReturnsAtOnceAndLaterCallsDoNothing) {
  const std::string empty = testing::TempDir() + "splash_empty_program_folder";
  std::filesystem::create_directories(empty);
  qx::machine::Json patch = kManualClock;
  patch["mounts"] = qx::machine::Json::array({{{"path", "C:\\Program Files\\QXReNewSystem\\bin"}, {"target", empty}}});
  qx::test::TempMachine m(patch);
  CLoadingPipeServer server;
  int result = 0;
  const uint64_t moved = Advancing(
      [&] {
        result = StartLoadingSplash(server, L"loading_uires");
        server.sendState("x");
        server.sendExitAndWait();
      },
      [] { return true; });
  EXPECT_EQ(result, kChildNotFound);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(server.GetSplashProcess(), nullptr);
  EXPECT_EQ(server.GetJob(), nullptr);
}

// Another process on the pipe first: its "hello" is not taken, it is sent away, and the splash
// that connects after it gets the messages.
TEST(LoadingPipeServer, AnImpostorOnThePipeIsDisconnectedAndTheSplashServed) {
  qx::test::TempMachine m(kManualClock);
  CLoadingPipeServer server;
  qx::test::QxdevChild impostor("qx-testchild", {"--connect-pipe", "\\\\.\\pipe\\QXReNewSystem"});
  for (int i = 0; i < 6000; ++i) {
    ULONG pid = 0;
    if (GetNamedPipeClientProcessId(server.GetPipe(), &pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int result = -1;
  Advancing([&] { result = StartLoadingSplash(server, L"loading_uires"); }, [&] { return HasSent(m); });
  ASSERT_EQ(result, kChildStarted);
  server.sendState("served");
  Advancing([&] { server.sendExitAndWait(); }, [] { return false; });
  EXPECT_EQ(ExitCodeOf(server.GetSplashProcess()), 0u);
  const Records expected = {{"sent", "hello"}, {"got", "state:served"}, {"got", "exit:"}};
  EXPECT_EQ(ReadRecords(m), expected);
  for (std::string line = impostor.Line(); !line.empty(); line = impostor.Line())
    EXPECT_EQ(line.find("served"), std::string::npos) << line;
}

// The name is held by another server: no pipe; the splash cannot greet us and is ended at 5,000 ms.
TEST(LoadingPipeServer, APipeNameAlreadyTakenLeavesTheInvalidHandle) {
  qx::test::TempMachine m(kManualClock);
  HANDLE other =
      CreateNamedPipeW(L"\\\\.\\pipe\\QXReNewSystem", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 1024, 1024, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  {
    CLoadingPipeServer server;
    EXPECT_EQ(server.GetPipe(), INVALID_HANDLE_VALUE);
    int result = -1;
    const uint64_t moved =
        Advancing([&] { result = StartLoadingSplash(server, L"loading_uires"); }, [&] { return HasSent(m); });
    EXPECT_EQ(result, kChildStarted);
    EXPECT_EQ(moved, CLoadingPipeServer::kGreetingWaitMs);
    EXPECT_EQ(ExitCodeOf(server.GetSplashProcess()), 1u);
  }
  CloseHandle(other);
}

// A splash that does not leave on "exit:" holds the caller at most 5,000 ms; a second exit then
// returns at once and changes nothing.
TEST(LoadingPipeServer, AHungSplashIsClosedAfterTheExitWaitAndASecondExitReturnsAtOnce) {
  qx::test::TempMachine m(WithSplashRule(kManualClock, {{"hang", true}}));
  CLoadingPipeServer server;
  int result = -1;
  Advancing([&] { result = StartLoadingSplash(server, L"loading_uires"); }, [&] { return HasSent(m); });
  ASSERT_EQ(result, kChildStarted);
  const uint64_t moved = Advancing([&] { server.sendExitAndWait(); }, [] { return true; });
  EXPECT_EQ(moved, CLoadingPipeServer::kExitWaitMs);
  EXPECT_EQ(ExitCodeOf(server.GetSplashProcess()), 1u);
  EXPECT_EQ(server.GetJob(), nullptr);
  const HANDLE process = server.GetSplashProcess();
  EXPECT_EQ(Advancing([&] { server.sendExitAndWait(); }, [] { return true; }), 0u);
  EXPECT_EQ(server.GetSplashProcess(), process);
  EXPECT_EQ(server.GetJob(), nullptr);
}

// The splash watches the program named by --pid: when it is killed, the splash ends by itself.
TEST(LoadingPipeServer, TheSplashEndsWhenTheMainProgramIsKilled) {
  qx::test::TempMachine m;
  CLoadingPipeServer server;  // the pipe stays open: only the program's end can end the splash
  qx::test::QxdevChild main("qx-testchild", {"--sleep-ms", "600000"});
  CChildProcess splash;
  ASSERT_EQ(splash.Create(L"WvSetupLoading.exe",
                          {L"--pipename", L"\\\\.\\pipe\\QXReNewSystem", L"--pid", std::to_wstring(main.Pid()),
                           L"--resoure_dir", L"loading_uires"},
                          true),
            kChildStarted);
  for (int i = 0; i < 6000 && !HasSent(m); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  main.Kill();
  DWORD code = 0;
  EXPECT_TRUE(splash.WaitFor(30000, code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
