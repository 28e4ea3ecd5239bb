// qxdev maker adv against the maker's server: the panel's lines for a click, the bar's, and the
// bar's loader on a machine whose advert module is missing or lacks an entry point.
#include <gtest/gtest.h>

#include <filesystem>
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
using Json = qx::machine::Json;

// What qxdev printed but the web engine's notes on the page's style: they come when the page has
// loaded, which may fall between the module's statuses.
Lines Printed(const qx::test::ToolResult& r) {
  Lines lines = r.OutLines();
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("console css skipped"); });
  return lines;
}

class QxdevMakerAdv : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new MakerServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // The product against the server; the advert module's texts come at once.
  void Install(const Json& statuses) {
    qx::test::InstallProduct(machine_.Root(), server_);
    machine_.Set("adv", {{"statuses", statuses}, {"step_ms", 0}});
  }

  static inline MakerServer* server_ = nullptr;
  TempMachine machine_;
};

TEST_F(QxdevMakerAdv, APanelClickShowsWaitingTheStatusAndTheOutcome) {
  Install({"downloading;100"});
  auto r = RunTool("qxdev", {"maker", "adv", "panel", "--click", "7"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Printed(r),
            (Lines{"notify 1", "console adStatus 7;waiting", "state 0", "console adStatus 7;downloading;100", "state 1",
                   "console adStatus 7;finish;打开成功", "state 1", "state 2", "end"}));
  auto calls = qx::test::JsonLines(machine_.Path("out/adv.jsonl"));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["args"], nlohmann::json::array({"账号帮助", server_->url() + "/support/6203.html", "videoAd"}));
}

TEST_F(QxdevMakerAdv, ABarClickAsksTheOwnerThenShowsTheModulesTexts) {
  Install({"downloading;60", "downloading;100"});
  const std::string shot = machine_.Path("bar.png");
  auto r = RunTool("qxdev", {"maker", "adv", "bar", "--click", "2", "--shot", shot});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Printed(r), (Lines{"notify 1", "user ", "console adStatus downloading;60",
                               "console adStatus downloading;100", "shot " + shot + " 720x40", "end"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(shot));
  auto opens = qx::test::JsonLines(machine_.Path("out/shellexecute.jsonl"));
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0]["file"], server_->url() + "/support/4521.html");
}

TEST_F(QxdevMakerAdv, AModuleThatIsNotWholeEndsTheProgramWithItsBoxAndExitCodeZero) {
  struct Case {
    Json module;
    const char* text;
  } cases[] = {
      {{{"name", "adv.dll"}, {"missing", true}}, "error:can't load adv,please reinstall"},
      {{{"name", "adv.dll"}, {"hide", {"getBLLAdvertiseMgrDLL"}}}, "error:can't get adv function,,please reinstall"},
      {{{"name", "adv.dll"}, {"hide", {"releaseBLLAdvertiseMgrDLL2"}}},
       "error:can't get adv function,,please reinstall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module.dump());
    TempMachine machine(Json{{"modules", Json::array({c.module})}});
    auto r = RunTool("qxdev", {"maker", "adv", "bar", "--click", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("end"), std::string::npos) << r.out;
    auto boxes = qx::test::JsonLines(machine.Path("out/messageboxes.jsonl"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["caption"], "提示");
    EXPECT_EQ(boxes[0]["text"], c.text);
  }
}

}  // namespace
