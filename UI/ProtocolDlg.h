// The last confirmation before an online reinstall: what will be wiped, that activation is not
// included, and when they apply the notebook's mains power and the BitLocker drives, in numbered
// lines. The confirm button waits out a five-second countdown and is accepted only with the
// agreement ticked; otherwise a bubble points at the check box for two seconds.
#pragma once
#include <string>

#include "EasyDlgBase.h"

class ProtocolDlg : public EasyDlgBase {
 public:
  static constexpr UINT_PTR kCountdownTimer = 52;
  static constexpr UINT_PTR kHintTimer = 53;
  static constexpr UINT kCountdownPeriodMs = 1000;
  static constexpr UINT kHintPeriodMs = 100;
  static constexpr int kHintMs = 2000;

  // The chosen system's display name, shown after "系统重装为：".
  explicit ProtocolDlg(const std::wstring& targetSystem);

  // 1 agreed, 2 btn_cancel, 8 btn_close.
  INT_PTR DoModal(HWND owner) override { return EasyDlgBase::DoModal(owner); }

  int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) override;
  int OnClose() override { return 0; }
  // 1 with the box ticked; else 0 after the hint's timer is armed.
  int OnConfirm() override;
  int OnCancel() override { return 1; }
  void OnTimer(UINT_PTR id) override;

 private:
  // The notebook line's number and height when it shows; the next number either way.
  void SetUpNotebookLine(int* number, int* height);
  void SetUpBitLockerLine(int* number, int* height);
  void SetText(const wchar_t* name, const std::wstring& text);
  void SetLink(const wchar_t* name, const char* path);
  void ShowLine(SOUI::SWindow* line, int number);
  bool Agreed() const;

  std::wstring targetSystem_;
  SOUI::SDlgBase* dialog_ = nullptr;
  SOUI::SWindow* confirm_ = nullptr;
  SOUI::SWindow* agree_ = nullptr;
  SOUI::SWindow* tip_ = nullptr;
  SOUI::SWindow* sysDrives_[4] = {};
  SOUI::SWindow* notebookLine_ = nullptr;
  SOUI::SWindow* bitLockerLine_ = nullptr;
  int countdown_ = 5;
  int hintMs_ = kHintMs;
};
