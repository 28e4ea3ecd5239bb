// The program's start-up in its fixed order, the main window's loop, shutdown in reverse. Every
// step leaves one line in the main log.
#include <curl/curl.h>
#include <ole2.h>
#include <shlobj.h>
#include <windows.h>

#include <memory>

#include "AppSelfCheck.h"
#include "BLLDumpCatchUpload.h"
#include "BLLUserMgr.h"
#include "FirstStart.h"
#include "GlobalParamsMgr.h"
#include "LoadingPipeServer.h"
#include "MainDlg.h"
#include "ProductConfig.h"
#include "QXLog.h"
#include "R.h"
#include "SComMgr.h"
#include "SingleExe.h"
#include "StartupSequence.h"
#include "StartupSteps.h"
#include "StaticGlobals.h"
#include "ThemeRes.h"
#include "XLDownloaderHelper.h"
#include "uikit/SDlgTipChina.h"
#include "uikit/SPartBottom.h"
#include "uikit/ToolTipFactory.h"
#include "uikit/UiKit.h"
#include "uikit/WkeApi.h"

namespace {

using namespace SOUI;

const wchar_t kMutexName[] = L"MUTEX_QXRENEWSYSTEM";
const wchar_t kMainClass[] = L"MainClsQXSysReNew";
const wchar_t kProductName[] = L"栖云重装助手";
const int kInstanceWaitMs = 3000;

// The same four settings before each check; the guard closes what it held before it asks again.
bool IsFirstInstance() {
  g_singleExe.setMutexName(kMutexName);
  g_singleExe.setWndClassName(kMainClass);
  g_singleExe.setWndTitle(kProductName);
  g_singleExe.setWaitTime(kInstanceWaitMs);
  return g_singleExe.check();
}

void StartLog() {
  QXLogInit::CLogMgr* logs = QXLogInit::CLogMgr::Instance();
  logs->SetLogFolder(GetAppDir() + L"\\logs", QXLogInit::kLogId);
  logs->InitLogger(2, L"QXLog.log", QXLogInit::kLogId);
  QXLOG_INFO("start 1: log");
}

// What the installer would have done on the fresh system; false when another instance runs.
bool FirstStartAfterReinstall() {
  QXLOG_INFO("start 3.1: wifi {}", StartupSteps::RestoreWifiBackup());
  if (!IsFirstInstance()) {
    QXLOG_INFO("start 3.2: instance other");
    return false;
  }
  QXLOG_INFO("start 3.2: instance first");
  QXLOG_INFO("start 3.3: desktop after {} tries", StartupSteps::WaitForDesktop());
  BLLWin::AddProductToRegistry();
  BLLWin::AddShortcuts();
  QXLOG_INFO("start 3.4: uninstall entry and shortcuts");
  StartupSteps::AddFirewallRules();
  QXLOG_INFO("start 3.5: firewall rules");
  StartupSteps::RemoveSetupFolders();
  QXLOG_INFO("start 3.6: setup folders removed");
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  QXLOG_INFO("start 3.7: shell notified");
  BLLWin::SaveMachineMid(GetConfigIniPath());
  QXLOG_INFO("start 3.8: machine id");
  return true;
}

// The objects start-up makes, released by Shutdown in reverse.
class Startup {
 public:
  Startup(HINSTANCE instance, const StartupHooks& hooks) : instance_(instance), hooks_(hooks) {}
  int Run(const std::wstring& commandTail);

 private:
  void StartServices();
  void StartToolkit();
  int RunMainWindow();
  void OfferDownload();
  void Shutdown();

