// qxdev maker qqlogin against the maker's server on a machine with the product installed: the
// views as they change, a failed first load and the refresh link, the watchdog and a DPI change on
// the manual clock, an address that is no web address, and the command lines it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maker_server.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

using qx::test::MakerServer;
using qx::test::RunTool;
using qx::test::TempMachine;
using Lines = std::vector<std::string>;

// A page the server answers only after the watchdog has given up on it.
const char kWatchdogQuery[] = "?delay_ms=60000";

class QxdevQQLogin : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new MakerServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    qx::test::InstallProduct(machine_.Root(), server_);
    logStart_ = server_->log().size();
  }
  void TearDown() override { server_->put_data("faults.json", "[]"); }

  // qxdev maker qqlogin with these arguments: exit code and stdout's lines.
  std::pair<int, Lines> Run(const Lines& args) {
    Lines all = {"maker", "qqlogin"};
    all.insert(all.end(), args.begin(), args.end());
    auto r = RunTool("qxdev", all);
    return {r.exitCode, r.OutLines()};
  }
  static std::string Page() { return server_->url() + "/qqlogin"; }
  // How often the server was asked for the page in this case. Not the watchdog case's request: the
  // server answers it a minute later and only then logs it, on a loaded machine during a later case.
  static size_t PageRequests() {
    std::vector<nlohmann::json> log = server_->log();
    size_t n = 0;
    for (size_t i = logStart_; i < log.size(); ++i) {
      std::string t = log[i].value("target", "");
      n += t.substr(0, t.find('?')) == "/qqlogin" && t.find(kWatchdogQuery) == std::string::npos;
    }
    return n;
  }

  static inline MakerServer* server_ = nullptr;
  static inline size_t logStart_ = 0;
  TempMachine machine_;
};

TEST_F(QxdevQQLogin, ThePageLoadsAndTheCloseButtonEndsWithEight) {
  auto [code, lines] = Run({Page(), "--wait-load", "--click", "btn_close"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lines, (Lines{"view loading 154x154", "view page 460x560", "end 8"}));
}

TEST_F(QxdevQQLogin, AFailedFirstLoadShowsTheErrorViewAndTheRefreshLinkThePage) {
  server_->put_data("faults.json", R"([{"path": "/qqlogin", "status": 500, "times": 1}])");
  auto [code, lines] = Run({Page(), "--wait-load", "--click", "btn_flush", "--wait-load", "--click", "btn_close"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lines, (Lines{"view loading 154x154", "view error 160x160", "view loading 154x154", "view page 460x560",
                          "end 8"}));
  EXPECT_EQ(PageRequests(), 2u);
}

// On the manual clock only --advance moves the watchdog on: 31 s stop a page that never comes; a
// move to a 144 dpi monitor lays the error view out at 150 %, and the shot has its size.
TEST_F(QxdevQQLogin, OnTheManualClockTheWatchdogShowsTheErrorViewWhichADpiChangeScales) {
  machine_.Set("clock", qx::machine::Json{{"mode", "manual"}});
  const std::string png = machine_.Path("error.png");
  auto [code, lines] = Run({Page() + kWatchdogQuery, "--advance", "30990", "--advance", "20", "--dpi", "144", "--shot",
                            png, "--click", "btn_close"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lines, (Lines{"view loading 154x154", "view error 160x160", "view error 240x240",
                          "shot " + png + " 240x240", "end 8"}));
}

TEST_F(QxdevQQLogin, AnAddressThatIsNoWebAddressIsNeverRequested) {
  for (const std::string& url : {std::string("file:///C:/qqlogin.html"), std::string("qqlogin")}) {
    SCOPED_TRACE(url);
    auto [code, lines] = Run({url, "--wait-load", "--click", "btn_flush"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(lines, (Lines{"view error 160x160", "end 8"}));
  }
  EXPECT_EQ(PageRequests(), 0u);
}

TEST_F(QxdevQQLogin, AStepThatCannotBeDoneExitsOne) {
  auto [code, lines] = Run({"qqlogin", "--click", "btn_nothing"});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(lines, (Lines{"view error 160x160", "end 8"}));
}

TEST_F(QxdevQQLogin, RefusesBadArguments) {
  for (const Lines& args : {Lines{}, Lines{""}, Lines{Page(), "--dpi", "20"}, Lines{Page(), "--advance", "x"},
                            Lines{Page(), "--click"}, Lines{Page(), "--shot", ""}, Lines{Page(), "--wait"}}) {
    SCOPED_TRACE(args.empty() ? "none" : args.back());
    EXPECT_EQ(Run(args).first, 2);
  }
  EXPECT_EQ(PageRequests(), 0u);
}

}  // namespace
