#include "MainDlg.h"

#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BLLRegedit.h"
#include "BLLUserMgr.h"
#include "ByteSizeTime.h"
#include "CleanCacheDlg.h"
#include "CommonDialog.h"
#include "CustomTextDlg.h"
#include "DeviceEnum.h"
#include "GlobalParamsMgr.h"
#include "MainThreadTask.h"
#include "OnlineRenew/OnlineRenewStartRenewHandler.h"
#include "QXLog.h"
#include "SDlgSuccess.h"
#include "StatEvents.h"
#include "UserModule.h"
#include "WelcomeDlg.h"
#include "WinHelper.h"
#include "XLDownloaderHelper.h"
#include "uikit/SCtrlPart.h"
#include "uikit/SPartBottom.h"
#include "uikit/SPartCaption.h"

using SOUI::SWindow;

namespace {

// The one main window; cleared when it is deleted, so a later start finds none.
CMainDlg* g_mainDlg = nullptr;

// What a handler answers once it took a payload: a send that returns anything else was not
// delivered (the window is gone), and the sender frees the payload.
constexpr LRESULT kCallbackTaken = 1;

constexpr int kCmdHide = 41;
constexpr int kCmdToggle = 42;
constexpr int kCmdClose = 43;
constexpr int kCmdCleanCache = 666;
constexpr int kCmdPePlus = 777;

const wchar_t* const kNavButtons[] = {L"btn_navigation_online_renew", L"btn_navigation_udisk_renew",
                                      L"btn_navigation_toolbox"};

// A server setting; empty while the user module or the setting is missing.
std::wstring ServerValue(const wchar_t* name) {
  IServerConfig* config = CBLLUserMgr::Instance()->GetServerConfig();
  const wchar_t* value = config ? config->GetValue(name) : nullptr;
  return value ? value : L"";
}

bool StartsWith(const std::wstring& text, wchar_t c) {
  return !text.empty() && std::towlower(text[0]) == std::towlower(c);
}

// A box over the main window; its answer.
INT_PTR ShowBox(HWND owner, const wchar_t* confirm, const wchar_t* cancel, int width, int height,
                std::initializer_list<const wchar_t*> lines) {
  CustomTextDlg box(L"提示", confirm, cancel, width, height);
  for (const wchar_t* line : lines) box.AddLine(line);
  return box.DoModal(owner);
}

}  // namespace

CMainDlg* CMainDlg::CreateMainWindow() {
  if (g_mainDlg) return g_mainDlg;
  g_mainDlg = new CMainDlg();
  g_mainDlg->Create(nullptr, 0, 0, 0, 0);
  CMainThreadDispatcher::Instance().SetWindow(g_mainDlg->m_hWnd);
  SendMessageW(g_mainDlg->m_hWnd, WM_INITDIALOG, 0, 0);
  // Shown when the caption bar reports that its start-up work is done.
  g_mainDlg->CenterWindow();
  return g_mainDlg;
}

CMainDlg* CMainDlg::Instance() { return g_mainDlg; }

CMainDlg::CMainDlg() : SDlgBaseWnd(L"LAYOUT:XML_MAINWND") {}

CMainDlg::~CMainDlg() {
  // While this is still a CMainDlg, so that its own WM_DESTROY runs.
  if (IsWindow()) DestroyWindow();
  delete m_captionHandler;
  m_captionHandler = nullptr;
  delete m_bottomHandler;
  m_bottomHandler = nullptr;
  if (g_mainDlg == this) g_mainDlg = nullptr;
}

// ---- events and messages

BOOL CMainDlg::_HandleEvent(SOUI::EventArgs* pEvt) {
  int uCode_ = pEvt->GetID();
  // A flow's work tab moving on ends the task of the page it leaves.
  if (uCode_ == SOUI::EVT_TAB_SELCHANGED && pEvt->nameFrom &&
      (std::wcscmp(pEvt->nameFrom, L"tabctrl_page_online_renew_work") == 0 ||
       std::wcscmp(pEvt->nameFrom, L"tabctrl_page_udisk_renew_work") == 0))
    EndBusyHint();
  EVENT_NAME_COMMAND(L"btn_close", OnClose)
  EVENT_NAME_COMMAND(L"btn_min", OnMinimize)
  EVENT_NAME_COMMAND(L"btn_max", OnMaximize)
  EVENT_NAME_COMMAND(L"btn_restore", OnRestore)
  if (m_onlineRenewHandler._HandleEvent(pEvt)) return TRUE;
  if (m_udiskRenewHandler.HandleEvent(pEvt)) return TRUE;
  if (m_toolboxHandler._HandleEvent(pEvt)) return TRUE;
  return SDlgBaseWnd::_HandleEvent(pEvt);
}

