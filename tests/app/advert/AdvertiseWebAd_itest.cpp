// The web advert panel over the maker's videoAd page and the advert module: clicks, actions on the
// panel's workers, the states and scripts that come back, the owner's button and the size text.
#include "AdvertiseWebAd.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "advert_fixture.h"
#include "manual_clock.h"
#include "qx/clock.h"
#include "qx/utf8.h"

namespace adverttest {
namespace {

// The last status text as the page received it (the page shows it as a styled line).
constexpr char kShownStatus[] = "document.getElementById('ad_status').getAttribute('data-status')";

// The panel with its workers in sight.
class Panel : public CBLLWkeWebAd {
 public:
  using CBLLWkeWebAd::CBLLWkeWebAd;
  std::vector<std::wstring> Keys() { return pool_.GetTaskKeys(); }
  bool Idle() { return pool_.GetTaskCount() == 0 && dispatcher_.PendingCount() == 0; }
};

class WebAd : public AdvertTest {
 protected:
  // The panel over "panel" with its state handler noted, the videoAd page loaded.
  void Open(const Json& patch = Json::object()) {
    Machine(patch);
    if (HasFatalFailure()) return;
    panel_ = std::make_unique<Panel>(View(L"panel"));
    panel_->SetStatusHandler([this](int state) { states_.push_back(state); });
    panel_->SetJsHandler([this](EventWkeNotify::NotifyNum code) { notifies_.push_back(code); });
  }
  void OpenLoaded(const Json& patch = Json::object()) {
    Open(patch);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Load(L"panel", qx::test::VideoAdUrl()));
  }
  void TearDown() override {
    panel_.reset();
    AdvertTest::TearDown();
  }
  // Pumps (stepping a manual clock) until every action has ended and its states are delivered.
  void AwaitActions() {
    ASSERT_TRUE(drv::WaitFor([this] { return panel_->Idle(); }, 60000));
  }
  std::vector<std::string> Statuses() {
    std::vector<std::string> out;
    for (const std::string& line : Console(L"panel"))
      if (line.rfind("adStatus ", 0) == 0) out.push_back(line.substr(9));
    return out;
  }

  std::unique_ptr<Panel> panel_;
  std::vector<int> states_, notifies_;
};

TEST_F(WebAd, AClickShowsWaitingTheModulesTextsAndTheOutcome) {
  struct Case {
    bool openResult;
    const char* outcome;
  } cases[] = {{true, "7;finish;打开成功"}, {false, "7;finish;打开失败"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    panel_.reset();
    Close();
    ASSERT_NO_FATAL_FAILURE(
        OpenLoaded({{"adv", {{"statuses", {"downloading;50", "downloading;100"}}, {"open_result", c.openResult}}}}));
    states_.clear();
    ASSERT_TRUE(qx::test::ClickPageElement(View(L"panel"), "#ad_item_7"));
    // The waiting text is shown at once, before the worker has run.
    ASSERT_FALSE(Statuses().empty());
    EXPECT_EQ(Statuses()[0], "7;waiting");
    AwaitActions();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"7;waiting", "7;downloading;50", "7;downloading;100", c.outcome}));
    EXPECT_EQ(states_, (std::vector<int>{0, 1, 1, 1, 2}));
    EXPECT_NE(std::find(notifies_.begin(), notifies_.end(), EventWkeNotify::NotifyLoadSucceeded), notifies_.end());
    auto calls = AdvCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_GE(calls[0]["mgr"].get<int>(), 1);  // a manager of its own, not the bar's
    EXPECT_EQ(calls[0]["flag"], true);
    EXPECT_EQ(calls[0]["args"][0], "账号帮助");
    EXPECT_EQ(calls[0]["args"][1], server_->url() + "/support/6203.html");
    EXPECT_EQ(calls[0]["args"][2], "videoAd");
    EXPECT_EQ(qx::test::PageJs(View(L"panel"), kShownStatus), c.outcome);
  }
}

TEST_F(WebAd, TheClickStatisticCarriesThePosition) {
  ASSERT_NO_FATAL_FAILURE(OpenLoaded());
  panel_->SetAdInfo(L"2");
  ASSERT_TRUE(qx::test::ClickPageElement(View(L"panel"), "#ad_item_1"));
  AwaitActions();
  CBLLUserMgr::Release();  // the sender posts what it holds
  auto lines = qx::test::JsonLines(server_->data_dir() + "/stats.jsonl");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines.back()["content"].dump(),
      R"({"button":"","ext_data":{"click_position":"2","event_type":"parameter"},"type":"click","window":"MainWnd"})");
}

TEST_F(WebAd, ThePageIsGivenTheSizeTextByteForByte) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(Load(L"panel", qx::test::VideoAdUrl()));
  EXPECT_EQ(qx::test::PageJs(View(L"panel"), "GetWkeInfo()"), R"({"width": 720, "height": 180, "index": 1 })");
  // The page's tiles fill the width it was given: four to a row.
  EXPECT_EQ(qx::test::PageJs(View(L"panel"), "document.getElementById('ad_panel').style.width"), "720px");
  panel_->SetSizeHandler([] { return std::wstring(LR"({"width": 360, "height": 120, "index": 2, "名": "值" })"); });
  EXPECT_EQ(qx::test::PageJs(View(L"panel"), "GetWkeInfo()"),
            R"({"width": 360, "height": 120, "index": 2, "名": "值" })");
  ASSERT_TRUE(Load(L"panel", qx::test::VideoAdUrl()));
  EXPECT_EQ(qx::test::PageJs(View(L"panel"), "document.getElementById('ad_panel').style.width"), "360px");
}

