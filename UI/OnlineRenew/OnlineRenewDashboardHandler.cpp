#include "OnlineRenewDashboardHandler.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "DlgOwnerStack.h"
#include "HardwareInfoDlg.h"
#include "MainDlg.h"
#include "OnlineRenewHandler.h"
#include "PageContainer.h"
#include "StopServingSends.h"
#include "StringHelper.h"
#include "FileUtility.h"
#include "uikit/WkeApi.h"

namespace {

constexpr double kKiB = 1024.0;
constexpr double kGiB = 1073741824.0;
// FILETIME of 1 January 1970, in 100 ns units.
constexpr unsigned long long kUnixEpoch = 116444736000000000ULL;

// x * 10 rounded half away from zero, divided by 10.
double OneDecimal(double x) { return std::round(x * 10) / 10; }
long long WholeKiB(double bytesPerSecond) { return std::llround(bytesPerSecond / kKiB); }
std::string GiBText(unsigned long long bytes) { return StrFormatA("%.1fGB", static_cast<double>(bytes) / kGiB); }

long long NowMs() {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  const unsigned long long t = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<long long>((t - kUnixEpoch) / 10000);
}

jsValue OnDashboardClick(jsExecState, void*) {
  HardwareInfoDlg dialog;
  dialog.DoModal(CDlgOwnerStack::Instance().GetTopVisibleWindow());
  return WkeApi::Undefined();
}

}  // namespace

OnlineRenewDashboardHandler::OnlineRenewDashboardHandler(OnlineRenewHandler* owner) : owner_(owner) {
  scheduler_ = MakeTaskScheduler();
  if (!scheduler_) throw std::runtime_error("dashboard: no task scheduler");
  monitor_ = std::make_unique<CPerfMonitor>();
}

OnlineRenewDashboardHandler::~OnlineRenewDashboardHandler() {
  *alive_ = false;
  if (HWND host = HostHwnd()) KillTimer(host, kButtonTimer);
  // Nothing is sent once the pauses end: the tasks find the flag first.
  closing_ = true;
  pause_.Close();
  if (scheduler_ && !samplingTaskId_.empty()) scheduler_->StopTask(samplingTaskId_);
  if (scheduler_) StopAllServingSends(*scheduler_, closing_);
  samplingTaskId_.clear();
  monitor_.reset();
  scheduler_.reset();
}

HWND OnlineRenewDashboardHandler::HostHwnd() const {
  return host_ && host_->GetContainer() ? host_->GetContainer()->GetHostHwnd() : nullptr;
}

BOOL OnlineRenewDashboardHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !pEvt->nameFrom || wcscmp(pEvt->nameFrom, L"btn_ai_renew") != 0) return FALSE;
  if (!pEvt->sender || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  auto* button = dynamic_cast<SOUI::SWindow*>(pEvt->sender);
  switch (pEvt->GetID()) {
    case SOUI::EVT_CMD:
      if (owner_) owner_->ShowRenewPage();
      return TRUE;
    case SOUI::EVT_MOUSE_HOVER:
      if (HWND host = HostHwnd()) KillTimer(host, kButtonTimer);
      SetButtonAnimation(false);
      button->SetAttribute(L"skin", L"skin_btn_ai_renew", FALSE);
      return TRUE;
    case SOUI::EVT_MOUSE_LEAVE:
      if (HWND host = HostHwnd()) SetTimer(host, kButtonTimer, kPeriodMs, nullptr);
      SetButtonAnimation(true);
      button->SetAttribute(L"skin", L"skin_btn_ai_renew_transparent", FALSE);
      return TRUE;
  }
  return FALSE;
}

BOOL OnlineRenewDashboardHandler::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT&) {
  const int saved = msgHandled_;
  if (uMsg == WM_TIMER) OnTimer(static_cast<char>(wParam & 0xFF));
  msgHandled_ = saved;
  return FALSE;
}

void OnlineRenewDashboardHandler::BindPage(SOUI::SWindow* host, SOUI::SWindow* page) {
  host_ = host;
  page_ = page;
}

void OnlineRenewDashboardHandler::SetButtonAnimation(bool play) {
  auto* animation = page_ ? page_->FindChildByName2<SOUI::SAnimateImgWnd>(L"animate_btn_renew") : nullptr;
  if (!animation) return;
  if (play)
    animation->Start();
  else
    animation->Stop();
}

void OnlineRenewDashboardHandler::OnTimer(char id) {
  msgHandled_ = 0;
  if (id == static_cast<char>(kButtonTimer)) SetButtonAnimation(true);
}

bool OnlineRenewDashboardHandler::OnTabSelChanged(SOUI::EventArgs* pEvt) {
  msgHandled_ = 0;
  if (pEvt->GetID() == SOUI::EVT_TAB_SELCHANGED) visible_ = static_cast<SOUI::EventTabSelChanged*>(pEvt)->uNewSel == 0;
  return false;
}

bool OnlineRenewDashboardHandler::OnRootTabSelChanged(SOUI::EventArgs* pEvt) { return OnTabSelChanged(pEvt); }

void OnlineRenewDashboardHandler::ShowLoading(bool show, const wchar_t* text) {
  if (!page_) return;
  PageContainer::SetShown(page_->FindChildByName(L"wnd_dashboard_loading"), show);
  if (SOUI::SWindow* label = text ? page_->FindChildByName(L"text_dashboard_loading") : nullptr)
    label->SetWindowText(text);
}

