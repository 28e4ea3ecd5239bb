#include "OnlineRenewDownloadHandler.h"

#include <shlwapi.h>

#include <ctime>
#include <mutex>
#include <stdexcept>

#include "ByteSizeTime.h"
#include "FileUtility.h"
#include "MainDlg.h"
#include "OnlineRenewDownloadRun.h"
#include "OnlineRenewEnvTestHandler.h"
#include "OnlineRenewHandler.h"
#include "OnlineRenewSelectWorkHandler.h"
#include "QXLog.h"
#include "ServiceSettings.h"
#include "StopServingSends.h"
#include "StringConvert.h"
#include "ToolList.h"
#include "http/HttpClient.h"

namespace {

using SOUI::SWindow;

constexpr UINT_PTR kProgressTimer = 58;
constexpr UINT kProgressPeriodMs = 50;
constexpr int kDownloadErrorPage = 4;
const wchar_t kUnknownFailure[] = L"资源下载失败，请重试！";

// The command list is the pipeline's until it selects page 3; tools read it at any time.
std::mutex g_bcdLock;

// Runs the callable when the scope ends, on every path.
template <class F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  ~OnExit() { f_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F f_;
};

}  // namespace

std::wstring ToWideString(std::wstring_view text) {
  const size_t end = text.find(L'\0');
  return std::wstring(text.substr(0, end == std::wstring_view::npos ? text.size() : end));
}

bool FileExistsUtf8(const char* path) {
  if (!path) return false;
  const std::wstring wide = Utf8ToUnicode(path);
  return PathFileExistsW(wide.c_str()) != FALSE;
}

int64_t NowSeconds() { return static_cast<int64_t>(_time64(nullptr)); }

void OnlineRenewDownloadHandler::Run::FormFolders() {
  peStage = work + L"\\pe";
  mainDir = work + L"\\main";
  configDir = work + L"\\config";
  driverDir = work + L"\\driver";
  guidDir = work + L"\\guid";
  upgradesDir = work + L"\\upgrades";
  peGuidDir = pe + L"\\guid";
  wifiDir = work + L"\\wifi_backup";
}

OnlineRenewDownloadHandler::OnlineRenewDownloadHandler(OnlineRenewHandler* owner)
    : scheduler_(MakeTaskScheduler()), owner_(owner), stages_(DefaultStages()) {
  for (auto& value : progress_) value = 0;
}

OnlineRenewDownloadHandler::~OnlineRenewDownloadHandler() {
  closing_ = true;
  pause_.Close();
  if (scheduler_) StopAllServingSends(*scheduler_, closing_);
  scheduler_.reset();
}

BOOL OnlineRenewDownloadHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  (void)pEvt;
  return FALSE;
}

BOOL OnlineRenewDownloadHandler::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult) {
  if (uMsg != WM_TIMER) return FALSE;
  const int saved = msgHandled_;
  msgHandled_ = 1;
  OnTimer(static_cast<UINT_PTR>(wParam & 0xFF));
  lResult = 0;
  const BOOL handled = msgHandled_ != 0;
  msgHandled_ = saved;
  return handled;
}

void OnlineRenewDownloadHandler::OnInitPage(SWindow* root) {
  host_ = root;
  page_ = root->FindChildByName(L"page_online_renew_download");
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work");
  if (workTab_)
    workTab_->subscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                             SOUI::Subscriber(&OnlineRenewDownloadHandler::OnWorkTabChanged, this));
}

