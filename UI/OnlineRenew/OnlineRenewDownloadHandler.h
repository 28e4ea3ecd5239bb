// Work page 2 of the online reinstall ("page_online_renew_download"): two progress lines, and the
// pipeline on the page's own scheduler that brings the resource files and the system image, has
// the PE prepared beside the image download, adds the one-time boot entry and opens the restart
// page; any failure shows the error page.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ResourceFileInfo.h"
#include "SCtrls.h"
#include "SWnd.h"
#include "SelectedSystem.h"
#include "StopServingSends.h"
#include "TaskScheduler.h"

class OnlineRenewHandler;
namespace DownloadTransfer {
struct ShortTransfer;
}

// A wide string of the view's characters up to its first NUL.
std::wstring ToWideString(std::wstring_view text);
// PathFileExistsW of the UTF-8 path.
bool FileExistsUtf8(const char* path);

class OnlineRenewDownloadHandler {
 public:
  // The four progress values the timer shows.
  enum ProgressIndex { kSystemPercent = 0, kFilePercent = 1, kSystemCount = 2, kFileCount = 3 };

  // What the pipeline hands the PE preparation, in the order of the preparation's capture block.
  // The flag and the context outlive the preparation: the pipeline joins it on every way out.
  struct PeLaunch {
    std::shared_ptr<std::atomic<bool>> resultFlag;
    std::wstring mainDir;
    std::shared_ptr<task_scheduler::Context> taskContext;
    std::wstring configDir;
    std::wstring driverDir;
    SelectedSystemImageInfo selectedSystem;
    std::wstring guidDir;
    OnlineRenewDownloadHandler* handler = nullptr;
    std::wstring peGuidDir;
    std::wstring peStageDir;
    ResourceMap resources;
    std::wstring peDir;
  };
  // The two stages other units supply; a test puts its own in.
  struct Stages {
    // Runs the whole preparation on the caller's thread; the outcome is *resultFlag.
    std::function<int32_t(const PeLaunch&)> preparePe;
    // Builds the bcdedit lines into *lines and runs them; false with the text to show.
    std::function<bool(const ResourceMap&, std::vector<std::string>* lines, std::wstring* error)> bootEntry;
  };
  // The program's own: the PE preparation and the boot entry.
  static Stages DefaultStages();

  explicit OnlineRenewDownloadHandler(OnlineRenewHandler* owner);
  // Stops the scheduler while serving what the pipeline still sends to this thread.
  virtual ~OnlineRenewDownloadHandler();
  OnlineRenewDownloadHandler(const OnlineRenewDownloadHandler&) = delete;
  OnlineRenewDownloadHandler& operator=(const OnlineRenewDownloadHandler&) = delete;

  // Every event goes on to the next page.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  // WM_TIMER is looked at (timer 58), and still goes on to the next page's map.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Once, with the main window's root.
  void OnInitPage(SOUI::SWindow* root);
  // Selecting work page 2 shows status step 2 and starts the pipeline; always false.
  bool OnWorkTabChanged(SOUI::EventArgs* pEvt);
  // Resets the view, starts timer 58 and the pipeline task.
  void OnStart();
  void OnTimer(UINT_PTR id);

  // The bcdedit lines of the last boot entry, in order; empty before the first.
  std::vector<std::string> GetBcdCommands() const;

  std::atomic<int32_t>& Progress(ProgressIndex index) { return progress_[index]; }
  OnlineRenewHandler* GetOwner() const { return owner_; }
  // The main window, for the synchronous callbacks of the pipeline and the preparation.
  HWND HostWindow() const;
  // Before OnStart.
  void SetStages(Stages stages) { stages_ = std::move(stages); }

  // Shows the text on the error page unless a failure is already shown there; on the UI thread,
  // and returns after it was shown. For the stages, which report their own failures.
  void ShowFailure(const std::wstring& text);

  // The data sinks of one resource transfer and one image transfer: true goes on.
  struct ResourceWrite;
  struct ImageWrite;
  bool OnResourceData(ResourceWrite& write, const char* data, size_t size);
  bool OnImageData(ImageWrite& write, const char* data, size_t size);

  // One pipeline run's working set.
  struct Run;

 private:
  friend struct DownloadProbe;  // the tests' view of one run

  int32_t Pipeline(const std::shared_ptr<Run>& run);
  int32_t PipelineSteps(Run& run);
  // False once the pipeline is to end (a failure was reported, or a stop).
  bool DownloadResources(Run& run);
  bool DownloadResource(Run& run, const ResourceFileInfo& file);
  bool DownloadImage(Run& run);
  // The P2SP part: true when the image is complete; throws std::runtime_error to hand over to HTTP.
  bool DownloadImageP2sp(Run& run, bool* ended);
  bool DownloadImageHttp(Run& run);
  void LaunchPreparePe(Run& run);
  // Stops the preparation (when it still runs) and waits for it.
  void JoinPreparePe(Run& run);

  // The step runs on the UI thread, and the caller waits for it; nothing once a stop is requested.
  void Report(const Run& run, std::function<void()> step);
  void ReportText(const Run& run, const std::wstring& text);
  void ReportKind(const Run& run, int kind);
  void ReportNeedSpace(const Run& run, wchar_t drive, uint64_t need);
  // After a transfer that ended short: true when the run ends (the panel for the drive, or no
  // network, reported); throws std::runtime_error when the drive's free space cannot be read.
  bool ShortTransferEnds(const Run& run, const DownloadTransfer::ShortTransfer& transfer, wchar_t drive);
  bool Stopped(const Run& run) const;
  // The error page is up: a failure was shown already (UI thread).
  bool ShowsFailure() const;

  SOUI::SWindow* Child(const wchar_t* name) const;
  void SetVisible(const wchar_t* name, bool visible);
  void SetText(const wchar_t* name, int32_t value);

  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* workTab_ = nullptr;
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
  OnlineRenewHandler* owner_;
  std::atomic<int32_t> progress_[4];
  std::vector<std::string> bcdCommands_;  // the pipeline's until it selects page 3, then the UI's
  Stages stages_;
  std::atomic<bool> closing_{false};
  ClosingPause pause_;  // the pipeline's pauses, ended when the page goes
};