TEST_F(WebAd, TheOwnersButtonBeforeTheLoadOpensOnlyWebAddresses) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // A folder would be opened (and recorded) by the shell too: only the web address is.
  for (const char* link : {"file:///C:/Windows", "notepad.exe", "C:\\Windows", "", "https://example.test/a"})
    panel_->OnAdClick(qx::utf8::Decode(link));
  auto opens = ShellOpens();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0]["file"], "https://example.test/a");
  EXPECT_EQ(opens[0]["verb"], "open");
  EXPECT_TRUE(AdvCalls().empty());
  EXPECT_TRUE(panel_->Idle());
}

TEST_F(WebAd, TheOwnersButtonAfterTheLoadRunsTheLastStoredClick) {
  ASSERT_NO_FATAL_FAILURE(OpenLoaded());
  ASSERT_TRUE(qx::test::ClickPageElement(View(L"panel"), "#ad_btn"));  // SetBtnUrl(1, ...): stored only
  EXPECT_TRUE(Statuses().empty());
  panel_->OnAdClick(L"https://example.test/a");
  AwaitActions();
  qx::test::PageJs(View(L"panel"), "SetBtnUrl(3, 'x', 'y', 'z')");
  panel_->OnAdClick(L"https://example.test/a");
  AwaitActions();
  auto calls = AdvCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["args"], nlohmann::json::array({"使用教程", server_->url() + "/support/2817.html", "videoAd"}));
  EXPECT_EQ(calls[1]["args"], nlohmann::json::array({"x", "y", "z"}));
  EXPECT_EQ(Statuses().back(), "3;finish;打开成功");
  EXPECT_TRUE(ShellOpens().empty());
}

TEST_F(WebAd, TwoQuickClicksAreTwoActionsUnderConsecutiveKeys) {
  // The module takes a clock second before each text: both actions are still running.
  ASSERT_NO_FATAL_FAILURE(
      OpenLoaded({{"clock", {{"mode", "manual"}}}, {"adv", {{"statuses", {"downloading;100"}}, {"step_ms", 1000}}}}));
  ASSERT_TRUE(qx::test::ClickPageElement(View(L"panel"), "#ad_item_1"));
  ASSERT_TRUE(qx::test::ClickPageElement(View(L"panel"), "#ad_item_2"));
  std::vector<std::wstring> keys = panel_->Keys();
  ASSERT_EQ(keys.size(), 2u);
  std::sort(keys.begin(), keys.end(), [](const std::wstring& a, const std::wstring& b) {
    return std::stoi(a.substr(3)) < std::stoi(b.substr(3));
  });
  EXPECT_EQ(keys[0].substr(0, 3), L"adv");
  EXPECT_EQ(std::stoi(keys[1].substr(3)), std::stoi(keys[0].substr(3)) + 1);
  AwaitActions();
  EXPECT_EQ(AdvCalls().size(), 2u);
  EXPECT_EQ(std::count(states_.begin(), states_.end(), 2), 2);
}

TEST_F(WebAd, QuotesBackslashesAndLineBreaksReachThePageAsTheyAre) {
  const std::vector<std::string> texts = {"it's",     "back\\slash",      "two\nlines",
                                          "cr\rhere", "ls\u2028ps\u2029", "');alert(1);('"};
  ASSERT_NO_FATAL_FAILURE(OpenLoaded({{"adv", {{"statuses", texts}}}}));
  ASSERT_TRUE(qx::test::ClickPageElement(View(L"panel"), "#ad_item_4"));
  AwaitActions();
  std::vector<std::string> expected = {"4;waiting"};
  for (const std::string& text : texts) expected.push_back("4;" + text);
  expected.push_back("4;finish;打开成功");
  EXPECT_EQ(Statuses(), expected);
}

TEST_F(WebAd, APanelDestroyedWhileTheModuleWaitsWaitsForItAndRunsNothingAfter) {
  ASSERT_NO_FATAL_FAILURE(
      OpenLoaded({{"clock", {{"mode", "manual"}}}, {"adv", {{"statuses", {"a", "b"}}, {"step_ms", 1000}}}}));
  const size_t waiting = qx::clock::Waiters();
  ASSERT_TRUE(qx::test::ClickPageElement(View(L"panel"), "#ad_item_1"));
  while (qx::clock::Waiters() <= waiting) std::this_thread::yield();  // the module waits for its first text
  std::atomic<bool> destroying{false}, destroyed{false};
  std::thread clock([&] {
    while (!destroying) std::this_thread::yield();
    while (!destroyed) {
      if (qx::clock::Waiters() > waiting) qx::clock::Advance(1000);
      std::this_thread::yield();
    }
  });
  destroying = true;
  panel_.reset();
  destroyed = true;
  clock.join();
  const std::vector<int> statesThen = states_;
  const std::string statusThen = qx::test::PageJs(View(L"panel"), kShownStatus);
  drv::PumpUntilIdle();
  EXPECT_EQ(states_, statesThen);
  EXPECT_EQ(qx::test::PageJs(View(L"panel"), kShownStatus), statusThen);
  EXPECT_EQ(statusThen, "1;waiting");
  // The module ran to its end: the action's manager was released after it.
  EXPECT_EQ(AdvCalls().size(), 1u);
}

TEST_F(WebAd, WithoutTheModuleAClickEndsInFailureAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(OpenLoaded({{"modules", {{{"name", "adv.dll"}, {"missing", true}}}}}));
  ASSERT_TRUE(qx::test::ClickPageElement(View(L"panel"), "#ad_item_2"));
  AwaitActions();
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"2;waiting", "2;finish;打开失败"}));
  EXPECT_EQ(states_, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace adverttest
