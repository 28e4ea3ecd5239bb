#include "OnlineRenewStartRenewHandler.h"

#include <windows.h>

#include <cwchar>

#include "FileUtility.h"
#include "OnlineRenewHandler.h"
#include "OnlineRenewSelectWorkHandler.h"
#include "PageContainer.h"
#include "QXLog.h"
#include "StatEvents.h"
#include "StringConvert.h"

namespace {

constexpr int kRestartPage = 3;
constexpr DWORD kRestartPauseMs = 3000;

// The shutdown privilege of the process token; false when the adjustment fails.
bool EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  BOOL ok = LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid);
  if (ok) ok = AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  CloseHandle(token);
  return ok;
}

}  // namespace

BOOL OnlineRenewStartRenewHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || pEvt->GetID() != SOUI::EVT_CMD || !pEvt->nameFrom) return FALSE;
  if (!pEvt->sender || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  const SOUI::SStringW name = pEvt->nameFrom;
  if (name == L"btn_restart_late")
    OnBtnRestartLate();
  else if (name == L"btn_restart")
    OnBtnRestartImmediately();
  else
    return FALSE;
  return TRUE;
}

BOOL OnlineRenewStartRenewHandler::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult) {
  if (uMsg != WM_TIMER) return FALSE;
  return PageContainer::DispatchTimer(msgHandled_, wParam, lResult,
                                      [this](WPARAM id) { OnTimer(static_cast<UINT_PTR>(id)); });
}

void OnlineRenewStartRenewHandler::OnTimer(UINT_PTR) { msgHandled_ = 0; }

void OnlineRenewStartRenewHandler::OnInitPage(SOUI::SWindow* root) {
  host_ = root;
  page_ = root->FindChildByName(L"page_online_renew_start_renew");
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work");
  if (workTab_)
    workTab_->subscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                             SOUI::Subscriber(&OnlineRenewStartRenewHandler::OnWorkTabChanged, this));
}

bool OnlineRenewStartRenewHandler::OnWorkTabChanged(SOUI::EventArgs* pEvt) {
  if (static_cast<SOUI::EventTabSelChanged*>(pEvt)->uNewSel != kRestartPage) return false;
  if (host_)
    if (auto* status = host_->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_status"))
      status->SetCurSel(kRestartPage);
  OnStart();
  return false;
}

void OnlineRenewStartRenewHandler::OnStart() {
  QXLOG_TRACE("===BEGIN===  在线重装 开始重装 开始 ===BEGIN===");
  OnlineRenewSelectWorkHandler* select = owner_ ? owner_->GetSelectWorkHandler() : nullptr;
  const SelectedSystemImageInfo chosen = select ? select->GetSelectedSystem() : SelectedSystemImageInfo{};
  if (SOUI::SWindow* text = page_ ? page_->FindChildByName(L"text_dst_system") : nullptr)
    text->SetWindowText(Utf8ToUnicodeStr(chosen.system_name + " " + chosen.mirror.mirror_name).c_str());
  SendSystemStatEvent(chosen);
}

void OnlineRenewStartRenewHandler::OnBtnRestartImmediately() {
  if (!EnableShutdownPrivilege()) return;
  QXLogInit::CLogMgr::FlushLogger(QXLogInit::kLogId);
  QXLOG_TRACE("正在重启电脑，3 秒后执行关机命令");
  Sleep(kRestartPauseMs);
  // The system's own shutdown by its full path: a file of that name elsewhere must not answer.
  const std::wstring command =
      L"\"" + std::wstring(1, Utility::GetSystemDriveLetterW()) + L":\\Windows\\System32\\shutdown.exe\" /r /f /t 0";
  _wsystem(command.c_str());
}

void OnlineRenewStartRenewHandler::OnBtnRestartLate() {
  QXLOG_TRACE("稍后重启电脑");
  HWND main = host_ && host_->GetContainer() ? host_->GetContainer()->GetHostHwnd() : nullptr;
  PostMessageW(main, WM_QUIT, 0, 0);
}
