#include "SDlgSuccess.h"

#include <map>
#include <vector>

#include "AdvertiseWebAd.h"
#include "BLLUserMgr.h"
#include "DeviceEnum.h"
#include "DlgOwnerStack.h"
#include "MainThreadTask.h"
#include "RequestSign.h"
#include "SDlgErrorNetwork.h"
#include "ServiceSettings.h"
#include "StatEvents.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "SysInfo.h"

namespace SOUI {
namespace {

constexpr wchar_t kSuccessTitle[] = L"栖云重装助手";
constexpr wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\";
// The maker's product pages on its web site: its driver tool and a second product.
constexpr char kDriverPage[] = "driver";
constexpr char kSecondProductPage[] = "recovery";

// A text value of at most 128 bytes; empty when it is missing, longer or of another type.
std::wstring ReadVersionText(HKEY key, const wchar_t* name) {
  wchar_t buffer[64] = {};
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return L"";
  return buffer;
}

// The system word and its version from the build number. Every build from Windows 10's first
// (10240) up to Windows 11's is a Windows 10 with its display version.
void SystemWords(std::wstring* system, std::wstring* version) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersion, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
  const std::wstring buildText = ReadVersionText(key, L"CurrentBuildNumber");
  const long build = buildText.empty() ? 0 : wcstol(buildText.c_str(), nullptr, 10);
  if (build >= 21996) {
    *system = L"win11";
  } else if (build >= 10240) {
    *system = L"win10";
  } else if (build >= 7600) {
    *system = L"win7";
    *version = L"SP1";
  }
  if (!system->empty() && version->empty()) *version = ReadVersionText(key, L"DisplayVersion");
  RegCloseKey(key);
}

std::wstring ArchitectureWord() {
  SYSTEM_INFO info{};
  CSysInfo::GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
    case PROCESSOR_ARCHITECTURE_IA64:
      return L"x64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return L"x86";
    default:
      return L"Unknown";
  }
}

// The site's https base (checked when read) and the page's path; nothing without a site.
void OpenSitePage(const char* path) {
  const std::string& site = ServiceSettings::Load().site_base;
  if (site.empty()) return;
  ShellExecuteW(GetDesktopWindow(), L"open", Utf82UnicodeStr(site + path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void SetShown(SWindow* w, bool show) {
  if (!w) return;
  w->SetAttribute(L"display", show ? L"1" : L"0", FALSE);
  w->SetAttribute(L"visible", show ? L"1" : L"0", FALSE);
}

}  // namespace

SDlgSuccess::SDlgSuccess() : SDlgBase(L"LAYOUT:XML_DLG_SUCCESS") {}

SDlgSuccess::~SDlgSuccess() = default;

std::wstring SDlgSuccess::DescribeSystem() {
  std::wstring system, version;
  SystemWords(&system, &version);
  return StrFormatW(L"%s %s %s", system.c_str(), version.c_str(), ArchitectureWord().c_str());
}

BOOL SDlgSuccess::_HandleEvent(EventArgs* pEvt) {
  if (pEvt->GetID() != EVT_CMD || !pEvt->nameFrom) return SDlgBase::_HandleEvent(pEvt);
  const SStringW name = pEvt->nameFrom;
  if (name == L"btn_close")
    OnBtnClose();
  else if (name == L"btn_ok")
    OnBtnOk();
  else if (name == L"btn_ad1")
    OnBtnAd1();
  else if (name == L"btn_ad2")
    OnBtnAd2();
  else
    return SDlgBase::_HandleEvent(pEvt);
  return TRUE;
}

BOOL SDlgSuccess::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_INITDIALOG:
      lResult = OnInitDialog(reinterpret_cast<HWND>(wParam), lParam);
      // The base does not see the message; the window still takes its monitor's scale.
      if (SLayoutSize::defUnit() == SLayoutSize::dp) ProcessDpiMessage(uMsg, wParam, lParam, lResult);
      return TRUE;
    case WM_MAIN_THREAD_TASK:
      CMainThreadDispatcher::Instance().OnWindowMessage(m_hWnd, uMsg, wParam, lParam);
      lResult = 0;
      return TRUE;
    case WM_DESTROY: {
      // The window that had the dispatcher's tasks before gets them back: a task addressed to this
      // one after it has gone would be lost.
      CMainThreadDispatcher& dispatcher = CMainThreadDispatcher::Instance();
      if (dispatcher.GetWindow() == m_hWnd) dispatcher.SetWindow(previousDispatcherWindow_);
      break;
    }
  }
  return SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}

