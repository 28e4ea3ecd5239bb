// Crash reports: faults in child processes (qxdev maker crash) and the observer in process.
#include "BLLDumpCatchUpload.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "BLLUserMgr.h"
#include "ServiceSettings.h"
#include "UrlCode.h"
#include "maker_fixture.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

class CrashReports : public qx::test::WithMakerServer {
 protected:
  void SetUp() override {
    std::remove((server_->data_dir() + "/crashes.jsonl").c_str());
    Install(machine_.Root());
  }
  qx::test::ToolResult Crash(const std::string& how) {
    return qx::test::RunTool("qxdev", {"maker", "crash", how}, {"QX_MACHINE=" + machine_.Root()});
  }
  std::vector<nlohmann::json> Reports() { return qx::test::JsonLines(server_->data_dir() + "/crashes.jsonl"); }
  std::vector<nlohmann::json> Boxes() { return qx::test::JsonLines(machine_.Path("out/messageboxes.jsonl")); }
  qx::test::TempMachine machine_;
};

TEST_F(CrashReports, AFaultIsReportedOnceAndTheProcessDiesOfIt) {
  struct Case {
    const char* how;
    int exit;
    const char* text;
    const char* code;
  } cases[] = {
      {"segv", 128 + SIGSEGV, "SIGSEGV at qxdev+0x", "ExceptionCode:0xc0000005"},
      {"fpe", 128 + SIGFPE, "SIGFPE at qxdev+0x", "ExceptionCode:0xc0000094"},
      {"throw", 128 + SIGABRT, "uncaught C++ exception", "ExceptionCode:0xe06d7363"},  // abort(): 3 to Windows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::remove((server_->data_dir() + "/crashes.jsonl").c_str());
    auto r = Crash(c.how);
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    std::string exception = reports[0]["exception"];
    EXPECT_EQ(exception.rfind(c.text, 0), 0u) << exception;
    EXPECT_NE(exception.find(c.code), std::string::npos) << exception;
    EXPECT_EQ(reports[0]["vform"], "119350001");
    EXPECT_EQ(reports[0]["mcode"].get<std::string>().size(), 35u);
    EXPECT_TRUE(reports[0].contains("uid"));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back()["caption"], "提示");
    EXPECT_EQ(Boxes().back()["text"].get<std::string>().find("report "), 0u);
  }
}

TEST_F(CrashReports, AnUnregisteredObserverPostsNothing) {
  auto r = Crash("unregistered");
  EXPECT_EQ(r.exitCode, 128 + SIGSEGV);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CrashReports, AServerThatIsDownGivesTheErrorBox) {
  WritePrivateProfileStringW(L"Service", L"crash_base", L"https://127.0.0.1:1/",
                             (std::wstring(L"C:\\ProgramData\\QXReNewSystem\\service.ini")).c_str());
  auto r = Crash("segv");
  EXPECT_EQ(r.exitCode, 128 + SIGSEGV);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back()["caption"], "错误");
}

TEST_F(CrashReports, TheModulesLoadFailuresEachShowTheirBox) {
  struct Case {
    const char* what;
    const char* modules;
    const char* text;
  } cases[] = {
      {"missing module", R"([{"name": "catchhelper.dll", "missing": true}])", "无法加载DLL,catchhelper.dll"},
      {"hidden export", R"([{"name": "catchhelper.dll", "hide": ["getBLLDumpCatchMgrExportInterface"]}])",
       "无法获取导出函数,getBLLDumpCatchMgrExportInterface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_.Set("modules", nlohmann::json::parse(c.modules));
    auto r = Crash("segv");
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back()["text"], c.text);
    EXPECT_EQ(Boxes().back()["caption"], "提示");
  }
}

TEST_F(CrashReports, TheObserverPostsOnceWithItsFieldsEncoded) {
  CBLLDumpCatchUpload observer;
  std::string form = observer.BuildForm(nullptr, "a&b=c");
  EXPECT_EQ(form.rfind("exception=a%26b%3Dc&mcode=", 0), 0u) << form;
  EXPECT_EQ(observer.OnExceptionCaught(nullptr, "first"), 1);
  EXPECT_EQ(observer.OnExceptionCaught(nullptr, "second"), 1);
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["exception"], "first");
  EXPECT_EQ(reports[0]["vform"], "");  // no user module started here
}

}  // namespace
