#include "OnlineRenewSelectWorkHandler.h"

#include <fmt/xchar.h>

#include "FileUtility.h"
#include "LastSelectedImage.h"
#include "MainDlg.h"
#include "OsFacts.h"
#include "PageContainer.h"
#include "QXLog.h"
#include "SelectSystemDlg.h"
#include "StopServingSends.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "WindowsUtility.h"
#include "drive/identify.h"

namespace {

using SOUI::SWindow;

// The display text of a choice: system and image names.
std::wstring DisplayText(const SelectedSystemImageInfo& choice) {
  return StrUtil::Utf8ViewToWide(choice.system_name + " " + choice.mirror.mirror_name);
}

// Logged at the task's end, whatever path it takes.
struct TaskEndLine {
  ~TaskEndLine() { QXLOG_TRACE(L"===END===  在线重装 系统选择 结束 ===END=== "); }
};

}  // namespace

OnlineRenewSelectWorkHandler::OnlineRenewSelectWorkHandler(OnlineRenewHandler* parent)
    : parent_(parent), scheduler_(MakeTaskScheduler()) {}

OnlineRenewSelectWorkHandler::~OnlineRenewSelectWorkHandler() {
  // Nothing is sent once the pauses end: the tasks find the flag first.
  closing_ = true;
  pause_.Close();
  if (scheduler_) StopAllServingSends(*scheduler_, closing_);
  scheduler_.reset();
}

SWindow* OnlineRenewSelectWorkHandler::Child(const wchar_t* name) const {
  return page_ ? page_->FindChildByName(name) : nullptr;
}

BOOL OnlineRenewSelectWorkHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  if (pEvt->GetID() != SOUI::EVT_CMD) return FALSE;
  SWindow* sender = SOUI::sobj_cast<SWindow>(pEvt->sender);
  if (!sender) return FALSE;
  const std::wstring name = sender->GetName();
  if (name == L"btn_renew") {
    OnBtnRenew();
  } else if (name == L"wnd_info_refresh") {
    OnInfoRefresh();
  } else if (name == L"btn_select_system") {
    OnBtnSelectSystem();
  } else {
    return FALSE;
  }
  pEvt->bubbleUp = false;
  return TRUE;
}

BOOL OnlineRenewSelectWorkHandler::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                        LRESULT& lResult) {
  (void)hWnd, (void)wParam, (void)lParam, (void)lResult;
  const int saved = msgHandled_;
  BOOL handled = FALSE;
  if (uMsg == WM_TIMER) {
    // The page owns no timer: the message goes on.
    msgHandled_ = FALSE;
    handled = msgHandled_;
  }
  msgHandled_ = saved;
  return handled;
}

void OnlineRenewSelectWorkHandler::OnInit(SWindow* root) {
  root_ = root;
  owner_ = root->GetContainer() ? root->GetContainer()->GetHostHwnd() : nullptr;
  page_ = root->FindChildByName(L"page_online_renew_select_work");
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work");
  if (workTab_)
    workTab_->subscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                             SOUI::Subscriber(&OnlineRenewSelectWorkHandler::OnWorkTabChanged, this));
  scheduler_->AddTaskNewId([this](std::shared_ptr<task_scheduler::Context> context) { return CatalogueTask(context); });
  RefreshSystemInfo();
}

bool OnlineRenewSelectWorkHandler::OnWorkTabChanged(SOUI::EventArgs* pEvt) {
  if (static_cast<SOUI::EventTabSelChanged*>(pEvt)->uNewSel != 0) return false;
  auto* status = root_ ? root_->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_status") : nullptr;
  if (status) status->SetCurSel(0);
  RefreshSystemInfo();
  return false;
}

void OnlineRenewSelectWorkHandler::Deliver(const std::function<void()>& step) {
  if (closing_.load()) return;
  PostCallbackToUi(owner_, [this, step] {
    if (!closing_.load()) step();
  });
}

