#include "BcdMenuDlg.h"

#include "CustomTextDlg.h"
#include "DlgOwnerStack.h"
#include "QXLog.h"
#include "StringConvert.h"
#include "uikit/SComboBoxEx.h"

namespace {

constexpr char kRefreshTask[] = "UPDATE_BCDEDIT_ITEMS";
constexpr char kCurrent[] = "{current}";

}  // namespace

BcdMenuDlg::BcdMenuDlg() : EasyDlgBase(L"LAYOUT:XML_DLG_BCD_MENU"), m_scheduler(MakeTaskScheduler()) {}

BcdMenuDlg::~BcdMenuDlg() {
  m_scheduler->StopAll();
  m_scheduler.reset();
}

SOUI::SComboBoxEx* BcdMenuDlg::Combo() const {
  return m_dialogWnd ? m_dialogWnd->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_bcdmenu_select_system") : nullptr;
}

int BcdMenuDlg::OnInitDialog(SOUI::SDlgBase* dialog, HWND, LPARAM) {
  QXLOG_TRACE("===BEGIN=== U盘重装 启动菜单管理弹窗 开始 ===BEGIN=== ");
  m_dialogWnd = dialog;
  // Over the middle of the window that opened it.
  dialog->CenterWindow(::GetParent(dialog->m_hWnd));
  if (SOUI::SComboBoxEx* combo = Combo())
    combo->subscribeEvent(SOUI::EVT_CB_SELCHANGE, SOUI::Subscriber(&BcdMenuDlg::OnSelectSystemChanged, this));
  UpdateItems();
  return 0;
}

int BcdMenuDlg::OnClose() {
  QXLOG_TRACE("===END===  U盘重装 启动菜单管理弹窗 结束 ===END=== ");
  return 1;
}

bool BcdMenuDlg::IsRefreshing() const {
  bool finished = false;
  return m_scheduler->QueryTask(kRefreshTask, finished).code == 0 && !finished;
}

void BcdMenuDlg::UpdateItems() {
  if (IsRefreshing()) return;
  if (SOUI::SComboBoxEx* combo = Combo()) {
    combo->ResetContent();
    combo->CloseUp();
  }
  {
    std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
    m_items.clear();
  }
  m_scheduler->AddTopTask(
      kRefreshTask, [this](std::shared_ptr<task_scheduler::Context> context) { return Refresh(std::move(context)); });
}

int32_t BcdMenuDlg::Refresh(std::shared_ptr<task_scheduler::Context> context) {
  {
    std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
    std::vector<std::string> ids;
    try {
      ids = GetBcdDisplayOrder();
    } catch (const std::exception& e) {
      QXLOG_ERROR("获取启动菜单列表失败，异常信息：{}", e.what());
      return static_cast<int32_t>(GetLastError());
    }
    for (const std::string& id : ids) {
      try {
        m_items.push_back(BcdMenuItem{id, GetBcdDescription(id), false});
      } catch (const std::exception& e) {
        QXLOG_ERROR("获取启动项信息失败，Id：{}，异常信息：{}", id, e.what());
        return static_cast<int32_t>(GetLastError());
      }
    }
    for (BcdMenuItem& item : m_items) item.inUse = item.id == kCurrent;
  }
  // Released first: the UI thread takes the lock while it fills the list.
  if (context->GetState() != 1)
    PostToUiThread("MSG_ID_INSERT_ITEM", [this](const std::string& text) { OnInsertItems(text); });
  return 0;
}

void BcdMenuDlg::OnInsertItems(const std::string&) {
  SOUI::SComboBoxEx* combo = Combo();
  if (!combo) return;
  // No other refresh starts before this one has ended: the items stay as they are.
  for (const BcdMenuItem& item : m_items)
    combo->InsertItem(-1, (Acsi2WideByteStr(item.description) + (item.inUse ? L"(正在使用,不可删除)" : L"")).c_str(), 0,
                      0);
  combo->SetCurSel(0);
}

bool BcdMenuDlg::OnSelectSystemChanged(SOUI::EventArgs* e) {
  auto* combo = SOUI::sobj_cast<SOUI::SComboBoxEx>(e->sender);
  const int selected = combo ? combo->GetCurSel() : -1;
  std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
  if (selected < 0 || selected >= static_cast<int>(m_items.size()) || !m_dialogWnd) return true;
  if (SOUI::SWindow* button = m_dialogWnd->FindChildByName(L"btn_confirm"))
    button->EnableWindow(m_items[selected].inUse ? FALSE : TRUE, TRUE);
  return true;
}

int BcdMenuDlg::OnConfirm() {
  SOUI::SComboBoxEx* combo = Combo();
  const int selected = combo ? combo->GetCurSel() : -1;
  std::lock_guard<std::recursive_mutex> hold(m_itemsLock);
  if (selected >= 0 && selected < static_cast<int>(m_items.size())) {
    const BcdMenuItem item = m_items[selected];
    // The right, highlighted button keeps the entry; only "确定" on the left deletes it.
    CustomTextDlg confirm(L"提示", L"取消", L"确定", 320, 204);
    confirm.AddLine(L"确定删除" + Acsi2WideByteStr(item.description) + L"开机启动菜单吗?");
    if (confirm.DoModal(CDlgOwnerStack::Instance().GetTopVisibleWindow()) == 2) DeleteBcdEntry(item.id);
  }
  UpdateItems();
  return 0;
}
