#include "HotPlug.h"

#include <nlohmann/json.hpp>

#include "BLLLog.h"
#include "BLLUserMgr.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "UserModule.h"

namespace {

WvHotPlugExportFake g_fake;

template <typename F>
F Resolve(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

}  // namespace

WvHotPlugExportHolder*& WvHotPlugExportHolder::Instance() {
  static WvHotPlugExportHolder* slot = nullptr;
  return slot;
}

WvHotPlugExportHolder::WvHotPlugExportHolder(bool showError) {
  module_ = LoadLibraryW(L"WvHotPlug.dll");
  // The trailing dot keeps the loader from adding ".dll".
  if (!module_) module_ = LoadLibraryW(L"WvHotPlug.node.");
  if (module_) {
    getExport_ = Resolve<GetHotPlugExportFn>(module_, "GetHotPlugExport");
    freeExport_ = Resolve<FreeHotPlugExportFn>(module_, "FreeHotPlugExport");
  } else if (showError) {
    MessageBoxW(nullptr, L"can't load WvHotPlug", L"Tip", MB_OK | MB_SYSTEMMODAL);
  }
}

IWvHotPlugExport* WvHotPlugExportHolder::GetExport() {
  if (!export_ && getExport_) export_ = getExport_();
  if (!export_) export_ = &g_fake;
  return export_;
}

void WvHotPlugExportHolder::Notify(WvHotPlugExportHolder*& slot, uint32_t code, const wchar_t* text) {
  if (slot) slot->GetExport()->Notify(code, text ? text : L"");
}

void WvHotPlugExportHolder::Unload() {
  IWvHotPlugExport* e = GetExport();
  e->Release();
  if (!module_) return;
  if (freeExport_ && e != &g_fake) freeExport_(e);
  FreeLibrary(module_);
  module_ = nullptr;
  getExport_ = nullptr;
}

void WvHotPlugExportHolder::Reset(WvHotPlugExportHolder*& slot) {
  if (!slot) return;
  slot->Unload();
  delete slot;
  slot = nullptr;
}

std::wstring JoinPath(const std::wstring& first, const std::wstring& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  std::wstring out = first.back() == L'\\' ? first.substr(0, first.size() - 1) : first;
  return out + (second.front() == L'\\' ? L"" : L"\\") + second;
}

std::wstring BuildHotPlugStartJson(const std::wstring& configIni) {
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  IClientInfo* client = mgr->GetClientInfo();
  ISettingStore* store = mgr->GetSettingStore();
  IUserInfo* user = mgr->GetUserInfo();
  IServerConfig* config = mgr->GetServerConfig();
  if (!client || !store || !user || !config) return L"";
  nlohmann::json start = {{"m_id", Utf8OrEmpty(client->GetMachineId())},
                          {"package_name", Utf8OrEmpty(store->GetValue(L"package_name"))},
                          {"u_id", Utf8OrEmpty(user->GetUserId())},
                          {"version_information", Utf8OrEmpty(client->GetVersionInformation())},
                          {"key", Utf8OrEmpty(client->GetKey())},
                          {"savedir", Unicode2Utf8Str(JoinPath(FolderOf(configIni), L"Plug"))}};
  nlohmann::json load = nlohmann::json::parse(Utf8OrEmpty(config->GetLoadInfo()), nullptr, false);
  if (load.is_object() && load.contains("res")) start["doloadinfo"] = load["res"];
  return Utf82UnicodeStr(start.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void StartHotPlugModule(WvHotPlugExportHolder*& slot, const std::wstring& configIni) {
  std::wstring json = BuildHotPlugStartJson(configIni);
  std::wstring base = Utf82UnicodeStr(ServiceSettings::Load().content_base);
  if (json.empty() || base.empty()) {
    BLLLog::Log(L"StartHotPlugModule - 无用户模块或内容服务地址，跳过", __FILE__, __LINE__, false);
    return;
  }
  if (!slot) slot = new WvHotPlugExportHolder(true);
  slot->GetExport()->Start(base.c_str(), json.c_str(), 0);
}

void StartHotPlugModuleWithConfig(WvHotPlugExportHolder*& slot) {
  StartHotPlugModule(slot, CBLLUserMgr::Instance()->GetConfigIniPath());
}
