#include "ServiceSettings.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <vector>

#include "ProductConfig.h"
#include "StringConvert.h"
#include "http/HttpClient.h"

namespace {

std::mutex g_lock;
std::unique_ptr<ServiceSettings> g_settings;  // g_lock

std::wstring IniText(const std::wstring& path, const wchar_t* section, const wchar_t* key) {
  wchar_t value[1024] = {};
  GetPrivateProfileStringW(section, key, L"", value, 1024, path.c_str());
  return value;
}

bool IsHttpsBase(const std::string& text) {
  return text.rfind("https://", 0) == 0 && text.size() > 8 && text.back() == '/';
}

std::string Base(const std::wstring& path, const wchar_t* key) {
  std::string text = Unicode2Utf8Str(IniText(path, L"Service", key));
  return IsHttpsBase(text) ? text : "";
}

// A page address: any https one, else empty.
std::string HttpsPage(const std::wstring& path, const wchar_t* key) {
  std::string page = Unicode2Utf8Str(IniText(path, L"Service", key));
  return page.rfind("https://", 0) == 0 ? page : "";
}

std::string Key(const std::wstring& path, const wchar_t* name, size_t length) {
  std::string text = Unicode2Utf8Str(IniText(path, L"Keys", name));
  if (text.size() != length) return "";
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return "";
  return text;
}

// The whole file through the file layer; empty when it cannot be read to its end.
std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string bytes;
  char block[4096];
  DWORD got = 0;
  BOOL ok = TRUE;
  while ((ok = ReadFile(file, block, sizeof block, &got, nullptr)) && got > 0) bytes.append(block, got);
  CloseHandle(file);
  return ok ? bytes : "";
}

}  // namespace

std::wstring GetServiceIniPath() { return GetDataFolder() + L"\\service.ini"; }

ServiceSettings ServiceSettings::Read() { return Read(GetServiceIniPath()); }

ServiceSettings ServiceSettings::Read(const std::wstring& path) {
  ServiceSettings s;
  s.api_base = Base(path, L"api_base");
  s.app_base = Base(path, L"app_base");
  s.web_manager_base = Base(path, L"web_manager_base");
  s.log_base = Base(path, L"log_base");
  s.feedback_base = Base(path, L"feedback_base");
  s.content_base = Base(path, L"content_base");
  s.crash_base = Base(path, L"crash_base");
  s.site_base = Base(path, L"site_base");
  s.product_page = HttpsPage(path, L"product_page");
  s.cleaner_page = HttpsPage(path, L"cleaner_page");
  s.ca_file = IniText(path, L"Service", L"ca_file");
  s.app_key = Key(path, L"app_key", 32);
  s.sign_key = Key(path, L"sign_key", 28);
  int stall = static_cast<int>(GetPrivateProfileIntW(L"Download", L"stall_seconds", 60, path.c_str()));
  s.stall_seconds = stall > 0 ? stall : 60;
  return s;
}

const ServiceSettings& ServiceSettings::Load() { return LoadFrom(GetServiceIniPath()); }

const ServiceSettings& ServiceSettings::LoadFrom(const std::wstring& serviceIni) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_settings) return *g_settings;
  g_settings = std::make_unique<ServiceSettings>(Read(serviceIni));
  if (!g_settings->ca_file.empty()) async_http_client::SetDefaultCaPem(ReadBytes(g_settings->ca_file));
  return *g_settings;
}

void ServiceSettings::Reset() {
  std::lock_guard<std::mutex> lock(g_lock);
  // A reference handed out earlier stays valid: the old settings are kept, only not answered.
  static std::vector<std::unique_ptr<ServiceSettings>> retired;
  if (g_settings) retired.push_back(std::move(g_settings));
  async_http_client::SetDefaultCaPem("");
}
