// The main window on the headless toolkit (or Xvfb) over the program's own resources, with the
// application class of the program, the default theme and the manual clock. Each test has its own
// machine; the window made by CreateMainWindow goes with the test.
#pragma once
#include <gdiplus.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BLLUserMgr.h"
#include "DlgOwnerStack.h"
#include "GlobalParamsMgr.h"
#include "MainDlg.h"
#include "ServiceSettings.h"
#include "host_support.h"
#include "qx/clock.h"
#include "qx/testing.h"
#include "uikit/UiKit.h"

namespace maintest {

// How long a driver wait for a state may take: a sanitizer build on a loaded machine runs the
// window's start-up, its workers and the dialogs they open long after an idle one would.
constexpr UINT kStateWaitMs = 120000;

using namespace toolkittest;
using namespace SOUI;

// The network check's address (the product key's "NetworkProbeUrl").
inline void SetProbe(const std::wstring& url) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXReNewSystem", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  RegSetValueExW(key, L"NetworkProbeUrl", 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()),
                 static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// The busy hint that a click opens while a task runs, which nothing answers: its window and text;
// once `over` holds (the task's end, waited for inside the hint's loop) it must have gone, else it
// outlived the task and is answered here so that the test goes on.
struct BusyHint {
  HWND window = nullptr;
  std::wstring text;
  std::atomic<bool> shown{false};
  bool ended = false, outlived = false;

  void Expect(std::function<bool()> over) {
    drv::OnModal(L"LAYOUT:XML_DLG_CUSTOM_TEXT", {[this, over] {
                   window = drv::RunningModal(L"LAYOUT:XML_DLG_CUSTOM_TEXT");
                   SWindow* content = drv::Find(L"text_content");
                   text = content ? std::wstring(content->GetWindowText()) : L"(missing)";
                   shown = true;
                   drv::WaitStep(over, kStateWaitMs, [this](bool ok) {
                     EXPECT_TRUE(ok);
                     if (drv::RunningModal(L"LAYOUT:XML_DLG_CUSTOM_TEXT") == window && IsWindowVisible(window)) {
                       outlived = true;
                       EXPECT_TRUE(drv::Click(L"btn_confirm"));
                     }
                   });
                 }},
                 [this] { ended = true; });
  }
};

class MainWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<SApplication>(factory_.render, GetModuleHandleW(nullptr), L"MainClsQXSysReNew");
    ASSERT_TRUE(CreateResProvider(RES_PE, reinterpret_cast<IObjRef**>(&provider_)));
    provider_->Init(reinterpret_cast<WPARAM>(GetModuleHandleW(nullptr)), 0);
    ASSERT_TRUE(app_->AddResProvider(provider_, L"uidef:xml_init"));
    Gdiplus::GdiplusStartupInput in;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus_, &in, nullptr), Gdiplus::Ok);
    RegisterUiKit(app_.get());
    pugi::xml_document uidef, skins, theme;
    ASSERT_TRUE(app_->LoadXmlDocument(uidef, L"UIDEF:XML_INIT"));
    ASSERT_TRUE(SUiDef::getSingleton().Init(uidef.child("UIDEF")));
    ASSERT_TRUE(skins.load_string("<UIDEF><skin src='UIDEFGLOBAL:global_skin'/></UIDEF>"));
    ASSERT_TRUE(SUiDef::getSingleton().Init(skins.child("UIDEF")));
    ASSERT_TRUE(app_->LoadXmlDocument(theme, L"UIDEFGLOBAL:global_theme_style"));
    SDlgBaseWnd::LoadThemeStyle(theme.child("themeStyle"), L"default", nullptr);
    UiStyleNames::Set(L"default", L"default");
    GlobalParamsMgr::GetInstance().SetStartFlag(L"");
    GlobalParamsMgr::GetInstance().SetPaused(false);
    drv::Events().clear();
  }
  void TearDown() override {
    drv::ClearSteps();  // a failed test's steps must not run in the next one
    drv::PumpUntilIdle();
    DropQuit();
    delete CMainDlg::Instance();
    drv::PumpUntilIdle();
    app_.reset();
    Gdiplus::GdiplusShutdown(gdiplus_);
    SLayoutSize::setDefUnit(SLayoutSize::px);
  }

  // Whether a WM_QUIT waits in the queue; it is taken.
  static bool DropQuit() {
    MSG msg;
    return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
  }
  static SWindow* W(const wchar_t* name) { return drv::Find(name); }
  static STabCtrl* Tab(const wchar_t* name) { return sobj_cast<STabCtrl>(W(name)); }
  // Pumps and moves the clock on until done() holds, for up to 120 s of real time (tool runs under a sanitizer on a
  // loaded machine take long): workers and modules wait on the clock while the bars keep the queue busy.
  static bool Until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
      drv::PumpUntilIdle();
      if (done()) return true;
      qx::clock::Advance(50);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  static std::wstring Text(SWindow* w) { return w ? std::wstring(w->GetWindowText()) : L"(missing)"; }

  qx::test::TempMachine machine_{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  drawtest::Factory factory_;
  std::unique_ptr<SApplication> app_;
  CAutoRefPtr<IResProvider> provider_;
  ULONG_PTR gdiplus_ = 0;
};

// A main window over an installed product: the account and the service settings the process keeps
// are forgotten after each test (and by the fixture's SetUp once it has installed).
class InstalledMainWndTest : public MainWndTest {
 protected:
  void TearDown() override {
    MainWndTest::TearDown();
    Forget();
  }
  static void Forget() {
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
  }
};

}  // namespace maintest
