// The bottom bar over the user module, the advert module and the maker's advert page: the version
// and update button, the links, the button skins, the advert strip with its clicks and status
// scripts, the overseas bar; and both bars' look at 100 % and 150 %.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "AdvertiseCopyData.h"
#include "bars_support.h"
#include "qx/clock.h"
#include "uikit/SWkeWebkit.h"

namespace barstest {
namespace {

// While the test thread is inside a call that should come back at once: after a generous real
// time, moves the manual clock on whenever someone waits on it, so that a call held on the clock
// ends and the test fails instead of hanging.
class HeldCallBreaker {
 public:
  HeldCallBreaker() : thread_([this] { Run(); }) {}
  ~HeldCallBreaker() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(lock_);
    if (wake_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) return;
    while (!done_) {
      lock.unlock();
      if (qx::clock::Waiters() > 0) qx::clock::Advance(1000);
      std::this_thread::yield();
      lock.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;  // lock_
  std::thread thread_;
};

class BottomBar : public BarsTest {
 protected:
  SPartBottom* OpenBottom() {
    Open();
    return AddBottom();
  }
  SWindow* Widget(const wchar_t* name) { return Part(L"part_bottom")->FindChildByName(name); }
  // The three buttons' skin names.
  std::string Skins() {
    std::wstring names;
    for (const wchar_t* name : {L"btn_web", L"btn_customer", L"btn_update"})
      names += (names.empty() ? L"" : L" ") + std::wstring(Widget(name)->GetSkinName());
    return Unicode2Utf8Str(names);
  }
  SWkeWebkit* Strip() { return Part(L"part_bottom")->FindChildByName2<SWkeWebkit>(L"ui_ad"); }
  void FireStrip(int code) {
    EventWkeNotify e(Strip());
    e.notify = static_cast<EventWkeNotify::NotifyNum>(code);
    Strip()->FireEvent(e);
  }
};

TEST_F(BottomBar, TheUpdateButtonShowsExactlyWhenTheCheckWouldOfferANewerVersion) {
  struct Case {
    const char* latest;
    bool shown;
  } cases[] = {{"351", true}, {"350", false}, {"349", false}, {"", false}, {"36", false}, {"3.5.1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latest);
    Config({{"LatestVersion", c.latest}});
    ASSERT_NO_FATAL_FAILURE(StartUsers());
    OpenBottom();
    EXPECT_EQ(Widget(L"btn_update")->IsVisible(FALSE) != FALSE, c.shown);
    EXPECT_EQ(std::wstring(Widget(L"version")->GetWindowText()), L"版本号：v3.5.0");
    if (c.shown) {
      // The button asks the host for the caption's update check.
      EXPECT_TRUE(drv::Click(L"btn_update"));
      drv::PumpUntilIdle();
      EXPECT_EQ(host_->commands, std::vector<int>{4});
    }
  }
}

TEST_F(BottomBar, SkinsGivenBeforeOrAfterTheBarIsBuiltReachTheButtonsAndAnEmptyNameKeepsTheOld) {
  ASSERT_NO_FATAL_FAILURE(StartUsers());
  Open();
  auto bottom = std::make_unique<SPartBottom>(host_.get(), Part(L"part_bottom"));
  bottom->SetButtonSkins(L"skin_icon_website", L"skin_icon_kefu", L"skin_icon_download");
  AddBottom(std::move(bottom));
  EXPECT_EQ(Skins(), "skin_icon_website skin_icon_kefu skin_icon_download");
  bottom_->SetButtonSkins(L"gs_os_btn_web", L"", L"gs_os_btn_update");
  EXPECT_EQ(Skins(), "gs_os_btn_web skin_icon_kefu gs_os_btn_update");
}

TEST_F(BottomBar, TheLinksOpenOnlyWebAddressesElseTheBuiltInPages) {
  const std::string site = server_->url() + "/site/";
  struct Case {
    const char* what;
    const char* productSite;
    std::string opened;
  } cases[] = {
      {"the server's product site", "https://product.example/qx", "https://product.example/qx"},
      {"a file link: the built-in page", "file:///etc/passwd", site + "sysrenew"},
      {"none: the built-in page", "", site + "sysrenew"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config({{"ProductSite", c.productSite}});
    ASSERT_NO_FATAL_FAILURE(StartUsers());
    OpenBottom();
    size_t opensFrom = Lines("shellexecute.jsonl").size(), callsFrom = Lines("usermodule.jsonl").size();
    EXPECT_TRUE(drv::Click(L"btn_web"));
    EXPECT_TRUE(drv::Click(L"btn_customer"));
    drv::PumpUntilIdle();
    EXPECT_EQ(ShellOpens(opensFrom), std::vector<std::string>{c.opened});
    EXPECT_EQ(Calls("usermodule.jsonl", "OpenCustomerService", callsFrom),
              std::vector<std::string>{R"(["栖云重装助手","pc_button",0,")" + server_->url() + R"(/"])"});
  }
  EXPECT_FALSE(SPartBottom::OpenUrl(nullptr, L"ftp://x/", L""));
}

TEST_F(BottomBar, TheAdvertStripShowsOnceLoadedAndItsClicksAndScriptsGoThroughTheBridge) {
  ASSERT_NO_FATAL_FAILURE(StartUsers());
  OpenBottom();
  SWkeWebkit* strip = Strip();
  ASSERT_EQ(bottom_->GetAdvertView(), strip);
  ASSERT_TRUE(qx::test::PumpDriverUntil([&] { return strip->IsVisible(FALSE); }, 60000));
  // A click hands the module the signed-in user first.
  size_t advFrom = Lines("adv.jsonl").size();
  ASSERT_TRUE(qx::test::ClickPageElement(strip, "#ad_item_3"));
  std::vector<Json> calls = Lines("adv.jsonl", advFrom);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["user"], "10086");
  EXPECT_EQ(calls[0]["args"][2], "newClientAd");
  // Scripts: a record being sent runs; one of another size does not.
  const std::wstring script = L"document.title = 'status'";
  CopyDataMsg msg;
  msg.code = kCopyDataAdvertScript;
  msg.text_ptr = script.c_str();
  std::string wrongSize(100, '\0');
  COPYDATASTRUCT odd{0, static_cast<DWORD>(wrongSize.size()), wrongSize.data()};
  SendMessageW(host_->m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&odd));
  EXPECT_NE(qx::test::PageJs(strip, "document.title"), "status");
  SendCopyDataMsg(msg, host_->m_hWnd, 0);
  EXPECT_EQ(qx::test::PageJs(strip, "document.title"), "status");
  // Notifications: 2 hides, 1 shows, the others change nothing.
  struct Step {
    int code;
    bool visible;
  } steps[] = {{2, false}, {5, false}, {1, true}, {7, true}, {3, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    FireStrip(s.code);
    EXPECT_EQ(strip->IsVisible(FALSE) != FALSE, s.visible);
  }
}

// A slow download behind a click in the strip: the click comes back at once, the window answers
// input while the module's texts come in, and the strip shows each of them in turn, its bar at 20
// and 60 %. The shots go to $QX_BARS_SHOTS when it is set.
TEST_F(BottomBar, DuringASlowAdvertDownloadTheWindowAnswersAndTheStripShowsEachState) {
  machine_.Set("adv",
               {{"statuses", {"waiting", "downloading;20", "downloading;60", "downloading;100"}}, {"step_ms", 1500}});
  ASSERT_NO_FATAL_FAILURE(StartUsers());
  OpenBottom();
  SWkeWebkit* strip = Strip();
  ASSERT_TRUE(qx::test::PumpDriverUntil([&] { return strip->IsVisible(FALSE); }, 60000));
  auto status = [strip] {
    return qx::test::PageJs(strip, "document.getElementById('ad_status').getAttribute('data-status') || ''");
  };
  auto line = [strip] { return qx::test::PageJs(strip, "document.getElementById('ad_status').textContent"); };
  // The progress bar's width in CSS pixels, -1 without a bar.
  auto fill = [strip] {
    return std::stod(qx::test::PageJs(strip,
                                      "(function(){var f=document.querySelector('#ad_status .st_fill');"
                                      "return f?f.getBoundingClientRect().width:-1;})()"));
  };
  const size_t others = qx::clock::Waiters();
  {
    HeldCallBreaker breaker;
    ASSERT_TRUE(qx::test::ClickPageElement(strip, "#ad_item_3"));
  }
  ASSERT_EQ(status(), "") << "the click came back only after the download";
  ASSERT_EQ(Lines("adv.jsonl").size(), 1u);
  struct Step {
    const char* status;
    const char* line;
    double fill;  // the bar's width on its 96-pixel track
  } steps[] = {{"waiting", "正在准备…", -1},
               {"downloading;20", "正在下载20%", 19.2},
               {"downloading;60", "正在下载60%", 57.6},
               {"downloading;100", "下载完成", -1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.status);
    // The module waits for its next text on the clock; meanwhile a click on the bar is served.
    ASSERT_TRUE(qx::test::PumpDriverUntil([others] { return qx::clock::Waiters() > others; }, 60000));
    const size_t opensFrom = Lines("shellexecute.jsonl").size();
    EXPECT_TRUE(drv::Click(L"btn_web"));
    drv::PumpUntilIdle();
    EXPECT_EQ(ShellOpens(opensFrom).size(), 1u);
    qx::clock::Advance(1500);
    ASSERT_TRUE(qx::test::PumpDriverUntil([&] { return status() == step.status; }, 60000)) << status();
    EXPECT_EQ(line(), step.line);
    EXPECT_NEAR(fill(), step.fill, 0.5);
    if (const char* dir = std::getenv("QX_BARS_SHOTS"); dir && step.fill > 0) {
      EXPECT_TRUE(
          drv::Shot(host_->m_hWnd, std::string(dir) + "/strip-" + std::string(step.status).substr(12) + ".png"));
    }
  }
  // Downloaded: the module opens the article.
  const std::string article = server_->url() + "/support/5159.html";
  EXPECT_TRUE(qx::test::PumpDriverUntil([&] { return ShellOpens().back() == article; }, 60000));
}

TEST_F(BottomBar, WithTheAdvertSwitchOffTheStripStaysHiddenAndEmpty) {
  Config({{"ClientAdSwitch", "0"}});
  ASSERT_NO_FATAL_FAILURE(StartUsers());
  OpenBottom();
  drv::PumpUntilIdle();
  EXPECT_FALSE(Strip()->IsVisible(FALSE));
  EXPECT_EQ(qx::test::PageJs(Strip(), "document.querySelectorAll('[id^=ad_item]').length"), "0");
}

TEST_F(BottomBar, TheOverseasBarTakesItsSkinsFromTheThemeAndTheServersCustomerLink) {
  const std::string site = server_->url() + "/site/";
  struct Case {
    const wchar_t* theme;
    const char* kfurl;
    std::string skins;
    std::string opened;
  } cases[] = {
      {L"default", "https://help.example/chat", "gs_os_btn_web gs_os_btn_customer gs_os_btn_update",
       "https://help.example/chat"},
      {L"dark", "javascript:alert(1)", "gs_os_btn_web_black gs_os_btn_customer_black gs_os_btn_update_black",
       site + "kefu"},
      {L"panda", "", "gs_os_btn_web_black gs_os_btn_customer_black gs_os_btn_update_black", site + "kefu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Unicode2Utf8Str(c.theme));
    UiStyleNames::Set(c.theme, L"default");
    Config({{"kfurl", c.kfurl}});
    ASSERT_NO_FATAL_FAILURE(StartUsers());
    Open();
    AddBottom(std::make_unique<SPartBottomOvs>(host_.get(), Part(L"part_bottom")),
              L"LAYOUTGLOBAL:part_main_bottom_ovs");
    EXPECT_EQ(bottom_->GetAdvertView(), nullptr);
    EXPECT_EQ(Skins(), c.skins);
    size_t opensFrom = Lines("shellexecute.jsonl").size();
    EXPECT_TRUE(bottom_->OpenCustomerService());
    EXPECT_EQ(ShellOpens(opensFrom), std::vector<std::string>{c.opened});
  }
  UiStyleNames::Set(L"default", L"default");
}

// Both bars in a main-window host: every widget inside its bar, none over another, no text
// narrower than it needs; the shots go to $QX_BARS_SHOTS when it is set.
class BarsLook : public BarsTest {};

TEST_F(BarsLook, BothBarsFitAt100And150Percent) {
  Config({{"LatestVersion", "351"}});
  SLayoutSize::setDefUnit(SLayoutSize::dp);  // as start-up sets it
  for (int scale : {100, 150}) {
    SCOPED_TRACE(scale);
    CBLLUserMgr::Release();
    Open(scale);
    auto bottom = std::make_unique<SPartBottom>(host_.get(), Part(L"part_bottom"));
    bottom->SetButtonSkins(L"skin_icon_website", L"skin_icon_kefu", L"skin_icon_download");
    auto caption = std::make_unique<SPartCaption>(host_.get(), Part(L"part_caption"), false);
    caption->SetUpdateMenuFlag(false);  // the newer version shows the button, not the question
    AddCaption(std::move(caption));
    AddBottom(std::move(bottom));
    ASSERT_TRUE(drv::WaitFor([&] { return host_->ready > 0; }, 20000));
    caption_->RefreshUserPanel();
    for (const wchar_t* name : {L"btn_web", L"btn_customer", L"version"})
      Part(L"part_bottom")->FindChildByName(name)->SetAttribute(L"colorText", L"#2786DF", FALSE);
    drv::PumpUntilIdle();
    for (const wchar_t* partName : {L"part_caption", L"part_bottom"}) {
      SCtrlPart* part = Part(partName);
      RECT bar = part->GetWindowRect();
      EXPECT_EQ(bar.bottom - bar.top, 40 * scale / 100);
      std::vector<std::pair<std::wstring, RECT>> shown;
      std::vector<SWindow*> work{part};
      while (!work.empty()) {
        SWindow* w = work.back();
        work.pop_back();
        for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
          if (c->IsVisible(FALSE)) work.push_back(c);
        std::wstring name = w->GetName();
        if (w == part || w->GetChildrenCount() > 0 || name.empty() || name == L"ui_ad") continue;
        SCOPED_TRACE(Unicode2Utf8Str(name));
        RECT r = w->GetWindowRect();
        EXPECT_TRUE(r.left >= bar.left && r.right <= bar.right && r.top >= bar.top && r.bottom <= bar.bottom)
            << R(r) << " in " << R(bar);
        if (!std::wstring(w->GetWindowText()).empty()) {
          EXPECT_GE(r.right - r.left, w->GetDesiredSize(-1, -1).cx);
        }
        for (const auto& [other, o] : shown)
          EXPECT_FALSE(r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom)
              << Unicode2Utf8Str(other) << " " << R(o) << " and " << R(r);
        shown.push_back({name, r});
      }
    }
    if (const char* dir = std::getenv("QX_BARS_SHOTS")) {
      EXPECT_TRUE(drv::Shot(host_->m_hWnd, std::string(dir) + "/bars-" + std::to_string(scale) + ".png"));
    }
    Close();
  }
  SLayoutSize::setDefUnit(SLayoutSize::px);
}

// The main menu from the menu button: its items in order, the chosen one as a command to the host.
TEST_F(BarsLook, TheMainMenuListsItsItemsAndSendsTheChosenOne) {
  CBLLUserMgr::Release();
  Open();
  AddCaption();
  ASSERT_TRUE(drv::WaitFor([&] { return host_->ready > 0; }, 20000));
  std::vector<int> kinds;
  OnWebDialogs(&kinds);
  drv::RunSteps({[] { EXPECT_TRUE(drv::Click(L"btn_menu")); },
                 [] {
                   if (const char* dir = std::getenv("QX_BARS_SHOTS")) {
                     EXPECT_TRUE(drv::ScreenShot(std::string(dir) + "/menu.png"));
                   }
                   for (int i = 0; i < 5; ++i) drv::Key(VK_DOWN);
                   drv::Key(VK_RETURN);
                 }});
  drv::PumpUntilIdle();
  EXPECT_TRUE(drv::WaitFor([&] { return !kinds.empty(); }, 5000));
  drv::ClearSteps();
  EXPECT_EQ(host_->commands, std::vector<int>{6});
  EXPECT_EQ(kinds, std::vector<int>{5});
}

}  // namespace
}  // namespace barstest