BOOL CMainDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
  (void)dwMsgMapID;
  return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}

BOOL CMainDlg::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  MSG_WM_CREATE(OnCreate)
  MSG_WM_INITDIALOG(OnInitDialog)
  // Handled: the system never destroys the window on close.
  MSG_WM_DESTROY(OnDestroy)
  MSG_WM_CLOSE(OnClose)
  MSG_WM_COMMAND(OnCommand)
  MSG_WM_SIZE(OnSize)
  MSG_WM_TIMER(OnTimer)
  if (uMsg == WM_GETMINMAXINFO) {
    SHostWnd::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
    return TRUE;
  }
  MESSAGE_HANDLER_EX(WM_MAIN_STARTUP_READY, OnStartupReady)
  MESSAGE_HANDLER_EX(WM_MAIN_TEXT_CALLBACK, OnRunTextCallback)
  MESSAGE_HANDLER_EX(WM_MAIN_CALLBACK, OnRunCallback)
  MESSAGE_HANDLER_EX(WM_ENDSESSION, OnEndSession)
  MESSAGE_HANDLER_EX(WM_MAIN_TASK_ENDED, OnTaskEnded)
  if (m_onlineRenewHandler.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  if (m_udiskRenewHandler.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  if (m_toolboxHandler.OnMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  return SDlgBaseWnd::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}

LRESULT CMainDlg::OnCreate(LPVOID) {
  SetMsgHandled(FALSE);
  if (FAILED(::RegisterDragDrop(m_hWnd, GetDropTarget())))
    MessageBoxW(nullptr, L"Error:主窗口无法注册拖拽", L"提示", MB_OK);
  return 0;
}

// The registration holds the dispatcher; it goes with the window (the base destroys it after).
void CMainDlg::OnDestroy() {
  SetMsgHandled(FALSE);
  ::RevokeDragDrop(m_hWnd);
}

BOOL CMainDlg::OnInitDialog(HWND, LPARAM) {
  m_partCaption = FindChildByName2<SOUI::SCtrlPart>(L"part_caption");
  m_partBottom = FindChildByName2<SOUI::SCtrlPart>(L"part_bottom");
  auto* caption = static_cast<SOUI::SCtrlPart*>(m_partCaption);
  auto* bottom = static_cast<SOUI::SCtrlPart*>(m_partBottom);
  for (int id = kPageOnline; id <= kPageToolbox; ++id) {
    SWindow* button = FindChildByName2<SOUI::SImageButton>(kNavButtons[id]);
    if (!button) continue;
    button->SetID(id);
    if (id == kPageOnline) button->SetCheck(TRUE);
    button->subscribeEvent(SOUI::EVT_CMD, SOUI::Subscriber(&CMainDlg::CheckBusyTasks, this));
  }
  if (m_partCaption) AddPartWindow(m_partCaption);
  if (m_partBottom) AddPartWindow(m_partBottom);
  m_captionHandler = new SOUI::SPartCaption(this, caption, false);
  m_bottomHandler = new SOUI::SPartBottom(this, bottom);
  m_bottomHandler->SetButtonSkins(L"skin_icon_website", L"skin_icon_kefu", L"skin_icon_download");
  if (caption) caption->SetAttribute(L"src", L"LAYOUTGLOBAL:part_main_caption", FALSE);
  if (bottom) bottom->SetAttribute(L"src", L"LAYOUTGLOBAL:part_main_bottom", FALSE);
  if (caption) caption->SetPartHandler(m_captionHandler);
  if (bottom) bottom->SetPartHandler(m_bottomHandler);
  if (GlobalParamsMgr::GetInstance().GetStartFlag() == L"/success" && StartsWith(ServerValue(L"Toolbox"), L'1')) {
    for (const wchar_t* name : kNavButtons)
      if (SWindow* button = FindChildByName(name)) button->SetCheck(FALSE);
    if (SWindow* toolbox = FindChildByName(kNavButtons[kPageToolbox])) toolbox->SetCheck(TRUE);
    if (auto* tabs = FindChildByName2<SOUI::STabCtrl>(L"tabctrl_main")) tabs->SetCurSel(kPageToolbox);
  }
  for (const wchar_t* name : {L"btn_max", L"btn_restore"})
    if (SWindow* button = FindChildByName(name)) button->SetAttribute(L"size", L"0,0", FALSE);
  m_onlineRenewHandler.OnInitPage(GetRoot());
  m_udiskRenewHandler.Init(GetRoot());
  m_toolboxHandler.OnInitPage(GetRoot());
  SetMapValue(GetStatHelper(), L"function_module", L"system_recovery");
  ChangeWindowMessageFilter(WM_COPYDATA, MSGFLT_ADD);
  m_initialized = 1;
  SetMsgHandled(FALSE);
  if (m_partBottom)
    for (const wchar_t* name : {L"btn_web", L"btn_customer", L"btn_update", L"version"})
      if (SWindow* w = m_partBottom->FindChildByName(name)) w->SetAttribute(L"colorText", L"#2786DF", FALSE);
  if (!CBLLRegedit::GetEnablePePlus()) CBLLRegedit::SetEnablePePlus(false);
  return 0;
}

void CMainDlg::OnSize(UINT type, SIZE) {
  SetMsgHandled(FALSE);
  if (!m_initialized) return;
  SWindow* max = FindChildByName(L"btn_max");
  SWindow* restore = FindChildByName(L"btn_restore");
  if (!max || !restore) return;
  if (type == SIZE_MAXIMIZED) restore->SetVisible(TRUE), max->SetVisible(FALSE);
  if (type == SIZE_RESTORED) restore->SetVisible(FALSE), max->SetVisible(TRUE);
}

void CMainDlg::OnMinimize() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); }
void CMainDlg::OnMaximize() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }
void CMainDlg::OnRestore() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0); }

