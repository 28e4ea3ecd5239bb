// The network-driver lookup: hardware ids in, the maker's driver packages for them out.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct DriverInfo {
  std::wstring device_id;
  std::wstring url;
  std::wstring md5;
  int64_t size = 0;
  std::wstring name;
  std::wstring version;
  std::wstring date;
  std::wstring manufacturer;
  std::wstring driver_class;  // reply member "class"
};

using DriverMap = std::map<std::wstring, std::vector<DriverInfo>>;

class DriverListRequest {
 public:
  DriverListRequest(const std::wstring& machineId, const std::wstring& versionInformation);

  // False, nothing stored, for an empty list.
  bool SetHardwareIds(const std::vector<std::wstring>& ids);
  // Exactly "10.0x64", "10.0x86", "6.1x64" or "6.1x86"; anything else false, nothing stored.
  bool SetOsTag(const std::wstring& tag);
  // POST Index/Driver/list to the API host; 0 with the packages of every listed id added to
  // `result`, else a transfer code, -1, an HTTP status, the reply's code or -2 with the error
  // text set. A malformed reply never throws: it is -1 "返回数据异常" with nothing stored.
  int32_t Perform(DriverMap& result);
  std::wstring GetError() const { return error_; }
  // What made the last answer unreadable: where it stopped being JSON, or which member has which
  // wrong kind ("result[0].data[\"ID\"][0].size: string, not a number"); logged with the error
  // text. Empty after any other outcome.
  std::string GetDetail() const { return detail_; }

  // 32 upper-case hex digits: MD5 of the compact object and the signing key.
  static std::string SignBody(const nlohmann::json& body);

 private:
  int32_t Fail(int32_t code, const std::wstring& text, std::string detail = "");
  int32_t ReadReply(const std::string& body, DriverMap& result);

  std::wstring machineId_;
  std::wstring versionInformation_;
  std::vector<std::wstring> hardwareIds_;
  std::wstring osTag_;
  std::wstring error_;
  std::string detail_;
};

// Whole word, any letter case: "amdx64" 2, "x86" 1, else 0.
int ArchNameToCode(const std::string& word);
// "win11" 3, "win10" 2, "win7" 1, else 0.
int OsNameToCode(const std::string& word);
// "iso" 1, "esd" 2, else 0.
int ImageTypeToCode(const std::string& word);
