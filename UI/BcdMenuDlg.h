// The boot menu manager: the entries of the boot manager's display order by their descriptions,
// the running system's marked and kept; any other deleted after a confirmation. The entries are
// read on a worker of the dialog's own scheduler and handed to the UI thread; the deletion runs on
// the UI thread.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BcdMenuItem.h"
#include "EasyDlgBase.h"
#include "TaskScheduler.h"

namespace SOUI {
class SComboBoxEx;
}

class BcdMenuDlg : public EasyDlgBase {
 public:
  BcdMenuDlg();
  // Stops the scheduler and waits for its workers: a refresh still querying the tool finishes its
  // runs but delivers nothing.
  ~BcdMenuDlg() override;

  // 2 btn_cancel, 8 btn_close; the delete button never ends it.
  INT_PTR DoModal(HWND owner) override { return EasyDlgBase::DoModal(owner); }

  int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) override;
  int OnClose() override;
  void OnDestroy() override {}
  // The delete button: confirms, deletes on "确定", refreshes in every case; stays open.
  int OnConfirm() override;
  int OnCancel() override { return 1; }
  void OnTimer(UINT_PTR id) override { (void)id; }

  // Starts a refresh of the list unless one is running.
  void UpdateItems();
  // A refresh is running: its delivery, if any, is not yet posted to the UI thread.
  bool IsRefreshing() const;
  // The refresh's delivery on the UI thread: fills the combo box and selects the first item.
  void OnInsertItems(const std::string& text);
  // The delete button is off for the entry in use; no selection leaves it as it is.
  bool OnSelectSystemChanged(SOUI::EventArgs* e);

 private:
  int32_t Refresh(std::shared_ptr<task_scheduler::Context> context);
  SOUI::SComboBoxEx* Combo() const;

  SOUI::SDlgBase* m_dialogWnd = nullptr;
  // The UI thread takes it again while it holds it (a selection event inside OnConfirm).
  std::recursive_mutex m_itemsLock;
  std::vector<BcdMenuItem> m_items;  // m_itemsLock; positions equal the combo box's
  std::unique_ptr<task_scheduler::Scheduler> m_scheduler;
};