LRESULT CMainDlg::OnRunTextCallback(UINT, WPARAM wParam, LPARAM) {
  std::unique_ptr<TextCallbackRecord> record(reinterpret_cast<TextCallbackRecord*>(wParam));
  std::unique_ptr<char[]> text(record->text);
  record->callback(std::string(text.get()));
  return kCallbackTaken;
}

LRESULT CMainDlg::OnRunCallback(UINT, WPARAM wParam, LPARAM) {
  std::unique_ptr<std::function<void()>> callable(reinterpret_cast<std::function<void()>*>(wParam));
  (*callable)();
  return kCallbackTaken;
}

// The session ends (the display went away): the close that follows asks nothing; a window not
// yet shown gets no close from the system and closes itself.
LRESULT CMainDlg::OnEndSession(UINT, WPARAM wParam, LPARAM) {
  if (!wParam) return 0;
  QXLOG_INFO("the session ends: the program closes");
  m_sessionEnded = true;
  if (!IsWindowVisible(m_hWnd)) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  return 0;
}

void PostCallbackToUi(HWND window, const std::function<void()>& callable) {
  auto payload = std::make_unique<std::function<void()>>(callable);
  if (SendMessageW(window, WM_MAIN_CALLBACK, reinterpret_cast<WPARAM>(payload.get()), 0) == kCallbackTaken)
    payload.release();
}

// ---- start-up

LRESULT CMainDlg::OnStartupReady(UINT, WPARAM, LPARAM) {
  if (SWindow* toolbox = FindChildByName(kNavButtons[kPageToolbox]))
    toolbox->SetVisible(StartsWith(ServerValue(L"Toolbox"), L'0') ? FALSE : TRUE, TRUE);
  ShowWindow(m_hWnd, SW_SHOW);
  ::SetTimer(m_hWnd, TIMER_ID_STARTUP, 0, nullptr);
  ReportNetworkState();
  return 0;
}