LRESULT SDlgSuccess::OnInitDialog(HWND, LPARAM) {
  CMainThreadDispatcher& dispatcher = CMainThreadDispatcher::Instance();
  previousDispatcherWindow_ = dispatcher.GetWindow();
  dispatcher.SetWindow(m_hWnd);
  ReportResult();
  if (SWindow* title = FindChildByName(L"text_title")) title->SetWindowText(kSuccessTitle);
  SetWindowTextW(m_hWnd, kSuccessTitle);
  LoadThemedContent();
  CheckNetwork();
  return 0;
}

void SDlgSuccess::ReportResult() {
  InitUserMgrFromSettings();
  CBLLUserMgr* users = CBLLUserMgr::Instance();
  if (!users->Start(m_hWnd, users->Texts(), false, false)) return;
  users->ShowUserWindow(true);
  std::map<std::wstring, std::wstring> params{{L"renew_result", L"1"}, {L"renew_cause", L""}};
  params[L"system"] = DescribeSystem();
  SendStatEvent(L"MainWnd", L"", L"process", params, L"parameter");
}

void SDlgSuccess::LoadThemedContent() {
  adView_ = FindChildByName2<SWkeWebkit>(L"ui_ad");
  adPanel_ = std::make_unique<CBLLWkeWebAd>(adView_);
  adPanel_->SetAdInfo(L"1");
  ad1_ = FindChildByName(L"btn_ad1");
  ad2_ = FindChildByName(L"btn_ad2");
  ShowTiles(false);
  SignParams params{
      {"dev", "soui"}, {"theme", Unicode2Utf8Str(UiStyleNames::GetFirst())}, {"style", "4"}, {"order", "1"}};
  const std::string query = BuildQueryString(SignRequestParams(params));
  const std::wstring url = Utf82UnicodeStr(ServiceSettings::Load().api_base + "Index/Ad/videoAd?" + query);
  adPanel_->SetSizeHandler([this] { return GetAdSize(); });
  adPanel_->SetJsHandler([this](EventWkeNotify::NotifyNum code) { OnAdLoadNotify(code); });
  adPanel_->LoadUrl(url);
}

std::wstring SDlgSuccess::GetAdSize() {
  RECT rc = adView_ ? static_cast<RECT>(adView_->GetWindowRect()) : RECT{};
  return StrFormatW(L"{\"width\": %d, \"height\": %d, \"index\": %d }", static_cast<int>(rc.right - rc.left),
                    static_cast<int>(rc.bottom - rc.top), 1);
}

void SDlgSuccess::OnAdLoadNotify(EventWkeNotify::NotifyNum code) {
  if (code == EventWkeNotify::NotifyLoadSucceeded) {
    adShown_ = true;
    SetShown(adView_, true);
    ShowTiles(false);
  } else if (code == EventWkeNotify::NotifyLoadFailed) {
    adShown_ = false;
    // Hidden as well as out of the layout: a view loaded before would cover the tiles.
    SetShown(adView_, false);
    ShowTiles(true);
  }
}

void SDlgSuccess::ShowTiles(bool show) {
  SetShown(ad1_, show);
  SetShown(ad2_, show);
}

void SDlgSuccess::CheckNetwork() {
  std::vector<DeviceInfoRecord> adapters;
  if (EnumNetAdapters(adapters) == 0 && !adapters.empty()) return;
  SDlgErrorNetwork notice;
  notice.DoModal(CDlgOwnerStack::Instance().GetTopVisibleWindow());
}

void SDlgSuccess::OnBtnClose() { EndDialog(8); }
void SDlgSuccess::OnBtnOk() { OnBtnClose(); }
void SDlgSuccess::OnBtnAd1() { OpenSitePage(kDriverPage); }
void SDlgSuccess::OnBtnAd2() { OpenSitePage(kSecondProductPage); }

}  // namespace SOUI
