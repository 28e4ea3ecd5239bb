// Page 1 of the online reinstall ("page_online_renew_env_test"): fetches the resource list, runs
// the machine checks and prepares the work folders on the page's own scheduler while the UI thread
// animates the four-row check list; then the agreement and the download page, or the error page.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ResourceFileInfo.h"
#include "SCtrls.h"
#include "SWnd.h"
#include "SrvProduct.h"
#include "StopServingSends.h"
#include "TaskScheduler.h"

class OnlineRenewHandler;

class OnlineRenewEnvTestHandler {
 public:
  explicit OnlineRenewEnvTestHandler(OnlineRenewHandler* owner);
  // Stops the scheduler while serving what its task still sends to this thread.
  virtual ~OnlineRenewEnvTestHandler();
  OnlineRenewEnvTestHandler(const OnlineRenewEnvTestHandler&) = delete;
  OnlineRenewEnvTestHandler& operator=(const OnlineRenewEnvTestHandler&) = delete;

  // The page has no buttons: nothing is handled.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  // WM_TIMER only: timer 50 is the check-list animation.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Once, with the main window's root.
  void OnInitPage(SOUI::SWindow* root);
  bool OnWorkTabSelChanged(SOUI::EventArgs* pEvt);
  // Resets the check list, starts the animation and the test task.
  void OnStart();
  void OnTimer(UINT_PTR id);

  // Read by the download page after the agreement.
  ResourceMap& GetResourceMap() { return resources_; }
  // The work folder once a test has found one, else null.
  const wchar_t* GetWorkDir() const;
  // Always the buffer; "#" stands first until a test reached the PE folder step.
  const wchar_t* GetPeWorkDir() const { return peDir_; }

  // The checks, on the task's thread.
  bool IsAdmin();
  bool IsSysDriveNotBitLocker();
  bool HasSystemTools();
  bool IsNetworkAvailable();
  bool TestSysDriveFreeSpace();
  bool TestWorkSpaceAvailable();
  bool NoRemovableDrive();
  std::wstring ErrorTypeText(int type);

  // The resource keys a run of this image requests, in order.
  static std::vector<std::string> ResourceKeys(const SelectedSystemInfo& system, bool pePlus);
  // One reply's body into a record; false (nothing stored) when it is not a usable answer, with
  // the error text to show ("请求网络数据失败" or "解析网络数据失败").
  static bool ParseResourceReply(const std::string& key, const std::string& body, ResourceFileInfo* record,
                                 std::wstring* error);

 private:
  friend struct EnvTestProbe;  // the tests' view of one run

  struct CheckFailure {
    std::wstring cause;
    std::wstring log;
    int kind = 0;  // error panel kind; 9 the text panel, 8 the size panel
    std::wstring text;
    std::wstring need;
  };

  int32_t TestTask(const std::shared_ptr<task_scheduler::Context>& context);
  // False after a failure was reported (or skipped for a stop).
  bool RequestResources(const std::shared_ptr<task_scheduler::Context>& context);
  // The first failing check; kind 0 when all passed.
  CheckFailure RunChecks();
  // Checks 9 to 12, for a Windows 11 image.
  CheckFailure RunWin11Checks();
  // Hands the step to the UI thread and waits; nothing once a stop is requested.
  void Report(const std::shared_ptr<task_scheduler::Context>& context, std::function<void()> step);
  void ReportError(const std::shared_ptr<task_scheduler::Context>& context, const CheckFailure& failure);
  void ReportEnvText(const std::shared_ptr<task_scheduler::Context>& context, const std::wstring& text);
  void OnCompleted();
  SOUI::SWindow* Child(const wchar_t* name) const;
  void SetVisible(const wchar_t* name, bool visible);
  HWND HostWindow() const;
  void PutDriveLetter(wchar_t* buffer, wchar_t letter) { buffer[0] = letter; }
  bool MakeWorkSubfolders();
  void PreparePeFolder(wchar_t systemLetter);
  uint64_t AlreadyDownloaded() const;

  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  int32_t row_ = 0;
  int32_t item_ = 0;
  OnlineRenewHandler* owner_;
  SOUI::STabCtrl* workTab_ = nullptr;
  SOUI::STabCtrl* statusTab_ = nullptr;
  wchar_t workDir_[MAX_PATH];
  wchar_t peDir_[MAX_PATH];
  bool workFound_ = false;
  std::atomic<bool> passed_{false};
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
  ResourceMap resources_;
  // The image of the current run, copied on the UI thread when the run starts.
  SelectedSystemInfo system_;
  std::atomic<bool> closing_{false};
  ClosingPause pause_;  // the task's pause, ended when the page goes
};
