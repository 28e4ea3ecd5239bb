#include "FormatTipDlg.h"

#include <cwctype>

#include "ByteSizeTime.h"
#include "QXLog.h"
#include "StopServingSends.h"

FormatTipDlg::FormatTipDlg(const UsbDeviceInfo& device, bool bootDrive, bool largeImage)
    : EasyDlgBase(L"LAYOUT:XML_FORMAT_TIP"),
      m_device(device),
      m_scheduler(MakeTaskScheduler()),
      m_bootDrive(bootDrive),
      m_largeImage(largeImage) {}

FormatTipDlg::~FormatTipDlg() {
  if (m_scheduler) StopAllServingSends(*m_scheduler, m_closing);
  m_scheduler.reset();
}

int FormatTipDlg::OnInitDialog(SOUI::SDlgBase* dialog, HWND, LPARAM) {
  m_host = dialog;
  ::SetTimer(dialog->m_hWnd, kDotsTimer, kDotsPeriodMs, nullptr);
  UpdateProgressText();
  m_scheduler->AddTopTask("FORMAT_DEVICE", [this](std::shared_ptr<task_scheduler::Context> context) {
    return RunFormatWork(this, std::move(context));
  });
  return 0;
}

void FormatTipDlg::OnTimer(UINT_PTR id) {
  if (id == kDotsTimer) UpdateProgressText();
}

void FormatTipDlg::UpdateProgressText() {
  std::wstring letters;
  for (char letter : m_device.DriveLetters) {
    letters += static_cast<wchar_t>(std::towupper(static_cast<unsigned char>(letter)));
    letters += L':';
  }
  m_dots += L".";
  if (m_dots.size() > 3) m_dots = L".";
  const std::wstring size = ByteSize::AutoScale(ByteSize::FromBytes(m_device.Size)).ToString(2);
  const std::wstring text = L"正在格式化U盘[" + letters + size + L"]，请勿移动U盘设备" + m_dots;
  if (!m_host) return;
  if (SOUI::SWindow* tip = m_host->FindChildByName(L"text_show_tip")) tip->SetWindowText(text.c_str());
}

void FormatTipDlg::OnFormatDone() {
  m_host->EndDialog(m_result != 0 ? 2 : 1);
  QXLOG_TRACE(L"===END=== 格式化弹窗结束 ===END===");
}

void FormatTipDlg::PostFormatResult() {
  RunOnUiThread([this] {
    if (!m_closing.load()) OnFormatDone();
  });
}
