#include "RequestSign.h"

#include <windows.h>

#include <mutex>

#include "BLLUserMgr.h"
#include "CPUID.h"
#include "HardDiskInfo.h"
#include "JsonCpp.h"
#include "MD5.h"
#include "ProductConfig.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "UrlCode.h"
#include "UserModule.h"

namespace {

// They authorise nothing: they only keep the code from being the bare digest of public facts.
// Changing them changes every machine's code.
const wchar_t kSaltBefore[] = L"qxRn";
const wchar_t kSaltAfter[] = L"wv35";

std::mutex g_signLock;
std::mutex g_codeLock;
std::wstring g_machineCode;  // g_codeLock

std::string OemBytes(const std::wstring& text) {
  if (text.empty()) return "";
  int n = WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "";
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Md5Of(const std::string& bytes, int lower) {
  return MD5BufferHex(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), lower);
}

std::wstring DiskSerial() {
  CHardDiskInfo disks;
  HDInfo info;
  if (disks.getSystemHDInfo(info)) return info.serialNumber;
  for (unsigned index = 0; index < 255; ++index)
    if (disks.getHDInfoByIndex(index, info)) return info.serialNumber;
  return L"";
}

}  // namespace

std::string MakeNonce() { return GetRandomStringA(32); }

std::string ComputeSign(const SignParams& params) {
  const std::string& key = ServiceSettings::Load().sign_key;
  if (key.empty()) return "";
  CJsonCppData json;
  for (const auto& [name, value] : params) json.SetValue(Utf82UnicodeStr(name), Utf82UnicodeStr(value));
  return Md5Of(OemBytes(json.ToJsonString() + Utf82UnicodeStr(key)), 0);
}

std::string BuildQueryString(const SignParams& params) {
  std::string query;
  for (const auto& [name, value] : params) query += "&" + name + "=" + value;
  return query.empty() ? query : query.substr(1);
}

std::string ComputeSignWithAppKey(const SignParams& params) {
  const std::string& key = ServiceSettings::Load().app_key;
  if (key.empty()) return "";
  return Md5Of(MapToUrlParams(params, false) + "&key=" + key, 0);
}

SignParams SignRequestParams(const SignParams& params) {
  std::lock_guard<std::mutex> lock(g_signLock);
  std::wstring version = GetVersionText();
  std::wstring code = GetMachineCode();
  SignParams signedParams = params;
  signedParams["m_id"] = Unicode2Utf8Str(code);
  signedParams["version_information"] = Unicode2Utf8Str(version);
  signedParams["nonce_str"] = MakeNonce();
  signedParams["sign"] = ComputeSign(signedParams);
  return signedParams;
}

std::wstring ReadMachineHardwareText() { return GetCpuIdString() + DiskSerial(); }

std::wstring MachineCodeOf(const std::wstring& hardwareText) {
  std::wstring hex = Acsi2WideByteStr(Md5Of(OemBytes(kSaltBefore + hardwareText + kSaltAfter), 1));
  return hex.substr(0, 8) + L"-" + hex.substr(8, 8) + L"-" + hex.substr(16, 8) + L"-" + hex.substr(24, 8);
}

// A lock of its own: the developer tools ask for it outside a signing as well.
std::wstring GetMachineCode() {
  std::lock_guard<std::mutex> lock(g_codeLock);
  if (g_machineCode.empty()) g_machineCode = MachineCodeOf(ReadMachineHardwareText());
  return g_machineCode;
}

void SignRequestParamsFromModule(SignParams& params) {
  IClientInfo* client = CBLLUserMgr::Instance()->GetClientInfo();
  const wchar_t* version = client ? client->GetVersionInformation() : nullptr;
  std::wstring versionText = version ? version : GetVersionText();
  const wchar_t* id = client ? client->GetMachineId() : nullptr;
  std::wstring machineId = id ? id : GetMachineCode();
  params["m_id"] = Unicode2Utf8Str(machineId);
  params["version_information"] = Unicode2Utf8Str(versionText);
  params["nonce_str"] = MakeNonce();
  params.erase("sign");
  params["sign"] = ComputeSign(params);
}

std::wstring GetDownloadCdnPath() {
  static const wchar_t* const kCdns[] = {L"downs-win-ph9dhk", L"downs-win-ue30xd", L"downs-win-sdmd7g",
                                         L"downs-win-wfzug0", L"downs-win-0pqjmd", L"downs-win-xgzkya"};
  IServerConfig* config = CBLLUserMgr::Instance()->GetServerConfig();
  const wchar_t* value = config ? config->GetValue(L"ThunderDownloadSpeed") : nullptr;
  std::wstring name = value ? value : L"";
  std::wstring lower = StrToLower(name);
  for (const wchar_t* cdn : kCdns)
    if (lower == cdn) return L"/" + name;
  return L"/downs-win-ph9dhk";
}
