// qxdev udisk: the USB maker's pieces over the machine's sticks. prepare: the stick preparation
// dialog modally over a plain host, its first text and how it ended; page: udisk_page.cpp.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SDriver.h"
#include "SSteps.h"
#include "UDiskRenew/FormatTipDlg.h"
#include "qxdev.h"
#include "soui_base.h"

namespace qxdev {
namespace {

const char kFamily[] = "udisk";

struct PrepareArgs {
  uint32_t driveIndex = 0;
  bool boot = false, large = false;
  bool swapInstance = false;
  std::string instance;
};

// "E", "0" when no letter was free, "-" when none was given.
std::wstring LetterText(char letter) {
  if (letter == FormatTipDlg::kNoLetter) return L"-";
  if (letter == 0) return L"0";
  return std::wstring(1, static_cast<wchar_t>(letter));
}

// The preparation dialog, printing its first tip text once it has started.
class PrintedFormatTipDlg : public FormatTipDlg {
 public:
  using FormatTipDlg::FormatTipDlg;
  int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) override {
    const int result = FormatTipDlg::OnInitDialog(dialog, wnd, param);
    if (SOUI::SWindow* tip = dialog->FindChildByName(L"text_show_tip"))
      Out(L"text " + std::wstring(tip->GetWindowText()));
    return result;
  }
};

int Prepare(const std::vector<std::string>& args) {
  if (args.empty()) return Usage(kFamily);
  std::optional<uint32_t> index = DriveIndex(args[0]);
  if (!index) return kRefused;
  PrepareArgs p;
  p.driveIndex = *index;
  int rc = 0;
  SOUI::testing::StepBuilder steps{SOUI::testing::StepReport{[](const std::wstring& line) { Out(line); },
                                                             [&rc](const std::wstring& why) {
                                                               Err(why);
                                                               rc = 1;
                                                             },
                                                             nullptr}};
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--boot" || a == "--large") {
      (a == "--boot" ? p.boot : p.large) = true;
      continue;
    }
    if (a == "--instance" && i + 1 < args.size()) {
      p.swapInstance = true;
      p.instance = args[++i];
      if (!Given("the instance id", p.instance)) return kRefused;
      continue;
    }
    std::string why;
    const auto parsed = steps.Parse(args, &i, &why);
    if (parsed == SOUI::testing::StepBuilder::Parsed::kRefused) return Refuse(Wide(why));
    if (parsed == SOUI::testing::StepBuilder::Parsed::kNotAStep) return Usage(kFamily);
  }
  if (!StartLog()) return 1;
  UsbDeviceList devices;
  EnumUsbDevices(&devices);
  const UsbDeviceInfo* found = nullptr;
  for (const UsbDeviceInfo& d : devices)
    if (static_cast<uint32_t>(d.DriveIndex) == p.driveIndex) found = &d;
  if (!found)
    return Err(L"udisk prepare: PhysicalDrive" + std::to_wstring(p.driveIndex - 0x80) + L" is no USB disk"), 1;
  UsbDeviceInfo device = *found;
  if (p.swapInstance) device.InstanceId = p.instance;
  const int hostRc = soui_base::RunOverPlainHost(L"udisk prepare", false, [&](HWND host) {
    PrintedFormatTipDlg dlg(device, p.boot, p.large);
    INT_PTR code = 0;
    std::vector<std::function<void()>> run{[&] { code = dlg.DoModal(host); }};
    for (auto& step : steps.Take()) run.push_back(std::move(step));
    SOUI::testing::RunSteps(std::move(run));
    while (SOUI::testing::StepsPending()) SOUI::testing::PumpUntilIdle();
    Out(L"end " + std::to_wstring(code) + L" result=" + std::to_wstring(dlg.GetResult()) + L" pe=" +
        LetterText(dlg.GetPeDriveLetter()) + L" data=" + LetterText(dlg.GetDataDriveLetter()));
    return code == 1 ? 0 : 1;
  });
  return hostRc != 0 ? hostRc : rc;
}

int Udisk(const std::string& command, const std::vector<std::string>& args) {
  if (command == "prepare") return Prepare(args);
  if (command == "page") return UDiskPage(args);
  if (command == "road") return UDiskRoad(args);
  if (int rc = UDiskTools(command, args); rc >= 0) return rc;
  return Usage(kFamily);
}

}  // namespace
}  // namespace qxdev

QXDEV_FAMILY(qxdev::kFamily, qxdev::Udisk,
             "prepare N [--boot] [--large] [--instance ID] [STEP]... (\"text T\", \"end E result=R pe=L data=L\") | "
             "page [STEP]... (the USB tab; --plug SIZE, --unplug N, --wait-text NAME MS, --error KIND [TEXT]...) | "
             "extract ARCHIVE FOLDER (progress=P, exit=N) | copy SRC DST (copied=BYTES) | road N [--system MIRROR_VAL] "
             "[--large] [--shot PNG] (0 on finish)");