void OnlineRenewDashboardHandler::LoadPage() {
  if (webView_ || !page_) return;
  ShowLoading(true, L"加载中...");
  webView_ = page_->FindChildByName2<SOUI::SWkeWebkit>(L"ui_html");
  if (!webView_) return;
  webView_->ShowDevTools();
  if (WkeApi::wkeJsBindFunction) WkeApi::wkeJsBindFunction("jsDashboardClick", OnDashboardClick, this, 1);
  const std::wstring path = Utility::GetModuleDir() + L"\\html\\index.html";
  webView_->SetAttribute(L"file", path, FALSE);
  PageContainer::SetShown(webView_, true);
  webView_->GetEventSet()->subscribeEvent(
      SOUI::EventWkeNotify::EventID,
      SOUI::StdFunctionSlot([this, alive = alive_](SOUI::EventArgs* e) { return *alive && OnWebNotify(e); }));
}

bool OnlineRenewDashboardHandler::OnWebNotify(SOUI::EventArgs* pEvt) {
  if (pEvt->GetID() != SOUI::EVT_WKE_NOTIFY) return false;
  auto* notify = static_cast<SOUI::EventWkeNotify*>(pEvt);
  if (notify->notify == SOUI::EventWkeNotify::NotifyLoadSucceeded) ShowLoading(false, nullptr);
  if (notify->notify == SOUI::EventWkeNotify::NotifyLoadFailed) ShowLoading(true, L"加载失败");
  return false;
}

void OnlineRenewDashboardHandler::StartSampling() {
  if (HWND host = HostHwnd()) SetTimer(host, kButtonTimer, kPeriodMs, nullptr);
  if (!scheduler_ || !monitor_) return;
  // Opened here, not with the page: the first samples wait on the clock. Counters that do not
  // open leave the snapshot at zero and the page still shows.
  monitor_->Init();
  samplingTaskId_ = task_scheduler::NewTaskId();
  scheduler_->AddTopTask(samplingTaskId_,
                         [this](std::shared_ptr<task_scheduler::Context> context) { return SamplingLoop(context); });
}

// The worker touches only its context: the page and the monitor are reached on the UI thread.
int32_t OnlineRenewDashboardHandler::SamplingLoop(const std::shared_ptr<task_scheduler::Context>& context) {
  const HWND host = HostHwnd();
  while (context->GetState() != 1 && !closing_) {
    PostCallbackToUi(host, [this] {
      if (!closing_ && visible_) PushData();
    });
    if (context->GetState() == 1 || !pause_.Pause(kPeriodMs)) break;
  }
  return 0;
}

void OnlineRenewDashboardHandler::PushData() {
  if (!webView_ || !monitor_ || !webView_->GetWebView() || !WkeApi::wkeGlobalExec) return;
  if (!WkeApi::wkeGlobalExec(webView_->GetWebView())) return;
  PushData(monitor_->Refresh(), NowMs());
}

void OnlineRenewDashboardHandler::PushData(const PerfSnapshot& s, long long nowMs) {
  using nlohmann::ordered_json;
  const bool offline = s.netSend == 0 && s.netReceive == 0;
  CallPage("updateCpuData",
           ordered_json{{"usage", OneDecimal(s.cpuUsage)}, {"frequency", OneDecimal(s.cpuClock)}}.dump());
  CallPage("updateGpuData",
           ordered_json{{"usage", OneDecimal(s.gpuUsage)}, {"temperature", OneDecimal(s.gpuTemperature)}}.dump());
  CallPage("updateMemoryData", ordered_json{{"usage", OneDecimal(s.memLoad)},
                                            {"usedMemory", GiBText(s.memUsed)},
                                            {"totalMemory", GiBText(s.memTotal)}}
                                   .dump());
  CallPage(
      "updateDiskChartData",
      ordered_json{{"timestamp", nowMs}, {"readSpeed", WholeKiB(s.diskRead)}, {"writeSpeed", WholeKiB(s.diskWrite)}}
          .dump());
  CallPage("updateNetworkChartData", ordered_json{{"timestamp", nowMs},
                                                  {"status", offline ? "disconnected" : "ethernet"},
                                                  {"uploadSpeed", WholeKiB(s.netSend)},
                                                  {"downloadSpeed", WholeKiB(s.netReceive)}}
                                         .dump());
}

void OnlineRenewDashboardHandler::CallPage(const char* function, const std::string& json) {
  if (!webView_ || !webView_->GetWebView() || !WkeApi::wkeGlobalExec) return;
  jsExecState es = WkeApi::wkeGlobalExec(webView_->GetWebView());
  if (!es || !WkeApi::jsGlobalObject || !WkeApi::jsGet || !WkeApi::jsString || !WkeApi::jsCall) return;
  jsValue global = WkeApi::jsGlobalObject(es);
  jsValue jsonObject = WkeApi::jsGet(es, global, "JSON");
  jsValue parse = WkeApi::jsGet(es, jsonObject, "parse");
  jsValue text = WkeApi::jsString(es, json.c_str());
  jsValue argument = WkeApi::jsCall(es, parse, jsonObject, &text, 1);
  jsValue target = WkeApi::jsGet(es, global, function);
  WkeApi::jsCall(es, target, global, &argument, 1);
}
