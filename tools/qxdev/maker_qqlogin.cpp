// qxdev maker qqlogin: the QQ sign-in window as the caption bar runs it, over the top window of
// the product (none here: the desktop), its views told as they change and its steps run in its
// loop in the order given.
#include "maker_qqlogin.h"

#include <windows.h>
#include <gdiplus.h>

#include <chrono>
#include <functional>
#include <thread>

#include "BLLUserMgr.h"
#include "SDlgQQLogin.h"
#include "SDriver.h"
#include "qx/clock.h"
#include "qx/soui.h"
#include "qxdev.h"
#include "soui_base.h"
#include "souistd.h"
#include "uikit/WkeApi.h"

namespace qxdev {
namespace {

using namespace SOUI;

const char kFamily[] = "maker";
// Past the engine's own limits (15 s to connect, 31 s for the watchdog on a real clock).
constexpr int kLoadWaitMs = 60000;

std::wstring Size(int w, int h) { return std::to_wstring(w) + L"x" + std::to_wstring(h); }

// The dialog, printing "view loading|error|page WxH" whenever the view or the size it shows
// differs after a message has been handled (nested messages wait for the outermost one).
class ShownQQLogin : public SDlgQQLogin {
 public:
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    // The tree goes with the window: nothing is looked at from here on.
    if (uMsg == WM_DESTROY) gone_ = true;
    ++depth_;
    BOOL handled = SDlgQQLogin::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    if (--depth_ == 0) Report();
    return handled;
  }

  // The view shown: the error view covers the others.
  std::wstring View() const {
    if (gone_ || !main_ || !loading_ || !error_) return L"";
    if (error_->IsVisible(TRUE)) return L"error";
    if (main_->IsVisible(TRUE)) return L"page";
    return loading_->IsVisible(TRUE) ? L"loading" : L"";
  }
  bool Open() const { return !gone_ && ::IsWindow(m_hWnd); }
  // A widget of that name in the view shown (both views have a "btn_close").
  SWindow* VisibleNamed(const std::wstring& name) {
    for (SWindow* view : {error_, main_, loading_}) {
      SWindow* w = Open() && view && view->IsVisible(TRUE) ? view->FindChildByName(name.c_str()) : nullptr;
      if (w && w->IsVisible(TRUE)) return w;
    }
    return nullptr;
  }

 private:
  void Report() {
    std::wstring view = View();
    if (view.empty()) return;
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    std::wstring line = L"view " + view + L" " + Size(r.right - r.left, r.bottom - r.top);
    if (line == last_) return;
    last_ = line;
    Out(line);
  }

  int depth_ = 0;
  bool gone_ = false;
  std::wstring last_;
};

// The steps, each run in the dialog's loop in the order given.
struct Steps {
  ShownQQLogin* dlg = nullptr;
  std::vector<std::function<void()>> list;
  int rc = 0;

  void Fail(const std::wstring& what) {
    Err(L"maker qqlogin: " + what);
    rc = 1;
  }