int32_t OnlineRenewSelectWorkHandler::CatalogueTask(const std::shared_ptr<task_scheduler::Context>& context) {
  QXLOG_TRACE(L"===BEGIN===  在线重装 系统选择 开始 ===BEGIN=== ");
  TaskEndLine endLine;
  CMainDlg* main = CMainDlg::Instance();
  while (main && !main->IsReady() && context->GetState() == 0)
    if (!pause_.Pause(100)) break;
  if (!WinUtil::IsNetworkAvailable()) {
    pause_.Pause(1500);
    return 0;
  }
  QXLOG_TRACE(L"正在获取系统镜像信息...");
  std::optional<DefaultImageChoice> found = CSrvProduct::LoadImageCatalogue();
  if (found && context->GetState() == 0) {
    const SelectedSystemImageInfo& record = found->selected;
    Deliver([this, &record] {
      choice_ = record;
      ShowChoice();
      UpdateRenewButton();
    });
  }
  return 0;
}

void OnlineRenewSelectWorkHandler::ShowChoice() {
  if (SWindow* text = Child(L"text_select_system")) text->SetWindowText(DisplayText(choice_).c_str());
}

void OnlineRenewSelectWorkHandler::RefreshSystemInfo() {
  if (!page_) return;
  const bool locked = IsSysDriveBitLocker();
  if (SWindow* text = Child(L"text_system")) text->SetWindowText(GetOSCaption().c_str());
  const wchar_t letter = Utility::GetSystemDriveLetterW();
  if (SWindow* tip = Child(L"wnd_bitlocker_tip")) tip->SetVisible(locked, TRUE);
  const std::wstring letterText = locked ? fmt::format(L"{}: [加密]", letter) : fmt::format(L"{}:", letter);
  if (SWindow* text = Child(L"text_system_letter")) text->SetWindowText(letterText.c_str());
  const std::wstring style = GetPartitionStyleName();
  BOOL oem = FALSE;
  const std::wstring volume = fmt::format(L"\\\\?\\{}:", letter);
  std::wstring styleText = style;
  if (HasOemPartition(volume.c_str(), &oem) == 0 && oem) {
    styleText = fmt::format(L"{} 存在OEM分区", style);
    QXLOG_TRACE(L"存在OEM分区");
  }
  if (SWindow* text = Child(L"text_parition_type")) text->SetWindowText(styleText.c_str());
  if (SWindow* tip = Child(L"wnd_partition_gpt_tip")) tip->SetVisible(style == L"GPT", TRUE);
  UpdateRenewButton();
  scheduler_->AddTaskNewId([this](std::shared_ptr<task_scheduler::Context>) {
    Deliver([this] {
      if (SWindow* panel = Child(L"select_work_info_detail")) panel->SetVisible(FALSE, TRUE);
    });
    pause_.Pause(100);
    Deliver([this] {
      if (SWindow* panel = Child(L"select_work_info_detail")) panel->SetVisible(TRUE, TRUE);
    });
    return 0;
  });
}

void OnlineRenewSelectWorkHandler::UpdateRenewButton() {
  SWindow* button = Child(L"btn_renew");
  if (!button) return;
  button->EnableWindow(!choice_.system_name.empty() && !IsSysDriveBitLocker(), TRUE);
}

void OnlineRenewSelectWorkHandler::OnInfoRefresh() { RefreshSystemInfo(); }

void OnlineRenewSelectWorkHandler::OnBtnSelectSystem() {
  SelectSystemDlg dialog(true);
  dialog.SetCurrentSystem(choice_);
  const INT_PTR code = dialog.DoModal(owner_);
  ApplyDialogResult(code, dialog.GetResult());
}

void OnlineRenewSelectWorkHandler::ApplyDialogResult(INT_PTR code, const SelectedSystemImageInfo& result) {
  if (code != 1) return;
  // A confirmation without a chosen image keeps the current choice: an empty one would enable the
  // start button for nothing and overwrite the saved image.
  if (result.system_name.empty()) {
    UpdateRenewButton();
    return;
  }
  choice_ = result;
  ShowChoice();
  if (SWindow* button = Child(L"btn_renew")) button->EnableWindow(TRUE, TRUE);
  SaveLastSelectedImage(choice_);
}

void OnlineRenewSelectWorkHandler::OnBtnRenew() {
  if (workTab_) workTab_->SetCurSel(1);
}
