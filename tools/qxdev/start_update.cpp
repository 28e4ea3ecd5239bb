// qxdev start update: the update check as the caption runs it, after the account facade's Init
// and Start; each tip dialog is printed and answered by the test driver.
#include <windows.h>
#include <gdiplus.h>

#include <string>
#include <vector>

#include "BLLUserMgr.h"
#include "SDriver.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "UpdateCheck.h"
#include "qx/debugout.h"
#include "qxdev.h"
#include "soui_base.h"
#include "souistd.h"
#include "uikit/SDlgTipChina.h"

namespace qxdev {

namespace {

using namespace SOUI;

const char kFamily[] = "start";

std::wstring VisibleText(const wchar_t* name) {
  SWindow* w = testing::Find(name);
  return w && w->IsVisible(TRUE) ? std::wstring(w->GetWindowText()) : L"";
}

std::wstring Joined(const std::vector<std::wstring>& parts) {
  std::wstring text;
  for (const std::wstring& p : parts)
    if (!p.empty()) text += (text.empty() ? L"" : L" ") + p;
  return text;
}

std::wstring BodyText() {
  std::vector<std::wstring> lines;
  if (SWindow* body = testing::Find(L"wnd_tip"))
    for (SWindow* c = body->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
      lines.push_back(c->GetWindowText());
  return Joined(lines);
}

// Every tip dialog of the check, one after the other: printed, then answered with the button
// (closed when that button is not shown).
void AnswerTips(const std::wstring& button) {
  testing::OnModal(L"LAYOUTGLOBAL:XML_TIP", {[button] {
                     // Shown and laid out before it is read and clicked.
                     testing::PumpUntilIdle();
                     Out(L"dialog: " + VisibleText(L"title_name") + L" | " + BodyText() + L" | " +
                         Joined({VisibleText(L"btn_ok"), VisibleText(L"btn_no")}));
                     AnswerTips(button);
                     if (!testing::Click(button)) {
                       Err(L"no " + button + L" shown: the dialog is closed");
                       testing::Click(L"btn_close");
                     }
                     testing::PumpUntilIdle();
                   }});
}

// The account facade's start; false with *why holding what the user module said was wrong with
// the server configuration ("no answer", "code: string, not an integer"), when it said anything.
bool StartUsers(std::wstring* why) {
  const std::wstring kSaid = L"WvUser: server configuration: ";
  int listener = qx::debugout::Listen([&](const std::wstring& text) {
    if (text.rfind(kSaid, 0) == 0) *why = text.substr(kSaid.size(), text.find_last_not_of(L"\r\n") + 1 - kSaid.size());
  });
  CBLLUserMgr* users = CBLLUserMgr::Instance();
  bool started = users->Start(nullptr, users->Texts(), false, false);
  qx::debugout::Unlisten(listener);
  return started;
}

// The tip the program gives when the network failed it.
void ShowNetworkError() {
  SDlgTipChina tip(L"错误", L"确认", L"");
  tip.AddTextLine(L"网络异常，请检测网络连接情况。");
  tip.DoModal(nullptr);
}

}  // namespace

// update [--manual] [--click btn_ok|btn_no|btn_close]
int StartUpdate(const std::vector<std::string>& args) {
  bool manual = false;
  std::wstring button = L"btn_ok";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--manual") {
      manual = true;
    } else if (args[i] == "--click" && i + 1 < args.size() &&
               (args[i + 1] == "btn_ok" || args[i + 1] == "btn_no" || args[i + 1] == "btn_close")) {
      button = Wide(args[++i]);
    } else {
      return Usage(kFamily);
    }
  }
  if (!InitUserMgrFromSettings()) return Err(L"start update: no user module"), 1;
  std::wstring why;
  bool configured = StartUsers(&why);
  if (!configured) Err(L"start update: no server configuration" + (why.empty() ? L"" : L": " + why));
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr);
  // As start-up makes it: the application, the program's resources, skins and theme style.
  soui_base::ProgramApp toolkit;
  if (!toolkit.Open() || !soui_base::LoadProgramUi(true))
    return Err(L"start update: no UI definition or theme style in the program"), 1;
  AnswerTips(button);
  // Without the server's configuration there is no latest version to compare: the check could not
  // ask, which is a failure, never "already current".
  bool started = configured && CheckForUpdate(nullptr, Utf82UnicodeStr(ServiceSettings::Load().app_base), manual);
  if (!configured) ShowNetworkError();
  testing::ClearSteps();
  Out(started ? L"updater started" : L"updater not started");
  CBLLUserMgr::Release();
  return configured ? 0 : 1;
}

}  // namespace qxdev
