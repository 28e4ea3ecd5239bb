// The main window's bars over the program's own resources: the product installed against one
// maker's server per suite, a signed-in user, the engine loaded, and a 1020 x 670 host with the
// two part controls that records what the bars post to it (as the main window would handle it).
#pragma once
#include <string>
#include <vector>

#include "BLLUserMgr.h"
#include "DlgOwnerStack.h"
#include "HotPlug.h"
#include "QXLog.h"
#include "ServiceSettings.h"
#include "ThemeRes.h"
#include "StringConvert.h"
#include "dlgbase_support.h"
#include "host_files.h"
#include "maker_server.h"
#include "uikit/SDlgBaseWnd.h"
#include "uikit/SDlgWke.h"
#include "uikit/SPartBottom.h"
#include "uikit/SPartCaption.h"
#include "uikit/WkeApi.h"
#include "wke_page.h"

namespace barstest {

using namespace uikittest;
using qx::machine::Json;

// Keeps the start-up's end, close requests and commands that reach it; the rest goes on to the
// window base, which hands it to the parts.
class MainHost : public SDlgBaseWnd {
 public:
  int ready = 0, closes = 0;
  std::vector<int> commands;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (uMsg == WM_STARTUP_READY) return ++ready, lResult = 0, TRUE;
    if (uMsg == WM_CLOSE) return ++closes, lResult = 0, TRUE;
    if (uMsg == WM_COMMAND) commands.push_back(LOWORD(wParam));
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  }
};