bool OnlineRenewDownloadHandler::OnWorkTabChanged(SOUI::EventArgs* pEvt) {
  msgHandled_ = 0;
  if (static_cast<SOUI::EventTabSelChanged*>(pEvt)->uNewSel != 2) return false;
  if (host_)
    if (auto* status = host_->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_status"))
      status->SetCurSel(2);
  OnStart();
  return false;
}

HWND OnlineRenewDownloadHandler::HostWindow() const {
  return host_ && host_->GetContainer() ? host_->GetContainer()->GetHostHwnd() : nullptr;
}

SWindow* OnlineRenewDownloadHandler::Child(const wchar_t* name) const {
  return page_ ? page_->FindChildByName(name) : nullptr;
}

void OnlineRenewDownloadHandler::SetVisible(const wchar_t* name, bool visible) {
  if (SWindow* w = Child(name)) w->SetAttribute(L"visible", visible ? L"1" : L"0", FALSE);
}

void OnlineRenewDownloadHandler::SetText(const wchar_t* name, int32_t value) {
  if (SWindow* w = Child(name)) w->SetWindowText(std::to_wstring(value).c_str());
}

void OnlineRenewDownloadHandler::OnStart() {
  for (auto& value : progress_) value = 0;
  auto run = std::make_shared<Run>();
  // Taken here, on the thread that owns them: the other pages do not change them while this runs.
  run->system = owner_->GetSelectWorkHandler()->GetSelectedSystem();
  if (OnlineRenewEnvTestHandler* env = owner_->GetEnvTestHandler()) {
    run->resources = env->GetResourceMap();
    if (const wchar_t* work = env->GetWorkDir()) run->work = work;
    run->pe = env->GetPeWorkDir();
  }
  if (SWindow* w = Child(L"text_dst_system"))
    w->SetWindowText(Utf8ToUnicode(run->system.system_name + " " + run->system.mirror.mirror_name).c_str());
  for (const wchar_t* name : {L"textanimate_download_system", L"textanimate_download_file",
                              L"icon_success_download_system", L"icon_success_download_file"})
    SetVisible(name, false);
  for (const wchar_t* name : {L"pg_download_system", L"pg_download_file"})
    if (auto* bar = SOUI::sobj_cast<SOUI::SProgress>(Child(name))) {
      bar->SetRange(0, 100);
      bar->SetValue(0);
    }
  for (const wchar_t* name : {L"text_download_system_percent", L"text_download_file_percent",
                              L"text_download_system_count", L"text_download_file_count"})
    SetText(name, 0);
  SetTimer(HostWindow(), kProgressTimer, kProgressPeriodMs, nullptr);
  scheduler_->AddTaskNewId([this, run](std::shared_ptr<task_scheduler::Context> context) {
    run->context = std::move(context);
    const int32_t result = Pipeline(run);
    // The context keeps this callable and the run the context: the run lets go once over.
    run->context.reset();
    run->preparation = {};
    return result;
  });
}

void OnlineRenewDownloadHandler::OnTimer(UINT_PTR id) {
  msgHandled_ = 0;
  if (id != kProgressTimer) return;
  const int32_t file = progress_[kFilePercent].load();
  const int32_t system = progress_[kSystemPercent].load();
  if (file == 100) {
    SetVisible(L"textanimate_download_file", false);
    SetVisible(L"icon_success_download_file", true);
    SetVisible(L"textanimate_download_system", system != 100);
    SetVisible(L"icon_success_download_system", system == 100);
  } else {
    SetVisible(L"textanimate_download_file", true);
    SetVisible(L"icon_success_download_file", false);
  }
  if (file == 100 && system == 100) KillTimer(HostWindow(), kProgressTimer);
  if (auto* bar = SOUI::sobj_cast<SOUI::SProgress>(Child(L"pg_download_system"))) bar->SetValue(system);
  if (auto* bar = SOUI::sobj_cast<SOUI::SProgress>(Child(L"pg_download_file"))) bar->SetValue(file);
  SetText(L"text_download_system_percent", system);
  SetText(L"text_download_file_percent", file);
  SetText(L"text_download_system_count", progress_[kSystemCount].load());
  SetText(L"text_download_file_count", progress_[kFileCount].load());
}

std::vector<std::string> OnlineRenewDownloadHandler::GetBcdCommands() const {
  std::lock_guard<std::mutex> lock(g_bcdLock);
  return bcdCommands_;
}

bool OnlineRenewDownloadHandler::Stopped(const Run& run) const {
  return run.context->GetState() == 1 || closing_.load();
}

void OnlineRenewDownloadHandler::Report(const Run& run, std::function<void()> step) {
  if (Stopped(run)) return;
  PostCallbackToUi(HostWindow(), [this, step] {
    if (!closing_.load() && step) step();
  });
}

bool OnlineRenewDownloadHandler::ShowsFailure() const {
  return workTab_ && workTab_->GetCurSel() == kDownloadErrorPage;
}

void OnlineRenewDownloadHandler::ShowFailure(const std::wstring& text) {
  if (closing_.load()) return;
  PostCallbackToUi(HostWindow(), [this, text] {
    if (!closing_.load() && !ShowsFailure()) owner_->ShowErrorText(text);
  });
}

void OnlineRenewDownloadHandler::ReportText(const Run& run, const std::wstring& text) {
  Report(run, [this, text] {
    if (!ShowsFailure()) owner_->ShowErrorText(text);
  });
}

void OnlineRenewDownloadHandler::ReportKind(const Run& run, int kind) {
  Report(run, [this, kind] {
    if (!ShowsFailure()) owner_->ShowError(kind);
  });
}

void OnlineRenewDownloadHandler::ReportNeedSpace(const Run& run, wchar_t drive, uint64_t need) {
  const std::wstring size = ByteSize::AutoScale(ByteSize::FromBytes(need)).ToString(2);
  Report(run, [this, drive, size] {
    if (!ShowsFailure()) owner_->ShowErrorTitleText(std::wstring(1, drive), size);
  });
}

int32_t OnlineRenewDownloadHandler::Pipeline(const std::shared_ptr<Run>& run) {
  pause_.Pause(500);
  QXLOG_TRACE(L"===BEGIN===  在线重装 资源下载 开始 ===BEGIN===");
  OnExit end([] { QXLOG_TRACE(L"===END===  在线重装 资源下载 结束 ===END==="); });
  try {
    PipelineSteps(*run);
  } catch (...) {
    QXLOG_ERROR(L"发生未知异常");
    ReportText(*run, kUnknownFailure);
  }
  JoinPreparePe(*run);
  return 0;
}

int32_t OnlineRenewDownloadHandler::PipelineSteps(Run& run) {
  // Only reached after a passed environment test, which found the work folder.
  if (run.work.empty()) throw std::runtime_error("no work folder");
  run.FormFolders();
  run.counter = {run.resources.size(), 0};
  QXLOG_TRACE(L"正在下载必要文件...");
  if (!DownloadResources(run)) return 0;
  progress_[kFilePercent] = 100;
  LaunchPreparePe(run);
  if (!DownloadImage(run)) return 0;
  run.preparation.wait();
  if (!run.peReady->load()) {
    // The preparation shows its own failures; one that ended without a word gets the common one.
    ReportText(run, kUnknownFailure);
    return 0;
  }
  if (Stopped(run)) return 0;
  progress_[kSystemPercent] = 99;
  // A missing entry ends the run through the catch-all.
  run.resources.at(PePackageKey());
  run.resources.at("boot");
  std::vector<std::string> lines;
  std::wstring error;
  const bool added = stages_.bootEntry && stages_.bootEntry(run.resources, &lines, &error);
  {
    std::lock_guard<std::mutex> lock(g_bcdLock);
    bcdCommands_ = lines;
  }
  if (!added) {
    ReportText(run, error.empty() ? std::wstring(kUnknownFailure) : error);
    return 0;
  }
  progress_[kSystemPercent] = 100;
  progress_[kSystemCount] = 1;
  progress_[kFilePercent] = 100;
  progress_[kFileCount] = static_cast<int32_t>(run.resources.size());
  pause_.Pause(1000);
  Report(run, [this] {
    if (workTab_) workTab_->SetCurSel(3);
  });
  return 0;
}

void OnlineRenewDownloadHandler::LaunchPreparePe(Run& run) {
  run.peReady->store(false);
  PeLaunch launch{run.peReady, run.mainDir, run.context,   run.configDir, run.driverDir, run.system,
                  run.guidDir, this,        run.peGuidDir, run.peStage,   run.resources, run.pe};
  auto stage = stages_.preparePe;
  // Let go when the preparation ends: the context keeps this future, and the launch the context.
  auto held = std::make_shared<PeLaunch>(std::move(launch));
  run.preparation = std::async(std::launch::async, [stage, held]() mutable {
                      try {
                        if (stage) stage(*held);
                      } catch (...) {
                        QXLOG_ERROR(L"发生未知异常");
                      }
                      held.reset();
                      return 0;
                    }).share();
  run.context->AddFuture(run.preparation);
}

void OnlineRenewDownloadHandler::JoinPreparePe(Run& run) {
  if (!run.preparation.valid()) return;
  // The stop the preparation reads between its steps: it must not outlive the run that owns its
  // flag, nor go on after the run failed.
  if (run.preparation.wait_for(std::chrono::seconds(0)) != std::future_status::ready) run.context->SetState(1);
  run.preparation.wait();
}
