#include "UDiskRenewPrepare.h"

#include <cwctype>

#include "ByteSizeTime.h"
#include "CustomTextDlg.h"
#include "FormatTipDlg.h"
#include "OnlineRenew/SelectSystemDlg.h"

namespace UDiskRenewPrepare {

std::wstring DriveText(const UsbDeviceInfo& drive) {
  std::wstring text;
  for (char letter : drive.DriveLetters) {
    text += static_cast<wchar_t>(std::towupper(static_cast<unsigned char>(letter)));
    text += L':';
  }
  return text + ByteSize::AutoScale(ByteSize::FromBytes(drive.Size)).ToString(2);
}

std::vector<std::wstring> FailureLines(const std::wstring& drive, uint32_t code) {
  wchar_t hex[16] = L"";
  swprintf_s(hex, 16, L"%x", code);
  return {L"U盘[" + drive + L"]格式化失败！", std::wstring(L"错误码：0x") + hex};
}

void ShowTip(HWND owner, int width, int height, const std::vector<std::wstring>& lines, int spacing) {
  CustomTextDlg tip(L"提示", L"确定", L"", width, height);
  tip.SetInterHeight(spacing);
  for (const std::wstring& line : lines) tip.AddLine(line);
  tip.DoModal(owner);
}

Outcome Run(HWND owner, const UsbDeviceInfo& drive, bool bootDrive, bool largeImage) {
  Outcome out;
  FormatTipDlg dialog(drive, bootDrive, largeImage);
  out.end = dialog.DoModal(owner);
  out.code = static_cast<uint32_t>(dialog.GetResult());
  out.peLetter = dialog.GetPeDriveLetter();
  out.dataLetter = dialog.GetDataDriveLetter();
  return out;
}

bool ChooseSystem(HWND owner, SelectedSystemInfo* system) {
  SelectSystemDlg dialog(false, 2);
  dialog.SetCurrentSystem(*system);
  if (dialog.DoModal(owner) != 1) return false;
  *system = dialog.GetResult();
  return true;
}

}  // namespace UDiskRenewPrepare
