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
#include "qxdev.h"
#include "soui_base.h"
#include "souistd.h"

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
  CBLLUserMgr* users = CBLLUserMgr::Instance();
  if (!users->Start(nullptr, users->Texts(), false, false)) Err(L"start update: no server configuration");
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr);
  // As start-up makes it: the application, the program's resources, skins and theme style.
  soui_base::ProgramApp toolkit;
  if (!toolkit.Open() || !soui_base::LoadProgramUi(true))
    return Err(L"start update: no UI definition or theme style in the program"), 1;
  AnswerTips(button);
  bool started = CheckForUpdate(nullptr, Utf82UnicodeStr(ServiceSettings::Load().app_base), manual);
  testing::ClearSteps();
  Out(started ? L"updater started" : L"updater not started");
  CBLLUserMgr::Release();
  return 0;
}

}  // namespace qxdev
