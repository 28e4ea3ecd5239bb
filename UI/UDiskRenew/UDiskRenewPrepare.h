// What the make and restore commands of the USB page share: the drive's text in their tips, the
// tips themselves, the preparation dialog's run and the system dialog's run.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SrvProduct.h"
#include "drive/usb.h"

namespace UDiskRenewPrepare {

struct Outcome {
  INT_PTR end = 2;         // the dialog's end code: 1 prepared, 2 or 8 failed
  uint32_t code = 0;       // the Windows error code of the failed step
  char peLetter = '\xFF';  // 0xFF: none given
  char dataLetter = '\xFF';
};

// The drive's letters ("E:F:") directly followed by its capacity ("14.91GB").
std::wstring DriveText(const UsbDeviceInfo& drive);
// The failure lines of a result tip; the code in lower-case hexadecimal.
std::vector<std::wstring> FailureLines(const std::wstring& drive, uint32_t code);
// A "提示" box with one button and the lines; returns after it closed.
void ShowTip(HWND owner, int width, int height, const std::vector<std::wstring>& lines, int spacing = 5);
// The preparation dialog over the owner, for the drive as given.
Outcome Run(HWND owner, const UsbDeviceInfo& drive, bool bootDrive, bool largeImage);
// The system dialog preset with *system; true (and *system replaced) when the user confirmed.
bool ChooseSystem(HWND owner, SelectedSystemInfo* system);

}  // namespace UDiskRenewPrepare
