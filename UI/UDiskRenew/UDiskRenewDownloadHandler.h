// The USB page's download page ("page_udisk_renew_download"): the chosen system, two progress rows
// (the necessary files and the system image) that a 50 ms timer fills from four counters, the
// cancel command that prepares the stick again, and the download task that fetches everything
// the build needs into a work folder on a fixed NTFS drive of the computer.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "OnlineRenew/ResourceFileInfo.h"
#include "SCtrls.h"
#include "TaskScheduler.h"
#include "drive/describe.h"

class UDiskRenewHandler;
class CMainDlg;
struct SelectedSystemInfo;
namespace DownloadTransfer {
class AppendFile;
struct ShortTransfer;
}  // namespace DownloadTransfer

// One HTTP transfer into one file, as the data callbacks see it.
struct UDiskTransfer {
  DownloadTransfer::AppendFile* file = nullptr;  // opened for appending
  uint64_t expected = 0;                         // the file's full size
  uint64_t running = 0;                          // bytes in the file: the resumed size plus every block
  uint64_t written = 0;                          // blocks written by this transfer
  DWORD writeError = 0;                          // the system error of a failed write
  int position = 0;                              // resources: k of n
  int count = 0;
  std::shared_ptr<task_scheduler::Context> context;
};

class UDiskRenewDownloadHandler {
 public:
  // The progress timer on the main window and its period; the device list's timer.
  static constexpr UINT_PTR kProgressTimer = 59;
  static constexpr UINT kProgressPeriodMs = 50;
  static constexpr UINT_PTR kDeviceTimer = 56;
  static constexpr const char* kTaskId = "TASKID_UDISK_RENEW_DOWNLOAD";

  explicit UDiskRenewDownloadHandler(UDiskRenewHandler* container);
  // Stops every task while serving what the workers still send to this thread.
  virtual ~UDiskRenewDownloadHandler();
  UDiskRenewDownloadHandler(const UDiskRenewDownloadHandler&) = delete;
  UDiskRenewDownloadHandler& operator=(const UDiskRenewDownloadHandler&) = delete;

  // "btn_cancel_make" from inside the page.
  virtual BOOL HandleEvent(SOUI::EventArgs* pEvt);
  // WM_TIMER, never kept.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  void OnInitPage(SOUI::SWindow* root);
  // Entering page 1 shows status step 1 and starts a run.
  bool OnTabSelChanged(SOUI::EventArgs* pEvt);

  // Resets the page, sets the progress timer and queues the frame task.
  void OnStart();
  // After a confirmation: stops the run, goes back to the device choice and prepares the stick again.
  void ConfirmCancel();
  void OnTimer(UINT_PTR id);

  // The download task; 0 on every way out.
  int32_t RunDownload(std::shared_ptr<task_scheduler::Context> context);
  // The order in which fixed drives are tried: every drive before the system drive, else by letter.
  static bool CompareWorkDrives(char systemDrive, const FixedDriveInfo& a, const FixedDriveInfo& b);
  // What the work folder on that drive still has to take: 8 GiB less what lies there already,
  // never below 0.
  static uint64_t WorkFolderRequirement(const std::wstring& folder, const std::wstring& imageName,
                                        const std::wstring& peName);

  // The data callbacks of a resource's and of the image's transfer; false stops the transfer.
  bool OnResourceData(UDiskTransfer& transfer, const char* data, size_t length);
  bool OnImageData(UDiskTransfer& transfer, const char* data, size_t length);

  // For the build, once the task has moved to the build page.
  const std::wstring& GetStickWorkFolder() const { return stickFolder_; }
  const std::wstring& GetPeRoot() const { return peRoot_; }
  const std::wstring& GetDownloadFolder() const { return downloadFolder_; }
  const ResourceMap& GetResourceMap() const { return resources_; }

  int GetFilePercent() const { return filePercent_.load(); }
  int GetFileCount() const { return fileCount_.load(); }
  int GetSystemPercent() const { return systemPercent_.load(); }
  int GetSystemCount() const { return systemCount_.load(); }

 private:
  SOUI::SWindow* Child(const wchar_t* name) const;
  void SetShown(const wchar_t* name, bool shown);
  void SetNumber(const wchar_t* name, int value);
  HWND MainWindow() const;
  // The clock's wait that ends early when the page closes; false once closing.
  bool Pause(DWORD ms);
  // The run's stop state; a cancel also stops a run the frame added after it.
  static bool Stopped(const std::shared_ptr<task_scheduler::Context>& context) { return context->GetState() == 1; }
  // Runs the step on the UI thread and waits, unless a stop was requested or the page is closing.
  void ToUi(const std::shared_ptr<task_scheduler::Context>& context, const std::function<void()>& step);
  void ShowErrorText(const std::shared_ptr<task_scheduler::Context>& context, const std::wstring& text);
  void ShowError(const std::shared_ptr<task_scheduler::Context>& context, int kind);
  void ShowNeedSpace(const std::shared_ptr<task_scheduler::Context>& context, wchar_t drive, uint64_t needed);

  // The task's stages; false ends the task (the failure was shown, or a stop was seen).
  bool PrepareFolders(const std::shared_ptr<task_scheduler::Context>& context);
  bool RequestResources(const std::shared_ptr<task_scheduler::Context>& context);
  bool DownloadResource(const std::shared_ptr<task_scheduler::Context>& context, const ResourceFileInfo& entry,
                        int position, int count);
  bool DownloadImage(const std::shared_ptr<task_scheduler::Context>& context);
  // The image's P2SP part: true when it left a verified image at the image path.
  bool DownloadImageP2sp(const std::shared_ptr<task_scheduler::Context>& context, bool* ended);
  bool DownloadImageHttp(const std::shared_ptr<task_scheduler::Context>& context);
  static uint64_t SizeIfAny(const std::wstring& path);
  // After a transfer that ended short: true when the task ends (too little space, or no network
  // after a transfer error), with its panel; false when another attempt may follow.
  bool ShortTransferEnds(const std::shared_ptr<task_scheduler::Context>& context,
                         const DownloadTransfer::ShortTransfer& transfer);

  int msgHandled_ = 0;
  UDiskRenewHandler* container_;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* workTab_ = nullptr;
  HANDLE closeEvent_ = nullptr;  // set when the page goes: every pause of a task ends
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
  std::atomic<int32_t> systemPercent_{0};
  std::atomic<int32_t> filePercent_{0};
  std::atomic<int32_t> systemCount_{0};
  std::atomic<int32_t> fileCount_{0};
  // Written by the task, read by the build after the switch to the build page.
  std::wstring stickFolder_;
  std::wstring peRoot_;
  std::wstring downloadFolder_;
  ResourceMap resources_;
  // The run's chosen system and letters: copied on the UI thread, set by the frame task once no
  // earlier run is left.
  std::shared_ptr<const SelectedSystemInfo> system_;
  char peLetter_ = static_cast<char>(0xFF);
  char dataLetter_ = static_cast<char>(0xFF);
  // The frame task's id, kept so that a cancel stops it too (UI thread).
  std::string frameId_;
  // Counts confirmed cancels: a run queued before one and added after it stops at once.
  std::atomic<uint32_t> cancels_{0};
  std::atomic<bool> closing_{false};
};
