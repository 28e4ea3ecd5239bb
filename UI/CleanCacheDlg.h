// The download-cache cleaner: a worker of its own scheduler deletes "#:\$$QXReNewSystem$$" on every
// fixed drive while a small panel shows "正在清理缓存" with running dots; the dialog ends itself
// with 1 when the work is done, and the caller then reads the bytes freed.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EasyDlgBase.h"
#include "TaskScheduler.h"

class CleanCacheDlg : public EasyDlgBase {
 public:
  // The dots' timer on the dialog's window and its period.
  static constexpr UINT_PTR kDotsTimer = 62;
  static constexpr UINT kDotsPeriodMs = 500;

  CleanCacheDlg();
  // Stops the scheduler while serving what its worker may still send to this thread.
  ~CleanCacheDlg() override;

  int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) override;
  int OnClose() override { return 1; }
  void OnDestroy() override {}
  int OnConfirm() override { return 1; }
  int OnCancel() override { return 1; }
  LRESULT OnCreate(CREATESTRUCTW* cs) override {
    (void)cs;
    return 0;
  }
  void OnTimer(UINT_PTR id) override;
  // 1 once the cleaning has finished. Neither Esc nor a close request ends it before.
  INT_PTR DoModal(HWND owner) override { return EasyDlgBase::DoModal(owner); }

  // Final once DoModal has returned; 0 when no cache was found.
  int64_t GetFreedBytes() const { return m_freedBytes.load(); }
  // One more dot, back to one after three.
  void UpdateTipText();
  // The worker: every fixed drive's cache, then the dialog's end on the UI thread, also when it throws.
  int32_t CleanCaches();

 protected:
  // The letters of the fixed drives, in letter order.
  virtual std::vector<wchar_t> FixedDriveLetters();

 private:
  // The bytes one drive's cache freed.
  static int64_t CleanDrive(wchar_t letter);

  SOUI::SDlgBase* m_dialogWnd = nullptr;
  std::wstring m_dots;
  std::unique_ptr<task_scheduler::Scheduler> m_scheduler;
  std::atomic<int64_t> m_freedBytes{0};
  // Set when the dialog object goes: a closing step delivered after it does nothing.
  std::atomic<bool> m_closing{false};
};