  // Until the loading view gives way, in real time: a manual clock stays where it is, so only
  // --advance moves the watchdog on.
  void WaitLoad() {
    list.push_back([this] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLoadWaitMs);
      for (;;) {
        testing::PumpUntilIdle();
        if (!dlg->Open() || dlg->View() != L"loading") return;
        if (std::chrono::steady_clock::now() > end) {
          Fail(L"the page gave no load result");
          testing::ClearSteps();
          return PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0), void();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void Click(const std::wstring& name) {
    list.push_back([this, name] {
      SWindow* w = dlg->VisibleNamed(name);
      if (!w) return Fail(L"no " + name + L" shown to click");
      RECT rc = w->GetWindowRect();
      POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
      ClientToScreen(dlg->m_hWnd, &pt);
      if (!qx::soui::XWindowOf(dlg->m_hWnd) || !qx::soui::XClick(pt)) qx::soui::Click(pt);
      testing::PumpUntilIdle();
    });
  }
  // A manual clock is moved on; any other is waited for.
  void Advance(UINT ms) {
    list.push_back([ms] {
      if (qx::clock::CurrentMode() == qx::clock::Mode::Manual)
        testing::Advance(ms);
      else
        testing::WaitFor([] { return false; }, ms);
    });
  }
  // What Windows sends when the window lands on a monitor of that DPI: the rectangle suggested
  // is the one it has.
  void Dpi(int dpi) {
    list.push_back([this, dpi] {
      if (!dlg->Open()) return Fail(L"no window to move");
      RECT suggested{};
      ::GetWindowRect(dlg->m_hWnd, &suggested);
      SendMessageW(dlg->m_hWnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      testing::PumpUntilIdle();
    });
  }
  void Shot(const std::string& png) {
    list.push_back([this, png] {
      if (!dlg->Open()) return Fail(L"no window to shoot");
      testing::PumpUntilIdle();
      SIZE sz{};
      if (!testing::Shot(dlg->m_hWnd, png, &sz)) return Fail(L"cannot write " + Wide(png));
      Out(L"shot " + Wide(png) + L" " + Size(sz.cx, sz.cy));
    });
  }
  void Close() {
    list.push_back([this] {
      if (dlg->Open()) PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
      testing::PumpUntilIdle();
    });
  }
};

// The steps of the command line after the address; false when one is refused (already said).
bool ParseSteps(const std::vector<std::string>& args, Steps* run) {
  for (size_t i = 1; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--wait-load") {
      run->WaitLoad();
    } else if (args[i] == "--click" && more) {
      if (!Given("the --click name", args[++i])) return false;
      run->Click(Wide(args[i]));
    } else if (args[i] == "--advance" && more) {
      auto ms = Number("the --advance time", args[++i], 0xFFFFFFFEu);
      if (!ms) return false;
      run->Advance(static_cast<UINT>(*ms));
    } else if (args[i] == "--dpi" && more) {
      auto dpi = Number("the --dpi", args[++i], 480, 48);
      if (!dpi) return false;
      run->Dpi(static_cast<int>(*dpi));
    } else if (args[i] == "--shot" && more) {
      if (!Given("the --shot file", args[++i])) return false;
      run->Shot(args[i]);
    } else {
      Usage(kFamily);
      return false;
    }
  }
  return true;
}

// As start-up: the user module (its customer-service contact), the engine in high-DPI mode.
void StartLikeStartUp() {
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  if (!mgr->Start(nullptr, mgr->Texts(), false, false))
    Err(L"maker qqlogin: the user module did not load the server configuration");
  WkeApi::Initialize();
  if (!WkeApi::wkeCreateWebView) Err(L"maker qqlogin: the web view engine node.dll cannot be loaded");
}

}  // namespace

int MakerQQLogin(const std::vector<std::string>& args) {
  if (args.empty() || !Given("the URL", args[0])) return Usage(kFamily);
  Steps run;
  if (!ParseSteps(args, &run)) return kRefused;
  run.Close();
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr);
  soui_base::ProgramApp app;
  if (!app.Open()) return 1;
  if (!soui_base::LoadProgramUi(true)) return Err(L"no UI definition or theme style in the program"), 1;
  StartLikeStartUp();
  ShownQQLogin dlg;
  dlg.SetUrl(Wide(args[0]).c_str());
  run.dlg = &dlg;
  INT_PTR code = 0;
  run.list.insert(run.list.begin(), [&] { code = dlg.DoModalOnTop(); });
  testing::RunSteps(std::move(run.list));
  while (testing::StepsPending()) testing::PumpUntilIdle();
  Out(L"end " + std::to_wstring(code));
  WkeApi::Shutdown();
  CBLLUserMgr::Release();
  Gdiplus::GdiplusShutdown(gdiplus);
  return run.rc;
}

}  // namespace qxdev
