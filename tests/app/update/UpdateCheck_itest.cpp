// The update check over the account facade and the maker's server, its tip dialogs answered by
// the driver, the updater started from a program folder of the test's own.
#include "UpdateCheck.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "BLLUserMgr.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "dlgbase_support.h"
#include "maker_server.h"
#include "test_paths.h"

namespace uikittest {
namespace {

namespace fs = std::filesystem;

const char kNew[] = "提示 | 检测到新版本，是否关闭软件并更新？ | 更新 取消";
const char kForced[] = "提示 | 检测到新版本，是否关闭软件并更新？ | 更新";
const char kCurrent[] = "提示 | 当前已是最新版！ | 确认";

std::string U8(const std::wstring& text) { return Unicode2Utf8Str(text); }

std::wstring Shown(const wchar_t* name) {
  SWindow* w = drv::Find(name);
  return w && w->IsVisible(TRUE) ? std::wstring(w->GetWindowText()) : L"";
}

// "TITLE | BODY | BUTTONS" of the tip dialog in front.
std::string Describe() {
  std::wstring body;
  if (SWindow* tip = drv::Find(L"wnd_tip"))
    for (SWindow* c = tip->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) body += c->GetWindowText();
  std::wstring buttons = Shown(L"btn_ok");
  if (!Shown(L"btn_no").empty()) buttons += L" " + Shown(L"btn_no");
  return U8(Shown(L"title_name") + L" | " + body + L" | " + buttons);
}

// Each tip dialog described, then answered with the button, or accepted when it is not shown.
void AnswerTips(const std::wstring& button, std::vector<std::string>* seen) {
  drv::OnModal(L"LAYOUTGLOBAL:XML_TIP", {[button, seen] {
                 drv::PumpUntilIdle();
                 seen->push_back(Describe());
                 AnswerTips(button, seen);
                 EXPECT_TRUE(drv::Click(button) || drv::Click(L"btn_ok")) << U8(button);
                 drv::PumpUntilIdle();
               }});
}

class UpdateCheckTest : public qx::test::OnMakerServer<DlgBaseTest> {
 protected:
  void SetUp() override {
    DlgBaseTest::SetUp();
    char dir[] = "/tmp/qxprogram-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    program_ = dir;
    fs::copy_file(qx::test::BinDir() + "/WvUser.dll", program_ / "WvUser.dll");
    machine_.Set("mounts", qx::machine::Json::array({qx::machine::Json::object(
                               {{"path", "C:\\Program Files\\QXReNewSystem\\bin"}, {"target", program_.string()}})}));
    qx::test::InstallProduct(machine_.Root(), server_);
    Forget();
  }
  void TearDown() override {
    Forget();
    fs::remove_all(program_);
    DlgBaseTest::TearDown();
  }
  static void Forget() {
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
  }
  void WithUpdater() { fs::copy_file(qx::test::BinDir() + "/qx-testchild", program_ / "WvUp.exe"); }
  // The facade started with the client's version text against the server's configuration.
  static void StartUsers(const std::string& latest, const std::string& force, const std::wstring& client) {
    server_->put_data("config.json", R"({"code":200,"data":{"LatestVersion":")" + latest + R"(","ForceUpdate":")" +
                                         force + R"(","LoadInfo":"{}"}})");
    const ServiceSettings& s = ServiceSettings::Load();
    UserMgrTexts t{L"QXReNewSystem",
                   L"C:\\ProgramData\\QXReNewSystem\\config.ini",
                   client,
                   L"001",
                   L"119",
                   Utf82UnicodeStr(s.app_key),
                   Utf82UnicodeStr(s.app_base),
                   L"",
                   L"",
                   L"119350000",
                   L"",
                   L"",
                   L"",
                   L"",
                   L""};
    ASSERT_TRUE(CBLLUserMgr::Instance()->Start(nullptr, t, false, false));
  }
  static bool Check(bool manual, const wchar_t* button, std::vector<std::string>* seen) {
    AnswerTips(button, seen);
    bool started = CheckForUpdate(nullptr, L"https://h/", manual);
    drv::ClearSteps();
    return started;
  }

  fs::path program_;
};

TEST_F(UpdateCheckTest, OnlyANewerVersionIsOffered) {
  WithUpdater();
  struct Case {
    const char* what;
    const char* latest;
    const wchar_t* client;
    bool manual;
    std::vector<std::string> dialogs;
  } cases[] = {
      {"equal, manual", "350", L"350", true, {kCurrent}},
      {"equal, automatic", "350", L"350", false, {}},
      {"1.0.10 over 1.0.9", "1.0.10", L"1.0.9", false, {kNew}},
      {"1.0.9 under 1.0.10", "1.0.9", L"1.0.10", true, {kCurrent}},
      {"36 under 350", "36", L"350", false, {}},
      {"non-numeric: code units", "v10", L"v9", true, {kCurrent}},
      {"empty latest", "", L"350", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartUsers(c.latest, "0", c.client);
    std::vector<std::string> seen;
    EXPECT_FALSE(Check(c.manual, L"btn_no", &seen));
    EXPECT_EQ(seen, c.dialogs);
    Forget();
  }
}

TEST_F(UpdateCheckTest, TheUpdaterStartsWhenChosenOrForced) {
  WithUpdater();
  struct Case {
    const char* what;
    const char* force;
    const wchar_t* button;
    const char* dialog;
    bool started;
  } cases[] = {
      {"chosen", "0", L"btn_ok", kNew, true},
      {"declined", "0", L"btn_no", kNew, false},
      {"closed", "", L"btn_close", kNew, false},
      {"forced and closed", "1", L"btn_close", kForced, true},
      {"not a number: not forced", "abc", L"btn_close", kNew, false},
      {"leading digits: forced", "2x", L"btn_close", kForced, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartUsers("351", c.force, L"350");
    std::vector<std::string> seen;
    EXPECT_EQ(Check(false, c.button, &seen), c.started);
    EXPECT_EQ(seen, std::vector<std::string>{c.dialog});
    Forget();
  }
}

TEST_F(UpdateCheckTest, AMissingUpdaterIsReportedWithTheShellsResult) {
  StartUsers("351", "0", L"350");
  std::vector<std::string> seen;
  EXPECT_FALSE(Check(true, L"btn_ok", &seen));
  EXPECT_EQ(seen, (std::vector<std::string>{kNew, "提示 | Error:无法启动更新器,2 | 确认"}));
}

}  // namespace
}  // namespace uikittest