  HINSTANCE instance_;
  const StartupHooks& hooks_;
  HANDLE font_ = nullptr;
  std::unique_ptr<CCatchHelperDll> catcher_;
  std::unique_ptr<CBLLDumpCatchUpload> uploader_;
  IDumpCatch* crashManager_ = nullptr;
  std::unique_ptr<SComMgr> components_;
  CAutoRefPtr<IRenderFactory> renderFactory_;
  CAutoRefPtr<IImgDecoderFactory> decoderFactory_;
  CAutoRefPtr<IToolTipFactory> toolTips_;
  std::unique_ptr<SApplication> app_;
  std::unique_ptr<ThemeResSlots> slots_;
  CMainDlg* main_ = nullptr;
};

void Startup::StartServices() {
  QXLOG_INFO("start 4: mount records removed {}", StartupSteps::RemoveStaleMountRecords());
  font_ = AddSetupFont();
  QXLOG_INFO("start 5: font {}", font_ ? "added" : "missing");
  QXLOG_INFO("start 6: curl {}", static_cast<int>(curl_global_init(CURL_GLOBAL_ALL)));
  QXLOG_INFO("start 7: maker services {}", InitUserMgrFromSettings() ? 1 : 0);
  SLayoutSize::setDefUnit(SLayoutSize::dp);
  QXLOG_INFO("start 8: unit dp");
  catcher_ = std::make_unique<CCatchHelperDll>();
  uploader_ = std::make_unique<CBLLDumpCatchUpload>();
  crashManager_ = StartupSteps::RegisterCrashObserver(*catcher_, uploader_.get());
  QXLOG_INFO("start 9: crash catcher {}", crashManager_ ? "registered" : "missing");
  QXLOG_INFO("start 10: com 0x{:08x}", static_cast<uint32_t>(OleInitialize(nullptr)));
}

void Startup::StartToolkit() {
  components_ = std::make_unique<SComMgr>();
  QXLOG_INFO("start 11: folder {}", StartupSteps::EnterProgramFolder(instance_));
  components_->CreateRender_Skia(reinterpret_cast<IObjRef**>(&renderFactory_));
  components_->CreateImgDecoder(reinterpret_cast<IObjRef**>(&decoderFactory_));
  if (renderFactory_) renderFactory_->SetImgDecoderFactory(decoderFactory_);
  toolTips_.Attach(new ToolTipFactory);
  app_ = std::make_unique<SApplication>(renderFactory_, instance_, kMainClass);
  // The web view engine is ready before its control class, as the controls' order has it.
  WkeApi::Initialize();
  int classes = RegisterUiKit(app_.get());
  app_->SetToolTipFactory(toolTips_);
  QXLOG_INFO("start 14: {} classes", classes);
  slots_ = std::make_unique<ThemeResSlots>();
  SetUpToolkitResources(app_.get(), instance_, slots_.get());
  QXLOG_INFO("start 16: {} names", kWidgetNameIdCount);
  QXLOG_INFO("start 18: theme default");
}

int Startup::RunMainWindow() {
  int splash = StartLoadingSplash(CLoadingPipeServer::GetInstance(), L"loading_uires");
  QXLOG_INFO("start 20.2: splash {}", splash);
  main_ = CMainDlg::CreateMainWindow();
  if (!main_) {
    QXLOG_ERROR("start 20.2: no main window");
    return 0;
  }
  QXLOG_INFO("start 20.2: main window");
  if (hooks_.beforeLoop) hooks_.beforeLoop(*main_);
  int code = app_->Run(main_->m_hWnd);
  QXLOG_INFO("start 20.2: loop ended {}", code);
  if (hooks_.afterLoop) hooks_.afterLoop();
  return code;
}

void Startup::OfferDownload() {
  SDlgTipChina tip(kProductName, L"检测到程序不完整，请重新下载安装！", L"", L"", L"下载软件", L"取消");
  INT_PTR answer = tip.DoModal(nullptr);
  QXLOG_INFO("start 20.3: tip {}", static_cast<int>(answer));
  if (answer == IDOK) SPartBottom::OpenProductSite(GetDesktopWindow());
}

int Startup::Run(const std::wstring& commandTail) {
  StartLog();
  ParseStartFlag(commandTail);
  const std::wstring& flag = GlobalParamsMgr::GetInstance().GetStartFlag();
  QXLOG_INFO(L"start 2: flag \"{}\"", flag);
  if (flag == L"/success" && !FirstStartAfterReinstall()) return 0;
  StartServices();
  StartToolkit();
  int code = 0;
  bool first = IsFirstInstance();
  QXLOG_INFO("start 19: instance {}", first ? "first" : "other");
  if (first) {
    bool complete = CBLLAppSelfCheck().check();
    QXLOG_INFO("start 20.1: self-check {}", complete ? "pass" : "fail");
    if (complete)
      code = RunMainWindow();
    else
      OfferDownload();
  }
  Shutdown();
  return code;
}

void Startup::Shutdown() {
  if (main_) {
    delete main_;
    QXLOG_INFO("stop 1: main window");
  }
  CBLLUserMgr::Release();
  QXLOG_INFO("stop 2: maker services");
  slots_->Release();
  slots_.reset();
  QXLOG_INFO("stop 3: theme");
  app_.reset();
  QXLOG_INFO("stop 4: application");
  QXLOG_INFO("stop 5: translator and resources");
  WkeApi::Shutdown();
  QXLOG_INFO("stop 6: web view");
  toolTips_ = nullptr;
  QXLOG_INFO("stop 7: tool tips");
  renderFactory_ = nullptr;
  decoderFactory_ = nullptr;
  QXLOG_INFO("stop 8: factories");
  if (font_) RemoveFontMemResourceEx(font_);
  QXLOG_INFO("stop 9: font");
  components_.reset();
  QXLOG_INFO("stop 10: components");
  OleUninitialize();
  QXLOG_INFO("stop 11: com");
  curl_global_cleanup();
  QXLOG_INFO("stop 12: curl");
  // The module stays loaded with its fault handlers: it must not call the uploader once it is gone.
  if (crashManager_) crashManager_->Unregister(uploader_.get());
  catcher_.reset();
  QXLOG_INFO("stop 13: crash catcher");
  uploader_.reset();
  QXLOG_INFO("stop 14: dump uploader");
  QXLOG_INFO("stop 15: p2sp");
  if (hooks_.endProcess) XLDownloaderHelper::UnInit();
  XLDownloaderHelper::Stop();
}

}  // namespace

int RunStartupSequence(HINSTANCE instance, const std::wstring& commandTail, const StartupHooks& hooks) {
  return Startup(instance, hooks).Run(commandTail);
}
