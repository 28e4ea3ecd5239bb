// Usage events handed to the user module's statistics sender, and the page-failure report.
#pragma once
#include <map>
#include <string>

#include "JsonCpp.h"

struct SelectedSystemInfo;

class CCodeData : public CqJsonCpp {
 public:
  ~CCodeData() override = default;
  // "ext_data" holds the extra document, then the whole is written as CqJsonCpp writes.
  std::string ToString() override;

  void SetWindow(const std::wstring& text) { SetText(L"window", text); }
  void SetButton(const std::wstring& text) { SetText(L"button", text); }
  void SetType(const std::wstring& text) { SetText(L"type", text); }
  void SetExtText(const std::wstring& key, const std::wstring& value) { ext_.SetText(key, value); }
  void SetExtObject(const std::wstring& key, const CqJsonCpp& object) { ext_.SetObject(key, object); }
  void SetExtList(const std::wstring& key, const std::vector<std::wstring>& list) { ext_.SetStringList(key, list); }

 private:
  CqJsonCpp ext_;
};

// Hands the event to the statistics sender; dropped when the user module is absent.
void SendCodeData(const std::wstring& logType, CCodeData& data);
// Log type "1"; an "event_type" entry of the map wins over the argument.
void SendStatEvent(const std::wstring& window, const std::wstring& button, const std::wstring& type,
                   const std::map<std::wstring, std::wstring>& params, const std::wstring& eventType);
void SendClickStatEvent(int position);
// The "process" record of a reinstall that reached its step, naming the chosen system as
// "win10 22H2 x64" (the word "x86", or "UnKnown" for another architecture).
void SendSystemStatEvent(const SelectedSystemInfo& chosen);
// The process's common statistics parameters, made on first use; UI thread.
std::map<std::wstring, std::wstring>& GetStatHelper();
void SetMapValue(std::map<std::wstring, std::wstring>& map, const std::wstring& key, const std::wstring& value);
// The server configuration's "PageFailReport" is exactly "1".
bool IsPageFailureReportOn();
// Log type "3" with the address's UTF-8 bytes in Base64, when the switch is on.
void ReportWebPageLoadFail(const std::wstring& url);
// A page's own log record: {"log_type": ..., "log_content": {...}}.
void ForwardPageLog(const std::string& json, bool fillWindow);
