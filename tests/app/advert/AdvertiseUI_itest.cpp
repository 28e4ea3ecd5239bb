// The bottom bar's advert bridge over the maker's newClientAd page: clicks to the shared manager,
// its status texts back as WM_COPYDATA records run in the bar's page; and the bar and a panel
// sharing the page function names, each reaching its own object.
#include "AdvertiseUI.h"

#include "AdvertiseWebAd.h"
#include "advert_fixture.h"

namespace adverttest {
namespace {

class AdvertUI : public AdvertTest {
 protected:
  void Open(const Json& patch = Json::object()) {
    Machine(patch);
    if (HasFatalFailure()) return;
    bridge_ = std::make_unique<CBLLAdvertiseUI>();
    bridge_->SetWebView(View(L"bar"));
    bridge_->SetHostWnd(host_->m_hWnd);
    bridge_->SetAdvertiseUI(host_.get());
    EXPECT_TRUE(bridge_->BindPageFunctions());
    ASSERT_TRUE(Load(L"bar", qx::test::NewClientAdUrl()));
  }
  void TearDown() override {
    bridge_.reset();
    AdvertTest::TearDown();
  }
  std::vector<std::string> Statuses(const wchar_t* view) {
    std::vector<std::string> out;
    for (const std::string& line : Console(view))
      if (line.rfind("adStatus ", 0) == 0) out.push_back(line.substr(9));
    return out;
  }

  std::unique_ptr<CBLLAdvertiseUI> bridge_;
};

TEST_F(AdvertUI, AClickOpensTheLinkAndTheModulesTextsReachThePage) {
  const std::vector<std::string> texts = {"downloading;100", "it's \\ 'quoted'", "two\nlines"};
  ASSERT_NO_FATAL_FAILURE(Open({{"adv", {{"statuses", texts}}}}));
  ASSERT_TRUE(qx::test::ClickPageElement(View(L"bar"), "#ad_item_3"));
  // The module downloads behind the click: its texts, then the link opened.
  ASSERT_TRUE(drv::WaitFor([&] { return Statuses(L"bar").size() == texts.size() && ShellOpens().size() == 1; }, 60000));
  EXPECT_EQ(host_->userIds.size(), 1u);
  auto calls = AdvCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["mgr"], 0);  // the shared manager
  EXPECT_EQ(calls[0]["user"], "u-1");
  EXPECT_EQ(calls[0]["args"],
            nlohmann::json::array({server_->url() + "/support/5159.html", "启动键查询", "newClientAd"}));
  EXPECT_EQ(Statuses(L"bar"), texts);
  EXPECT_EQ(qx::test::PageJs(View(L"bar"), "document.getElementById('ad_status').getAttribute('data-status')"),
            "two\nlines");
  auto opens = ShellOpens();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0]["file"], server_->url() + "/support/5159.html");
}

TEST_F(AdvertUI, AnEmptyFirstTextOpensNothingButTheOwnerIsStillAsked) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(qx::test::PageJs(View(L"bar"), "String(adClick('', 'title', 'source'))"), "undefined");
  EXPECT_EQ(host_->userIds.size(), 1u);
  EXPECT_TRUE(AdvCalls().empty());
  EXPECT_TRUE(Statuses(L"bar").empty());
}

TEST_F(AdvertUI, TheBarAndAPanelEachReachTheirOwnObjectAndOtherViewsNone) {
  ASSERT_NO_FATAL_FAILURE(Open({{"adv", {{"statuses", {"downloading;100"}}}}}));
  CBLLWkeWebAd panel(View(L"panel"));
  std::vector<int> states;
  panel.SetStatusHandler([&states](int state) { states.push_back(state); });
  ASSERT_TRUE(Load(L"panel", qx::test::VideoAdUrl()));
  ASSERT_TRUE(Load(L"other", Utf82UnicodeStr(server_->url()) + L"/support/3611.html"));
  ASSERT_TRUE(qx::test::ClickPageElement(View(L"bar"), "#ad_item_1"));
  ASSERT_TRUE(qx::test::ClickPageElement(View(L"panel"), "#ad_item_2"));
  ASSERT_TRUE(drv::WaitFor([&] { return !states.empty() && states.back() == 2 && !Statuses(L"bar").empty(); }, 60000));
  // A view nobody registered for: the name is bound, the call does nothing.
  EXPECT_EQ(qx::test::PageJs(View(L"other"), "typeof adClick + ' ' + String(adClick(5, 'a', 'b', 'c'))"),
            "function undefined");
  EXPECT_EQ(qx::test::PageJs(View(L"other"), "String(GetWkeInfo())"), "undefined");
  auto calls = AdvCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["mgr"], 0);
  EXPECT_EQ(calls[0]["args"][2], "newClientAd");
  EXPECT_GE(calls[1]["mgr"].get<int>(), 1);
  EXPECT_EQ(calls[1]["args"][2], "videoAd");
  EXPECT_EQ(Statuses(L"bar"), (std::vector<std::string>{"downloading;100"}));
  EXPECT_EQ(Statuses(L"panel"), (std::vector<std::string>{"2;waiting", "2;downloading;100", "2;finish;打开成功"}));
  EXPECT_EQ(host_->userIds.size(), 1u);
  // Once the bar's bridge is gone its view has no adClick of its own; the panel still has its.
  bridge_.reset();
  EXPECT_EQ(qx::test::PageJs(View(L"bar"), "String(adClick('x', 'y', 'z'))"), "undefined");
  EXPECT_EQ(AdvCalls().size(), 2u);
  EXPECT_EQ(qx::test::PageJs(View(L"panel"), "GetWkeInfo()"), R"({"width": 720, "height": 180, "index": 1 })");
}

}  // namespace
}  // namespace adverttest
