#include "BLLUserMgr.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "DlgOwnerStack.h"
#include "ProductConfig.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "UserModule.h"

namespace {

std::mutex g_instanceLock;
CBLLUserMgr* g_instance = nullptr;  // g_instanceLock

std::string U8(const std::wstring& text) { return Unicode2Utf8Str(text); }

std::string Theme() { return U8(UiStyleNames::GetFirst()); }

// Without the module there is nothing to build the address with.
std::wstring MakeUrl(IUrlMaker* urls, const std::string& json, const wchar_t* path, const std::wstring& base) {
  return urls ? TextOrEmpty(urls->MakeUrl(Utf82UnicodeStr(json).c_str(), path, base.c_str())) : L"";
}

}  // namespace

UserModuleHolder::UserModuleHolder() {
  module_ = LoadLibraryW(L"WvUser.dll");
  if (!module_) return;
  auto create =
      reinterpret_cast<CreateUserModuleFn>(reinterpret_cast<void*>(GetProcAddress(module_, "CreateUserModule")));
  root_ = create ? create() : nullptr;
}

UserModuleHolder::~UserModuleHolder() {
  if (root_) root_->Release();
  if (module_) FreeLibrary(module_);
}

CBLLUserMgr* CBLLUserMgr::Instance() {
  std::lock_guard<std::mutex> hold(g_instanceLock);
  if (!g_instance) g_instance = new CBLLUserMgr();
  return g_instance;
}

