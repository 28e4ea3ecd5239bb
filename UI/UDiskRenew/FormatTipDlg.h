// The modal notice under which a USB stick is prepared: one line with running dots while its
// worker lays the stick out, formats it, writes the boot records and mounts the new volumes; it
// ends itself with 1 (prepared) or 2 (failed) once the worker is done, and nothing ends it before.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "EasyDlgBase.h"
#include "TaskScheduler.h"
#include "drive/usb.h"

// One run's working values (the worker's own).
struct FormatRun;

class FormatTipDlg : public EasyDlgBase {
 public:
  // The dots' timer on the dialog's window and its period.
  static constexpr UINT_PTR kDotsTimer = 57;
  static constexpr UINT kDotsPeriodMs = 500;
  // A letter not given (yet).
  static constexpr char kNoLetter = static_cast<char>(0xFF);

  // bootDrive: a boot drive is made (restore and wipe: false); largeImage: the image is 4 GiB or more.
  FormatTipDlg(const UsbDeviceInfo& device, bool bootDrive, bool largeImage);
  // Stops the scheduler while serving what its worker may still send to this thread.
  ~FormatTipDlg() override;

  int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) override;
  // Nothing the user does ends it: a close request, Esc and the buttons' calls are answered
  // without effect. DoModal gives 1 when the stick was prepared, 2 when not.
  int OnClose() override { return 1; }
  int OnConfirm() override { return 1; }
  int OnCancel() override { return 1; }
  void OnTimer(UINT_PTR id) override;

  // 0, or the Windows error code of the step that failed; final once DoModal has returned.
  int32_t GetResult() const { return m_result; }
  // "C" to "Z", 0 when no letter was free, kNoLetter when the work ended before.
  char GetPeDriveLetter() const { return m_peLetter; }
  char GetDataDriveLetter() const { return m_dataLetter; }

  // "正在格式化U盘[E:14.45GB]，请勿移动U盘设备" and one dot more (back to one after three).
  void UpdateProgressText();
  // On the UI thread once the worker is done: ends the dialog by its result.
  void OnFormatDone();

  // The worker: the stick's new layout, then the dialog's end on the UI thread on every way out.
  static int32_t RunFormatWork(FormatTipDlg* dialog, std::shared_ptr<task_scheduler::Context> context);
  // The one-partition layout: a boot drive from a small image on Windows 6.x.
  bool IsWin7SinglePartition() const;
  // Unlocks and closes an open handle once; it then holds INVALID_HANDLE_VALUE.
  static void CloseDeviceHandle(HANDLE& handle);
  // Runs OnFormatDone on the UI thread and returns after it has run.
  void PostFormatResult();

 private:
  // The worker's steps; each returns the run's result code.
  int32_t FormatDevice();
  int32_t RunTwoPartitions(FormatRun& run);
  int32_t RunSinglePartition(FormatRun& run);
  // Step 1 to 10 of both layouts: the old volumes and table go; 0 or a failure code.
  int32_t ClearStick(FormatRun& run);
  // The stick is still the one chosen: in the list under the same instance id and drive index.
  bool StillPresent() const;
  // Opens the physical drive after checking the stick is still there; ERROR_DEV_NOT_EXIST or
  // ERROR_OPEN_FAILED on failure.
  int32_t OpenDrive(FormatRun& run, bool lock);
  // Letter, mount point and mount; false when the mount failed.
  static bool MountAt(char letter, char* mountPoint, const std::string& volume);

  SOUI::SDlgBase* m_host = nullptr;
  const UsbDeviceInfo m_device;
  std::wstring m_dots;
  std::unique_ptr<task_scheduler::Scheduler> m_scheduler;
  // Written by the worker only; read after the worker's end has been handed to the UI thread.
  int32_t m_result = 0;
  const bool m_bootDrive;
  const bool m_largeImage;
  char m_peLetter = kNoLetter;
  char m_dataLetter = kNoLetter;
  // Set when the dialog object goes: a closing step delivered after it does nothing.
  std::atomic<bool> m_closing{false};
};
