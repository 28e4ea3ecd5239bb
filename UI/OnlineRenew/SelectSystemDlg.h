// The modal dialog in which the user chooses the image to install: it loads the catalogue itself,
// shows one button per family in the server's order and the family's images as tiles, preselects
// the current choice (or the best fit) and hands back the image last selected.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "EasyDlgBase.h"
#include "SelectedSystem.h"
#include "StopServingSends.h"
#include "TaskScheduler.h"

class SystemInfoTileViewAdapter;

class SelectSystemDlg : public EasyDlgBase {
 public:
  // The loading dots' timer and its period.
  static constexpr UINT_PTR kDotsTimer = 55;
  static constexpr UINT kDotsPeriodMs = 400;

  // `machineRules` off (the USB maker) shows no tile as not supported; the mode number is the
  // caller's and changes nothing.
  explicit SelectSystemDlg(bool machineRules, int mode = 0);
  // Stops the load while serving what it still sends to this thread.
  ~SelectSystemDlg() override;

  int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) override;
  int OnClose() override { return 1; }
  int OnConfirm() override { return 1; }
  int OnCancel() override { return 1; }
  void OnTimer(UINT_PTR id) override;
  // 1 confirmed, 2 cancelled, 8 closed.
  INT_PTR DoModal(HWND owner) override { return EasyDlgBase::DoModal(owner); }

  void SetCurrentSystem(const SelectedSystemImageInfo& record) { preselection_ = record; }
  // The image last reported by the tiles; empty until then.
  const SelectedSystemImageInfo& GetResult() const { return result_; }
  // A state word ("MSG_ID_LOADING", ... "MSG_ID_LOAD_SUCCESS"), on the dialog's thread.
  void OnInvokeMethod(const std::string& state);
  bool OnFamilyClick(SOUI::EventArgs* pEvt);
  void OnImageSelected(const SelectedSystemImageInfo& record);

  SystemInfoTileViewAdapter* GetAdapter() const { return adapter_; }
  const std::vector<SystemInfo>& GetSystems() const { return systems_; }

 private:
  int32_t LoadMirrorList(const std::shared_ptr<task_scheduler::Context>& context);
  // The state handed to the UI thread, unless the task was asked to stop.
  void Switch(const std::string& state, const std::shared_ptr<task_scheduler::Context>& context);
  // What the reply makes of the list: "MSG_ID_LOAD_SUCCESS" or "MSG_ID_LOAD_FAILED".
  std::string ReadReply(int status, const std::string& body);
  void ArrangeList();
  SOUI::SWindow* Child(const wchar_t* name) const;

  bool machineRules_;
  SOUI::SDlgBase* root_ = nullptr;
  SystemInfoTileViewAdapter* adapter_ = nullptr;  // held by the tile view
  std::vector<SystemInfo> systems_;
  SelectedSystemImageInfo result_;
  std::wstring dots_;
  std::atomic<bool> closing_{false};
  ClosingPause pause_;  // the load's pause, ended when the dialog goes
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
  SelectedSystemImageInfo preselection_;
};
