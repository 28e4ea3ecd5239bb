#include "DownloadLogHelper.h"

#include <nlohmann/json.hpp>

#include "BLLLog.h"
#include "BLLUserMgr.h"
#include "MD5.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "UserModule.h"
#include "http/HttpClient.h"

namespace {

const char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/58.0.3029.110 "
    "Safari/537.3 ";

std::string Value(IServerConfig* config, const wchar_t* name) {
  const wchar_t* value = config->GetValue(name);
  return value ? Unicode2Utf8Str(value) : "";
}

}  // namespace

std::string DownloadLogHelper::BuildBody(const std::string& url, const std::string& mode, uint64_t fileSize,
                                         int64_t startTime, int64_t endTime, uint64_t downloadedSize, int32_t status,
                                         const std::string& machineId, const std::string& versionInformation,
                                         const std::string& appKey) {
  nlohmann::json inner = {{"file_url", url},
                          {"download_mode", mode},
                          {"file_size", std::to_string(fileSize)},
                          {"start_time", std::to_string(startTime)},
                          {"end_time", std::to_string(endTime)},
                          {"downloaded_size", std::to_string(downloadedSize)},
                          {"status", std::to_string(status)},
                          {"m_id", machineId},
                          {"nonce_str", MakeNonce()}};
  std::string data = inner.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string signedText = data + appKey;
  nlohmann::json body = {
      {"source_sys", versionInformation}, {"data", data}, {"sign", MD5StringA(signedText.c_str(), 0)}};
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void DownloadLogHelper::UploadDownloadLog(const std::string& url, const std::string& mode, uint64_t fileSize,
                                          int64_t startTime, int64_t endTime, uint64_t downloadedSize, int32_t status) {
  std::wstring wideUrl = Utf82UnicodeStr(url), wideMode = Utf82UnicodeStr(mode);
  BLLLog::Log(L"UploadDownloadLog - 开始上传下载日志，URL: %s，模式: %s，文件大小: %zu，已下载: %zu，状态: %d",
              __FILE__, __LINE__, false, wideUrl.c_str(), wideMode.c_str(), static_cast<size_t>(fileSize),
              static_cast<size_t>(downloadedSize), status);
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  IClientInfo* client = mgr->GetClientInfo();
  IServerConfig* config = mgr->GetServerConfig();
  const ServiceSettings& settings = ServiceSettings::Load();
  if (!client || !config || settings.log_base.empty() || settings.app_key.empty()) {
    BLLLog::Log(L"UploadDownloadLog - 无用户模块或服务设置，跳过", __FILE__, __LINE__, false);
    return;
  }
  std::string version = Utf8OrEmpty(client->GetVersionInformation()), machineId = Utf8OrEmpty(client->GetMachineId());
  BLLLog::Log(L"构建下载日志JSON数据", __FILE__, __LINE__, false);
  std::string body =
      BuildBody(url, mode, fileSize, startTime, endTime, downloadedSize, status, machineId, version, settings.app_key);
  std::string address = settings.log_base + "logs/resource/downloadlogs";
  std::wstring wideAddress = Utf82UnicodeStr(address);
  BLLLog::Log(L"日志上传URL: %s", __FILE__, __LINE__, false, wideAddress.c_str());
  int32_t replyStatus = -1;
  try {
    async_http_client::HttpClient client(address);
    client.SetConnectTimeout(3000);
    BLLLog::Log(L"发送日志上传请求", __FILE__, __LINE__, false);
    async_http_client::HeaderMap headers = {{"User-Agent", kUserAgent + Value(config, L"downloadUA")},
                                            {"X-Vorlane-Token", Value(config, L"downloadToken")}};
    async_http_client::ResponseResult reply = client.Post(headers, body, "application/json");
    if (reply) replyStatus = reply->status;
  } catch (const std::exception& e) {
    // A best-effort report must not end the download worker that sent it.
    std::wstring what = Utf82UnicodeStr(e.what());
    BLLLog::Log(L"日志上传异常: %s", __FILE__, __LINE__, false, what.c_str());
  }
  BLLLog::Log(L"日志上传响应状态: %d", __FILE__, __LINE__, false, replyStatus);
  if (replyStatus == 200)
    BLLLog::Log(L"日志上传成功", __FILE__, __LINE__, false);
  else
    BLLLog::Log(L"日志上传失败，状态码: %d", __FILE__, __LINE__, false, replyStatus);
}