void CMainDlg::OnTimer(UINT_PTR id) {
  if (id != TIMER_ID_STARTUP) {
    SetMsgHandled(FALSE);
    return;
  }
  XLDownloaderHelper::Init();
  m_ready = true;
  QXLOG_INFO("main: ready");
  ::KillTimer(m_hWnd, TIMER_ID_STARTUP);
  if (GlobalParamsMgr::GetInstance().GetStartFlag() != L"/success") {
    WelcomeDlg welcome;
    welcome.DoModal(m_hWnd);
    return;
  }
  SOUI::SDlgSuccess result;
  result.DoModal(m_hWnd);
  if (!result.IsAdShown()) PostMessageW(m_hWnd, WM_QUIT, 0, 0);
}

void CMainDlg::ReportNetworkState() {
  std::vector<DeviceInfoRecord> adapters;
  if (EnumNetAdapters(adapters) != 0 || adapters.empty()) return;
  std::map<std::wstring, std::wstring> params;
  for (size_t i = 0; i < adapters.size(); ++i) {
    const std::wstring key = L"network_" + std::to_wstring(i + 1);
    params[key] = adapters[i].description;
    if (!adapters[i].hardwareIds.empty()) params[key + L"_Id"] = adapters[i].hardwareIds.front();
  }
  params[L"event_type"] = L"device";
  SendStatEvent(L"MainWnd", L"", L"user_device", params, L"parameter");
}

// ---- navigation and close guards

int CMainDlg::CurrentPage() {
  auto* tabs = FindChildByName2<SOUI::STabCtrl>(L"tabctrl_main");
  return tabs ? tabs->GetCurSel() : kPageOnline;
}

bool CMainDlg::OnlineIdleForNavigation() { return m_onlineRenewHandler.GetMainHandler()->GetCurPage() == 0; }

bool CMainDlg::OnlineIdleForClosing() {
  const int page = m_onlineRenewHandler.GetMainHandler()->GetCurPage();
  return page == 0 || page == 3;
}

bool CMainDlg::UDiskIdle() {
  const int page = m_udiskRenewHandler.GetCurrentPage();
  return page == 0 || (page == 2 && m_udiskRenewHandler.GetStartRenewHandler()->GetViewState() != 0);
}

void CMainDlg::ShowBusyHint(const wchar_t* line1, const wchar_t* line2) {
  CustomTextDlg box(L"提示", L"好的", L"", 320, 194);
  box.AddLine(line1);
  box.AddLine(line2);
  m_busyHint = &box;
  box.DoModal(m_hWnd);
  m_busyHint = nullptr;
}

// Its loop ends only once the dialog the flow opens next (the agreement) has ended: the hint and
// its mask are hidden now, so that dialog is the only one on show.
void CMainDlg::EndBusyHint() {
  if (!m_busyHint) return;
  SOUI::SDlgBase* dialog = m_busyHint->GetDialog();
  m_busyHint = nullptr;
  if (dialog->m_hWnd) ::ShowWindow(dialog->m_hWnd, SW_HIDE);
  if (SOUI::SDlgBaseWnd* mask = dialog->GetMask()) ::ShowWindow(mask->m_hWnd, SW_HIDE);
  dialog->EndDialog(1);
}

LRESULT CMainDlg::OnTaskEnded(UINT, WPARAM, LPARAM) {
  EndBusyHint();
  return 0;
}

bool CMainDlg::CheckBusyTasks(SOUI::EventArgs* pEvt) {
  static const wchar_t* const kOnlineBusy[] = {L"正在检测系统重装环节，请等待任务结", L"束后再重试"};
  static const wchar_t* const kUDiskBusy[] = {L"正在制作U盘启动盘，请等待任务结束后", L"再重试"};
  auto* button = dynamic_cast<SWindow*>(pEvt->sender);
  const int target = pEvt->idFrom;
  if (target == CurrentPage()) return false;
  const wchar_t* const* hint = nullptr;
  if (target == kPageOnline && !UDiskIdle()) hint = kUDiskBusy;
  if (target == kPageUDisk && !OnlineIdleForNavigation()) hint = kOnlineBusy;
  if (target == kPageToolbox) hint = !OnlineIdleForNavigation() ? kOnlineBusy : !UDiskIdle() ? kUDiskBusy : nullptr;
  if (hint)
    ShowBusyHint(hint[0], hint[1]);
  else
    SwitchTo(target, button);
  return false;
}

