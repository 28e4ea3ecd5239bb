// The second engine's wrapper over its stand-in dlengine.dll, downloading from the maker's server.
#include "XLDllWrapper.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "host_files.h"
#include "maker_server.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/trust.h"
#include "thread_wait.h"

namespace {

using qx::machine::Json;
using qx::test::MakerServer;

constexpr size_t kSize = 2 * 1024 * 1024;
// Clock seconds pass fast, so the bounded waits do not hold the tests.
const Json kFastClock = {{"clock", {{"mode", "scaled"}, {"factor", 50}}}};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The calls recorded in out/vendor.jsonl, in order.
std::vector<std::string> Calls() {
  std::vector<std::string> calls;
  for (const auto& line : hostfs::JsonLines("out/vendor.jsonl")) calls.push_back(line.at("call"));
  return calls;
}

std::string Message(const std::function<void()>& make) {
  try {
    make();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

class XLDllWrapperTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    source_ = qx::test::RandomBytes(kSize, 25);
    server_->put_file("e.bin", source_);
  }
  static void TearDownTestSuite() { delete server_; }
  static std::wstring Url(const std::string& query = "") { return Wide(server_->url() + "/files/e.bin" + query); }
  static void Trust(const qx::test::TempMachine& machine) {
    std::string error;
    ASSERT_EQ(qx::trust::Add(machine.Root(), server_->ca_file(), &error), qx::trust::AddResult::kAdded) << error;
  }
  void TearDown() override { qx::faults::Clear(); }

  static MakerServer* server_;
  static std::string source_;
};

MakerServer* XLDllWrapperTest::server_ = nullptr;
std::string XLDllWrapperTest::source_;

TEST_F(XLDllWrapperTest, AnEngineThatCannotLoadOrStartLeavesNothingLoaded) {
  struct Case {
    const char* what;
    Json patch;
    Json rule;  // a call rule, or null
    const wchar_t* path;
    std::string message;
  };
  const Case cases[] = {
      {"missing module",
       {{"modules", {{{"name", "dlengine.dll"}, {"missing", true}}}}},
       nullptr,
       L"dlengine.dll",
       "Cannot LoadLibraryW with: dlengine.dll"},
      {"no such path", Json::object(), nullptr, L"C:\\nowhere\\dlengine.dll",
       "Cannot LoadLibraryW with: C:\\nowhere\\dlengine.dll"},
      {"XL_Init hidden",
       {{"modules", {{{"name", "dlengine.dll"}, {"hide", {"XL_Init"}}}}}},
       nullptr,
       L"dlengine.dll",
       "Cannot Init xldll."},
      {"XL_Init answers 0", Json::object(), {{"call", "XL_Init"}, {"error", 0}}, L"dlengine.dll", "Cannot Init xldll."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine(c.patch);
    if (!c.rule.is_null()) qx::faults::Add(c.rule);
    EXPECT_EQ(Message([&] { XLDllWrapper engine(c.path); }), c.message);
    EXPECT_EQ(GetModuleHandleW(L"dlengine.dll"), nullptr);
    qx::faults::Clear();
  }
}

TEST_F(XLDllWrapperTest, ATaskDownloadsTheFileOverTheMachinesRoots) {
  qx::test::TempMachine machine;
  Trust(machine);
  XLDllWrapper engine(L"dlengine.dll");
  EXPECT_EQ(engine.GetFileSizeWithUrl(Url()), static_cast<int64_t>(kSize));
  XLDllTask* task = engine.CreateTask(Url(), L"D:\\dl", L"e.bin");
  ASSERT_NE(task->handle(), nullptr);
  EXPECT_TRUE(task->IsState(0));
  ASSERT_TRUE(task->Start());
  ASSERT_TRUE(task->WaitStopState(0));
  EXPECT_TRUE(task->IsState(4));
  EXPECT_TRUE(hostfs::Get("drives/D/dl/e.bin") == source_);
  EXPECT_FALSE(hostfs::Exists("drives/D/dl/e.bin.xltd"));
}

TEST_F(XLDllWrapperTest, WithoutTheServersCaInTheMachinesRootsTheTaskFailsVerification) {
  qx::test::TempMachine machine;
  XLDllWrapper engine(L"dlengine.dll");
  EXPECT_EQ(engine.GetFileSizeWithUrl(Url()), 0);
  XLDllTask* task = engine.CreateTask(Url(), L"D:\\dl", L"e.bin");
  ASSERT_TRUE(task->Start());
  ASSERT_TRUE(task->WaitStopState(0));
  XLTaskInfo info{};
  ASSERT_TRUE(task->QueryInfo(&info));
  EXPECT_EQ(info.state, 2);
  EXPECT_EQ(info.value4, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_FALSE(hostfs::Exists("drives/D/dl/e.bin"));
}

TEST_F(XLDllWrapperTest, AStoppedTaskResumesFromItsTempFile) {
  qx::test::TempMachine machine;
  Trust(machine);
  XLDllWrapper engine(L"dlengine.dll");
  XLDllTask* slow = engine.CreateTask(Url("?slow=1000000"), L"D:\\dl", L"e.bin");
  ASSERT_TRUE(slow->Start());
  ASSERT_TRUE(slow->WaitState(3, 0));
  // The first buffer reaches the temp file after about a second at this pace.
  qx::test::Until([] { return !hostfs::Get("drives/D/dl/e.bin.xltd").empty(); });
  ASSERT_TRUE(slow->Stop());
  ASSERT_TRUE(slow->WaitStopState(0));
  EXPECT_TRUE(slow->IsState(1));
  ASSERT_TRUE(hostfs::Exists("drives/D/dl/e.bin.xltd"));
  const std::string kept = hostfs::Get("drives/D/dl/e.bin.xltd");
  EXPECT_TRUE(kept == source_.substr(0, kept.size()));

  XLDllTask* task = engine.CreateTask(Url(), L"D:\\dl", L"e.bin");
  ASSERT_TRUE(task->Start());
  ASSERT_TRUE(task->WaitStopState(0));
  EXPECT_TRUE(task->IsState(4));
  EXPECT_TRUE(hostfs::Get("drives/D/dl/e.bin") == source_);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(server_->await_log_target("/files/e.bin").value("range", ""), "bytes=" + std::to_string(kept.size()) + "-");
}

TEST_F(XLDllWrapperTest, ATempFileOfAnotherTotalIsStartedAgainFromZero) {
  qx::test::TempMachine machine;
  Trust(machine);
  hostfs::Put("drives/D/dl/e.bin.xltd", std::string(1000, 'x'));
  hostfs::Put("drives/D/dl/e.bin.xltd.cfg", std::to_string(kSize + 1));
  XLDllWrapper engine(L"dlengine.dll");
  XLDllTask* task = engine.CreateTask(Url("?r=other"), L"D:\\dl", L"e.bin");
  ASSERT_TRUE(task->Start());
  ASSERT_TRUE(task->WaitStopState(0));
  EXPECT_TRUE(task->IsState(4));
  EXPECT_TRUE(hostfs::Get("drives/D/dl/e.bin") == source_);
  EXPECT_FALSE(hostfs::Exists("drives/D/dl/e.bin.xltd.cfg"));
  // The ranged request found the other total; the whole file came in a second request.
  for (const char* range : {"bytes=1000-", ""}) {
    SCOPED_TRACE(range);
    EXPECT_FALSE(server_
                     ->await_log([range](const nlohmann::json& e) {
                       return e.value("target", "") == "/files/e.bin?r=other" && e.value("range", "") == range;
                     })
                     .is_null());
  }
}

TEST_F(XLDllWrapperTest, AWaitForAStateNeverReachedEndsAfterItsTimeOut) {
  qx::test::TempMachine machine(kFastClock);
  qx::faults::Add({{"call", "XL_StartTask"}, {"error", 1}});
  XLDllWrapper engine(L"dlengine.dll");
  XLDllTask* task = engine.CreateTask(Url(), L"D:\\dl", L"e.bin");
  EXPECT_TRUE(task->Start());
  const ULONGLONG before = GetTickCount64();
  EXPECT_FALSE(task->WaitState(3, 2000));
  EXPECT_GE(GetTickCount64() - before, 2000u);
  EXPECT_TRUE(task->IsState(0));
}

TEST_F(XLDllWrapperTest, TextsTooLongForTheirFieldsNeverReachTheEngine) {
  struct Case {
    const char* what;
    size_t url, folder, name;  // lengths in characters
    bool reaches;
  };
  const Case cases[] = {
      {"each text at its longest", 8263, 519, 263, true},
      {"URL one longer", 8264, 10, 5, false},
      {"folder one longer", 40, 520, 5, false},
      {"name one longer", 40, 10, 264, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    {
      XLDllWrapper engine(L"dlengine.dll");
      const std::wstring url = L"http://127.0.0.1/" + std::wstring(c.url - 17, L'u');
      const std::wstring folder = L"D:\\" + std::wstring(c.folder - 3, L'f');
      XLDllTask* task = engine.CreateTask(url, folder, std::wstring(c.name, L'n'));
      EXPECT_EQ(task->handle() != nullptr, c.reaches);
    }
    const auto calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "XL_CreateTask"), c.reaches ? 1 : 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "XL_DeleteTask"), c.reaches ? 1 : 0);
  }
}

TEST_F(XLDllWrapperTest, TeardownStopsWaitsAndDeletesEachTaskInTurnThenUnloads) {
  qx::test::TempMachine machine;
  Trust(machine);
  {
    XLDllWrapper engine(L"dlengine.dll");
    engine.SetUserAgent(L"qx-engine");
    engine.CreateTask(Url("?slow=1000000"), L"D:\\dl", L"one.bin")->Start();
    engine.CreateTask(Url("?slow=1000000"), L"D:\\dl", L"two.bin")->Start();
  }
  EXPECT_EQ(GetModuleHandleW(L"dlengine.dll"), nullptr);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"XL_Init", "XL_SetUserAgent", "XL_CreateTask", "XL_StartTask",
                                               "XL_CreateTask", "XL_StartTask", "XL_ForceStopTask", "XL_DeleteTask",
                                               "XL_ForceStopTask", "XL_DeleteTask", "XL_UnInit"}));
}

TEST_F(XLDllWrapperTest, AnEngineThatNeverStopsHoldsTheTeardownOnlyForItsBound) {
  qx::test::TempMachine machine(kFastClock);
  Trust(machine);
  qx::faults::Add({{"call", "XL_ForceStopTask"}, {"error", 1}});
  ULONGLONG before = 0;
  {
    XLDllWrapper engine(L"dlengine.dll");
    XLDllTask* task = engine.CreateTask(Url("?slow=100000"), L"D:\\dl", L"e.bin");
    ASSERT_TRUE(task->Start());
    ASSERT_TRUE(task->WaitState(3, 0));
    before = GetTickCount64();
  }
  EXPECT_GE(GetTickCount64() - before, 10000u);
  const auto calls = Calls();
  EXPECT_EQ(calls.back(), "XL_UnInit");
}

}  // namespace
