#include "StatEvents.h"

#include <json/json.h>

#include <sstream>

#include "BLLUserMgr.h"
#include "DriverListRequest.h"
#include "SrvProduct.h"
#include "Base64Ex.h"
#include "StringConvert.h"
#include "UserModule.h"

namespace {

void Send(const std::wstring& logType, const std::wstring& text) {
  if (IStatSender* stats = CBLLUserMgr::Instance()->GetStatSender()) stats->Send(logType.c_str(), text.c_str());
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, value);
}

}  // namespace

std::string CCodeData::ToString() {
  SetObject(L"ext_data", ext_);
  return CqJsonCpp::ToString();
}

void SendCodeData(const std::wstring& logType, CCodeData& data) { Send(logType, Utf82UnicodeStr(data.ToString())); }

void SendStatEvent(const std::wstring& window, const std::wstring& button, const std::wstring& type,
                   const std::map<std::wstring, std::wstring>& params, const std::wstring& eventType) {
  CCodeData data;
  data.SetWindow(window);
  data.SetButton(button);
  data.SetType(type);
  for (const auto& [key, value] : params) data.SetExtText(key, value);
  if (!params.count(L"event_type")) data.SetExtText(L"event_type", eventType);
  SendCodeData(L"1", data);
}

void SendClickStatEvent(int position) {
  SendStatEvent(L"MainWnd", L"", L"click", {{L"click_position", std::to_wstring(position)}}, L"parameter");
}

void SendSystemStatEvent(const SelectedSystemInfo& chosen) {
  const int arch = ArchNameToCode(chosen.mirror.arch);
  const char* word = arch == 2 ? "x64" : arch == 1 ? "x86" : "UnKnown";
  std::map<std::wstring, std::wstring> params;
  params[L"event_type"] = L"parameter";
  params[L"condition_result"] = L"1";
  params[L"condition_cause"] = L"";
  params[L"system"] = Utf82UnicodeStr(chosen.system_val + " " + chosen.mirror.version + " " + word);
  SendStatEvent(L"MainWnd", L"", L"process", params, L"parameter");
}

std::map<std::wstring, std::wstring>& GetStatHelper() {
  static std::map<std::wstring, std::wstring> params;
  return params;
}

void SetMapValue(std::map<std::wstring, std::wstring>& map, const std::wstring& key, const std::wstring& value) {
  map[key] = value;
}

bool IsPageFailureReportOn() {
  IServerConfig* config = CBLLUserMgr::Instance()->GetServerConfig();
  const wchar_t* value = config ? config->GetValue(L"PageFailReport") : nullptr;
  return value && std::wstring(value) == L"1";
}

void ReportWebPageLoadFail(const std::wstring& url) {
  if (!IsPageFailureReportOn()) return;
  CCodeData data;
  data.SetWindow(L"");
  data.SetButton(L"");
  data.SetType(L"process");
  data.SetExtText(L"describe", L"load_web_page_fail");
  data.SetExtText(L"url", CBase64Ex().EncodeW(url));
  SendCodeData(L"3", data);
}

void ForwardPageLog(const std::string& json, bool fillWindow) {
  Json::Value root;
  Json::CharReaderBuilder reader;
  reader["collectComments"] = false;
  std::string errors;
  std::istringstream in(json);
  if (!Json::parseFromStream(reader, in, &root, &errors) || !root.isObject()) return;
  Json::Value content = root["log_content"];
  if (fillWindow && content.isObject() && content.get("window", "").asString().empty()) content["window"] = "MainWnd";
  std::string logType = root["log_type"].isString() ? root["log_type"].asString() : Compact(root["log_type"]);
  Send(Utf82UnicodeStr(logType), Utf82UnicodeStr(Compact(content)));
}