class BarsTest : public DlgBaseTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new qx::test::MakerServer();
    server_->put_data("users.json", R"({"S1":{"u_id":"10086","account_id":"13800000000","user_type":"1"}})");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    DlgBaseTest::SetUp();
    ++setUps_;
    LoadGlobalTheme(&theme_, GetModuleHandleW(nullptr));  // the global skins and styles, as start-up
    Prepare();
    Config();
    qx::test::InstallProduct(machine_.Root(), server_);
    // The maker's web site, for the built-in pages.
    WritePrivateProfileStringW(L"Service", L"site_base", Utf82UnicodeStr(server_->url() + "/site/").c_str(),
                               GetServiceIniPath().c_str());
    SignIn(true);
    ServiceSettings::Reset();
    QXLogInit::CLogMgr::Instance()->SetLogFolder(L"C:\\logs", QXLogInit::kLogId);
    QXLogInit::CLogMgr::Instance()->InitLogger(2, L"QXLog.log", QXLogInit::kLogId);
    WkeApi::Initialize();
  }
  void TearDown() override {
    Close();
    theme_.Release();
    DlgBaseTest::TearDown();
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
    QXLogInit::CLogMgr::Instance()->ReleaseLogger(QXLogInit::kLogId);
  }

  // Before the product is installed.
  virtual void Prepare() {}
  // The server configuration the user module loads: these members over the defaults.
  static void Config(const Json& patch = Json::object()) {
    Json data = {{"LatestVersion", "350"}, {"ForceUpdate", "0"}, {"LoadInfo", "{}"}};
    data.update(patch);
    server_->put_data("config.json", Json{{"code", 200}, {"data", data}}.dump());
  }
  void SignIn(bool in) {
    std::ofstream(machine_.Root() + "/drives/C/ProgramData/QXReNewSystem/usermodule.json")
        << (in ? R"({"session":"S1"})" : "{}");
  }
  // The user module started as start-up starts it (the bottom bar's tests; the caption starts it
  // itself).
  static void StartUsers() {
    CBLLUserMgr::Release();
    CBLLUserMgr* mgr = CBLLUserMgr::Instance();
    ASSERT_TRUE(InitUserMgrFromSettings());
    ASSERT_TRUE(mgr->Start(nullptr, mgr->Texts(), false, false));
  }
  // The host with both parts at the scale; the handlers are the test's.
  void Open(int scale = 100) {
    Close();
    host_ = std::make_unique<MainHost>();
    ShowXml(*host_,
            "<SOUI name='mainWindow' title='main' width='1020' height='670'><root colorBkgnd='#E6F3FD'>"
            "<part name='part_caption' pos='0,0,-0,40'/><part name='part_bottom' pos='0,-40,-0,-0'/>"
            "</root></SOUI>",
            0, 0, 1020 * scale / 100, 670 * scale / 100);
    if (scale != 100) host_->SSendMessage(UM_SETSCALE, scale);
    drv::PumpUntilIdle();
  }
  SCtrlPart* Part(const wchar_t* name) { return host_->FindChildByName2<SCtrlPart>(name); }
  // The caption part's content and handler, registered first as the main window does.
  SPartCaption* AddCaption(std::unique_ptr<SPartCaption> handler = nullptr) {
    SCtrlPart* part = Part(L"part_caption");
    part->SetAttribute(L"src", L"LAYOUTGLOBAL:part_main_caption", FALSE);
    host_->AddPartWindow(part);
    caption_ = handler ? std::move(handler) : std::make_unique<SPartCaption>(host_.get(), part, false);
    part->SetPartHandler(caption_.get());
    drv::PumpUntilIdle();  // laid out
    return caption_.get();
  }
  SPartBottom* AddBottom(std::unique_ptr<SPartBottom> handler = nullptr,
                         const wchar_t* src = L"LAYOUTGLOBAL:part_main_bottom") {
    SCtrlPart* part = Part(L"part_bottom");
    part->SetAttribute(L"src", src, FALSE);
    host_->AddPartWindow(part);
    bottom_ = handler ? std::move(handler) : std::make_unique<SPartBottom>(host_.get(), part);
    part->SetPartHandler(bottom_.get());
    drv::PumpUntilIdle();  // laid out
    return bottom_.get();
  }
  void Close() {
    caption_.reset();
    bottom_.reset();
    if (host_) {
      CDlgOwnerStack::Instance().RemoveOwnerWindow(host_->m_hWnd);
      if (::IsWindow(host_->m_hWnd)) host_->DestroyWindow();
      host_.reset();
    }
    CDlgOwnerStack::Instance().SetMainWindow(nullptr);
    drv::PumpUntilIdle();
  }
  // The calls the module recorded since the mark.
  static std::vector<Json> Lines(const char* file, size_t from = 0) {
    std::vector<Json> all = hostfs::JsonLines(std::string("out/") + file);
    return from < all.size() ? std::vector<Json>(all.begin() + static_cast<long>(from), all.end())
                             : std::vector<Json>{};
  }
  static std::vector<std::string> Calls(const char* file, const std::string& call, size_t from = 0) {
    std::vector<std::string> out;
    for (const Json& line : Lines(file, from))
      if (line.value("call", "") == call) out.push_back(line.value("args", Json::array()).dump());
    return out;
  }
  static std::string Log() {
    QXLogInit::CLogMgr::FlushLogger(QXLogInit::kLogId);
    return hostfs::Get("drives/C/logs/QXLog.log");
  }
  // The "caption: …" lines in order.
  static std::vector<std::string> CaptionLines() {
    std::vector<std::string> out;
    std::istringstream in(Log());
    for (std::string line; std::getline(in, line);)
      if (size_t at = line.find("caption: "); at != std::string::npos)
        out.push_back(line.substr(at, line.find_last_not_of("\r") + 1 - at));
    return out;
  }
  // "TITLE | LINE LINE | OK NO" of the tip dialog in front.
  static std::string Tip() {
    auto shown = [](const wchar_t* name) {
      SWindow* w = drv::Find(name);
      return w && w->IsVisible(TRUE) ? std::wstring(w->GetWindowText()) : L"";
    };
    std::wstring body;
    if (SWindow* tip = drv::Find(L"wnd_tip"))
      for (SWindow* c = tip->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
        body += (body.empty() ? L"" : L" ") + std::wstring(c->GetWindowText());
    std::wstring buttons = shown(L"btn_ok");
    if (!shown(L"btn_no").empty()) buttons += L" " + shown(L"btn_no");
    return Unicode2Utf8Str(shown(L"title_name") + L" | " + body + L" | " + buttons);
  }

  // Each web-page dialog that opens: its page kind noted, then ended with 0 (or run by inside).
  static void OnWebDialogs(std::vector<int>* kinds, std::function<void(SDlgWke&)> inside = nullptr) {
    drv::OnModal(L"LAYOUTGLOBAL:XML_WKEDLG", {[kinds, inside] {
                   auto* dlg = dynamic_cast<SDlgWke*>(drv::HostOf(drv::Find(L"wke_test")));
                   ASSERT_NE(dlg, nullptr);
                   kinds->push_back(dlg->GetPageKind());
                   OnWebDialogs(kinds, inside);
                   if (inside)
                     inside(*dlg);
                   else
                     dlg->EndDialog(0);
                 }});
  }
  // Each tip dialog described, then answered with the button.
  static void OnTips(std::vector<std::string>* seen, const wchar_t* button) {
    drv::OnModal(L"LAYOUTGLOBAL:XML_TIP", {[seen, button] {
                   drv::PumpUntilIdle();
                   seen->push_back(Tip());
                   OnTips(seen, button);
                   EXPECT_TRUE(drv::Click(button));
                   drv::PumpUntilIdle();
                 }});
  }
  // The host and its caption, started to its end.
  void StartCaption() {
    CBLLUserMgr::Release();
    Open();
    AddCaption();
    ASSERT_TRUE(drv::WaitFor([&] { return host_->ready > 0; }, 20000));
    drv::PumpUntilIdle();
  }
  static std::vector<std::string> ShellOpens(size_t from = 0) {
    std::vector<std::string> out;
    for (const Json& line : Lines("shellexecute.jsonl", from)) out.push_back(line.value("file", ""));
    return out;
  }

  static inline qx::test::MakerServer* server_ = nullptr;
  static inline int setUps_ = 0;  // in this process
  ThemeResSlots theme_;
  std::unique_ptr<MainHost> host_;
  std::unique_ptr<SPartCaption> caption_;
  std::unique_ptr<SPartBottom> bottom_;
};

}  // namespace barstest