void CMainDlg::SwitchTo(int page, SWindow* button) {
  if (auto* tabs = FindChildByName2<SOUI::STabCtrl>(L"tabctrl_main")) tabs->SetCurSel(page);
  if (page == kPageOnline) m_onlineRenewHandler.ShowRenewPage();
  if (page == kPageToolbox) {
    SWindow* root = m_toolboxHandler.GetPageRoot();
    if (SWindow* list = root ? root->FindChildByName(L"scrollview") : nullptr) list->SetFocus();
    m_toolboxHandler.OnStart();
  }
  for (const wchar_t* name : kNavButtons)
    if (SWindow* w = FindChildByName(name)) w->SetCheck(FALSE);
  if (button) button->SetCheck(TRUE);
}

void CMainDlg::OnClose() {
  const int page = CurrentPage();
  if (page == kPageOnline && m_onlineRenewHandler.GetMainHandler()->GetCurPage() == 3)
    m_onlineRenewHandler.GetMainHandler()->GetStartRenewHandler()->OnAppQuit();
  const bool ask =
      !m_sessionEnded && ((page == kPageOnline && !OnlineIdleForClosing()) || (page == kPageUDisk && !UDiskIdle()));
  if (!ask) {
    RequestQuit();
    return;
  }
  // Work that watches the flag holds still while the box is open.
  GlobalParamsMgr::GetInstance().SetPaused(true);
  CustomTextDlg box(L"提示", L"确定", L"取消", 320, 232);
  box.SetInterHeight(5);
  box.SetTextTop(53);
  box.AddLine(L"是否关闭软件，停止重装？");
  box.AddLine(L"停止重装不会对当前系统产生影响");
  if (box.DoModal(m_hWnd) == 1) RequestQuit();
  GlobalParamsMgr::GetInstance().SetPaused(false);
}

void CMainDlg::RequestQuit() {
  if (m_captionHandler && m_captionHandler->OnCloseProgram(false) == 1) PostMessageW(m_hWnd, WM_QUIT, 0, 0);
}

// ---- commands

void CMainDlg::OnCommand(UINT code, int id, HWND) {
  // Every command goes on to the bars, handled here or not.
  SetMsgHandled(FALSE);
  if (code != 0) return;
  switch (id) {
    case kCmdHide:
      ShowWindow(m_hWnd, SW_HIDE);
      break;
    case kCmdToggle:
      if (::IsWindowVisible(m_hWnd))
        ShowWindow(m_hWnd, SW_HIDE);
      else
        ActivateWindowZOrder(m_hWnd, HWND_TOP);
      break;
    case kCmdClose:
      OnClose();
      break;
    case kCmdCleanCache:
      CleanCache();
      break;
    case kCmdPePlus:
      TogglePePlus();
      break;
  }
}

void CMainDlg::CleanCache() {
  if (ShowBox(m_hWnd, L"清理", L"取消", 300, 224,
              {L"      清理缓存将删除历史下载的所有文", L"件，确定继续执行该操作吗?"}) != 1)
    return;
  const int page = CurrentPage();
  const bool allowed = (page == kPageOnline && m_onlineRenewHandler.GetMainHandler()->GetCurPage() == 0) ||
                       (page == kPageUDisk && m_udiskRenewHandler.GetCurrentPage() == 0);
  if (!allowed) {
    ShowBox(m_hWnd, L"确定", L"", 300, 204, {L"清理失败，请任务结束后重试！"});
    return;
  }
  int64_t freed = 0;
  {
    CleanCacheDlg cleaner;
    cleaner.DoModal(m_hWnd);
    freed = cleaner.GetFreedBytes();
  }
  if (freed == 0) {
    ShowBox(m_hWnd, L"确定", L"", 300, 204, {L"暂无可清理的缓存！"});
    return;
  }
  const std::wstring size = ByteSize::AutoScale(ByteSize::FromBytes(static_cast<uint64_t>(freed))).ToString(2);
  ShowBox(m_hWnd, L"确定", L"", 300, 204, {(L"清理完成，已经释放" + size + L"空间！").c_str()});
}

void CMainDlg::TogglePePlus() {
  CBLLRegedit::SetEnablePePlus(!CBLLRegedit::IsEnablePePlus());
  QXLOG_INFO(L"注册表开启PE Plus状态: {}", CBLLRegedit::IsEnablePePlus());
  ShowBox(m_hWnd, L"确定", L"", 280, 184, {L"修复完成，请重新运行重装流程"});
}
