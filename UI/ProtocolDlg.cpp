#include "ProtocolDlg.h"

#include <exception>
#include <vector>

#include "FileUtility.h"
#include "OsFacts.h"
#include "QXLog.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "Utility.h"
#include "drive/describe.h"
#include "drive/identify.h"

namespace {

constexpr int kFirstOptionalNumber = 5;
constexpr int kBaseHeight = 380;
constexpr int kNotebookHeight = 60;
constexpr int kBitLockerHeight = 75;
// The shadow's frame around the box.
constexpr int kAgreementShadow = 10;

std::wstring CountdownText(int seconds) { return L"继续重装(" + std::to_wstring(seconds) + L"s)"; }

}  // namespace

ProtocolDlg::ProtocolDlg(const std::wstring& targetSystem)
    : EasyDlgBase(L"LAYOUT:XML_DLG_PROTOCOL"), targetSystem_(targetSystem) {}

int ProtocolDlg::OnInitDialog(SOUI::SDlgBase* dialog, HWND, LPARAM) {
  dialog_ = dialog;
  confirm_ = dialog->FindChildByName(L"btn_confirm");
  agree_ = dialog->FindChildByName(L"chk_protocol");
  tip_ = dialog->FindChildByName(L"window_tip");
  const wchar_t* drives[] = {L"text_sysdrive1", L"text_sysdrive2", L"text_sysdrive3", L"text_sysdrive4"};
  for (int i = 0; i < 4; ++i) sysDrives_[i] = dialog->FindChildByName(drives[i]);
  notebookLine_ = dialog->FindChildByName(L"text_notebook_tip");
  bitLockerLine_ = dialog->FindChildByName(L"text_bitlocker_tip");
  int number = kFirstOptionalNumber;
  int height = kBaseHeight;
  SetUpNotebookLine(&number, &height);
  SetUpBitLockerLine(&number, &height);
  if (SOUI::SWindow* shadow = dialog->FindChildByName(L"dlg_main_shadow"))
    shadow->SetAttribute(L"height", std::to_wstring(height + kAgreementShadow).c_str(), FALSE);
  if (SOUI::SWindow* box = dialog->FindChildByName(L"dlg_main"))
    box->SetAttribute(L"height", std::to_wstring(height).c_str(), FALSE);
  std::wstring caption;
  if (!GetOSCaptionChecked(&caption)) caption = L"未识别";
  SetText(L"text_origin_sys_version", caption);
  SetText(L"text_dst_sys_version", targetSystem_);
  const std::wstring letter(1, static_cast<wchar_t>(static_cast<unsigned char>(Utility::GetSystemDriveLetter())));
  for (SOUI::SWindow* drive : sysDrives_)
    if (drive) drive->SetWindowText(letter.c_str());
  SetLink(L"link_activation", "support/7395.html");
  SetLink(L"link_bitlocker_tutorial", "support/4068.html");
  if (confirm_) confirm_->SetWindowText(CountdownText(countdown_).c_str());
  ::SetTimer(dialog->m_hWnd, kCountdownTimer, kCountdownPeriodMs, nullptr);
  return 0;
}

// A power status that cannot be read counts as a notebook: the line asks for mains power, which
// costs a desktop's user nothing, while missing it could cost a notebook's its system.
void ProtocolDlg::SetUpNotebookLine(int* number, int* height) {
  bool notebook = true;
  try {
    notebook = Utility::HasBattery();
  } catch (const std::exception& e) {
    QXLOG_ERROR("power status unknown, the notebook line shows: {}", e.what());
  }
  if (!notebook) {
    if (notebookLine_) notebookLine_->SetAttribute(L"visible", L"0", FALSE);
    return;
  }
  *height += kNotebookHeight;
  ShowLine(notebookLine_, (*number)++);
}

void ProtocolDlg::SetUpBitLockerLine(int* number, int* height) {
  std::vector<FixedDriveInfo> drives;
  EnumFixedDrives(&drives);
  std::wstring letters;
  for (const FixedDriveInfo& drive : drives) {
    const std::wstring volume = StrFormatW(L"\\\\?\\%c:", static_cast<wchar_t>(drive.Letter));
    if (IsBitLockerVolume(volume.c_str()) == 1)
      letters += std::wstring(1, static_cast<wchar_t>(drive.Letter)) + L"盘、";
  }
  if (letters.empty()) {
    if (bitLockerLine_) bitLockerLine_->SetAttribute(L"visible", L"0", FALSE);
    return;
  }
  *height += kBitLockerHeight;
  ShowLine(bitLockerLine_, (*number)++);
  SetText(L"text_bitlocker_letters", letters);
}

void ProtocolDlg::ShowLine(SOUI::SWindow* line, int number) {
  if (!line) return;
  if (SOUI::SWindow* n = line->FindChildByName(L"text_number")) n->SetWindowText(std::to_wstring(number).c_str());
  line->SetAttribute(L"visible", L"1", FALSE);
}

void ProtocolDlg::SetText(const wchar_t* name, const std::wstring& text) {
  if (SOUI::SWindow* w = dialog_->FindChildByName(name)) w->SetWindowText(text.c_str());
}

// The maker's support articles lie on its site; without one the links open nothing.
void ProtocolDlg::SetLink(const wchar_t* name, const char* path) {
  const std::string& site = ServiceSettings::Load().site_base;
  SOUI::SWindow* link = dialog_->FindChildByName(name);
  if (link && !site.empty()) link->SetAttribute(L"href", Utf82UnicodeStr(site + path).c_str(), FALSE);
}

bool ProtocolDlg::Agreed() const {
  auto* box = SOUI::sobj_cast<SOUI::SCheckBox>(agree_);
  return box && box->IsChecked();
}

int ProtocolDlg::OnConfirm() {
  if (Agreed()) return 1;
  hintMs_ = kHintMs;
  ::KillTimer(dialog_->m_hWnd, kHintTimer);
  ::SetTimer(dialog_->m_hWnd, kHintTimer, kHintPeriodMs, nullptr);
  return 0;
}

void ProtocolDlg::OnTimer(UINT_PTR id) {
  if (id == kCountdownTimer) {
    if (--countdown_ > 0) {
      if (confirm_) confirm_->SetWindowText(CountdownText(countdown_).c_str());
      return;
    }
    if (confirm_) {
      confirm_->SetAttribute(L"enable", L"1", FALSE);
      confirm_->SetWindowText(L"继续重装");
    }
    ::KillTimer(dialog_->m_hWnd, kCountdownTimer);
  } else if (id == kHintTimer) {
    if (Agreed() || hintMs_ <= 0) {
      if (tip_) tip_->SetAttribute(L"visible", L"0", FALSE);
      ::KillTimer(dialog_->m_hWnd, kHintTimer);
      return;
    }
    hintMs_ -= static_cast<int>(kHintPeriodMs);
    if (tip_) tip_->SetAttribute(L"visible", L"1", FALSE);
  }
}