void CBLLUserMgr::Release() {
  std::lock_guard<std::mutex> hold(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

CBLLUserMgr::CBLLUserMgr() : holder_(std::make_unique<UserModuleHolder>()) {}

CBLLUserMgr::~CBLLUserMgr() {
  if (IStatSender* stats = GetStatSender()) stats->Stop();
  holder_.reset();
}

IUserModuleRoot* CBLLUserMgr::Root() const { return holder_ ? holder_->Root() : nullptr; }

ISettingStore* CBLLUserMgr::GetSettingStore() const { return Root() ? Root()->GetSettingStore() : nullptr; }
IUrlMaker* CBLLUserMgr::GetUrlMaker() const { return Root() ? Root()->GetUrlMaker() : nullptr; }
IServerConfig* CBLLUserMgr::GetServerConfig() const { return Root() ? Root()->GetServerConfig() : nullptr; }
IClientInfo* CBLLUserMgr::GetClientInfo() const { return Root() ? Root()->GetClientInfo() : nullptr; }
IUserInfo* CBLLUserMgr::GetUserInfo() const { return Root() ? Root()->GetUserInfo() : nullptr; }
IStatSender* CBLLUserMgr::GetStatSender() const { return Root() ? Root()->GetStatSender() : nullptr; }

bool CBLLUserMgr::Init(const UserMgrTexts& texts) {
  if (initialised_ || !Root()) return false;
  initialised_ = true;
  texts_ = texts;
  Root()->SetConfigPath(texts_.configPath.c_str());
  GetServerConfig()->SetProductPage(texts_.productPage.c_str());
  Root()->Initialize(texts_.productId.c_str(), texts_.channelId.c_str(), texts_.platformId.c_str(),
                     texts_.appKey.c_str(), texts_.appBase.c_str(), false, texts_.moduleOption.c_str());
  return true;
}

bool CBLLUserMgr::Start(HWND parent, UserMgrTexts texts, bool configOption, bool keepParent) {
  if (!Root()) return false;
  texts.moduleOption.clear();
  Init(texts);
  if (!keepParent) Root()->SetParentWindow(parent);
  Root()->SetWebManagerBase(texts_.webManagerBase.c_str(), 0);
  std::wstring request = TextOrEmpty(GetUrlMaker()->GetConfigRequest(0));
  IServerConfig* config = GetServerConfig();
  config->SetOption(configOption);
  bool loaded = config->Load(request.c_str());
  if (TextOrEmpty(config->GetReportSwitch()) == L"1") {
    IStatSender* stats = GetStatSender();
    stats->SetVersionId(texts_.fullVersionId.c_str());
    stats->SetKey(texts_.appKey2.c_str());
    stats->SetLogHost(Utf82UnicodeStr(ServiceSettings::Load().log_base).c_str());
    stats->Start();
    stats->SetOption(0);
  }
  return loaded;
}

bool CBLLUserMgr::IsLoggedIn() {
  ISettingStore* store = GetSettingStore();
  IUserInfo* user = GetUserInfo();
  if (!store || !user) return false;
  if (!TextOrEmpty(store->GetSession()).empty()) return true;
  std::wstring windowSession = TextOrEmpty(user->GetWindowSession());
  user->SetSession(windowSession.c_str(), 1);
  return false;
}

void CBLLUserMgr::ShowUserWindow(bool show) {
  if (!Root() || !IsLoggedIn()) return;
  GetUserInfo()->SetWindowPage(L"1");
  GetUserInfo()->ShowWindow(show);
  if (UserId().empty()) GetSettingStore()->SetLoginPageText(loginPageText_.c_str());
}

void CBLLUserMgr::OpenUserWindow(const std::wstring& page, bool modal) {
  if (IUserInfo* user = GetUserInfo()) {
    user->SetWindowPage(page.c_str());
    user->ShowWindowModal(modal);
  }
}

void CBLLUserMgr::RefreshUserState() {
  if (IUserInfo* user = GetUserInfo()) user->Reload();
}

void CBLLUserMgr::SetModuleParam(HWND window) {
  if (Root()) Root()->SetParentWindow(window);
}

std::wstring CBLLUserMgr::UserId() const {
  IUserInfo* user = GetUserInfo();
  return user ? TextOrEmpty(user->GetUserId()) : L"";
}

// The JSON library writes the text, in the members' given order: a quote in a value stays a
// quote inside its string.
std::wstring CBLLUserMgr::GetServiceNotificationUrl() {
  nlohmann::ordered_json p = {{"u_id", U8(UserId())}, {"type", "1"}, {"dev", "soui"}};
  return MakeUrl(GetUrlMaker(), p.dump(), L"serviceNotification?", texts_.appBase);
}

std::wstring CBLLUserMgr::GetFeedbackUrl() {
  IUrlMaker* urls = GetUrlMaker();
  IStatSender* stats = GetStatSender();
  const ServiceSettings& settings = ServiceSettings::Load();
  if (!urls || !stats || settings.sign_key.empty()) return L"";
  std::wstring session = TextOrEmpty(stats->GetSessionId());
  nlohmann::ordered_json p = {{"u_id", U8(UserId())},
                              {"theme", Theme()},
                              {"dev", "soui"},
                              {"session_id", session.empty() ? "isNothing" : U8(session)}};
  return TextOrEmpty(urls->MakeUrlWithKey(Utf82UnicodeStr(p.dump()).c_str(), L"QuestionAdvice/questionAdvice?",
                                          Utf82UnicodeStr(settings.feedback_base).c_str(),
                                          Utf82UnicodeStr(settings.sign_key).c_str()));
}

std::wstring CBLLUserMgr::GetAboutUrl() {
  nlohmann::json p = {{"u_id", U8(UserId())}, {"theme", Theme()}, {"dev", "soui"}};
  return MakeUrl(GetUrlMaker(), p.dump(), L"Index/UserLogin/About?", texts_.appBase);
}

std::wstring CBLLUserMgr::GetUserCenterUrl() {
  IUserInfo* user = GetUserInfo();
  // "8" has no letters: compared without case, it is the same text.
  bool device = user && TextOrEmpty(user->GetLoginType()) == L"8";
  nlohmann::json p = {
      {"theme", Theme()}, {"dev", "soui"}, {"u_id", U8(UserId())}, {"device_login", device ? "1" : "0"}};
  return MakeUrl(GetUrlMaker(), p.dump(), L"Index/UserLogin/UserCenterMid?", texts_.appBase);
}

std::wstring CBLLUserMgr::GetMergeLoginUrl(int kind) {
  static const char* const kFlags[] = {"wechat", "phone", "email", "qq"};
  nlohmann::json p = {{"u_id", U8(UserId())}, {"theme", Theme()}, {"dev", "soui"}};
  if (kind >= 1 && kind <= 4) p["loginFlag"] = kFlags[kind - 1];
  return MakeUrl(GetUrlMaker(), p.dump(), L"UserLogin/DoMergeLoginNew?", texts_.appBase);
}

bool InitUserMgrFromSettings() {
  const ServiceSettings& s = ServiceSettings::Load();
  std::wstring appKey = Utf82UnicodeStr(s.app_key);
  UserMgrTexts t{L"QXReNewSystem",
                 GetConfigIniPath(),
                 L"350",
                 BLLWin::GetChannelId(),
                 L"119",
                 appKey,
                 Utf82UnicodeStr(s.app_base),
                 Utf82UnicodeStr(s.web_manager_base),
                 Utf82UnicodeStr(s.product_page),
                 L"119350000",
                 appKey,
                 L"",
                 L"",
                 L"",
                 L""};
  return CBLLUserMgr::Instance()->Init(t);
}
