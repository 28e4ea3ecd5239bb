#include "DriverListRequest.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include "MD5.h"
#include "QXLog.h"
#include "ReplyProblem.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "http/HttpClient.h"

namespace {

struct Word {
  const char* word;
  int code;
};

const Word kArchCodes[] = {{"amdx64", 2}, {"x86", 1}};
const Word kOsCodes[] = {{"win11", 3}, {"win10", 2}, {"win7", 1}};
const Word kImageTypeCodes[] = {{"iso", 1}, {"esd", 2}};

template <size_t N>
int CodeOf(const Word (&table)[N], const std::string& word) {
  std::string lower = StrToLowerA(word);
  for (const Word& w : table)
    if (lower == w.word) return w.code;
  return 0;
}

// No service settings: the request fails as an address libcurl would not take does.
const int32_t kNoService = 3;

const wchar_t* const kOsTags[] = {L"10.0x64", L"10.0x86", L"6.1x64", L"6.1x86"};

std::wstring Text(const nlohmann::json& package, const char* name) {
  std::string text;
  ReadMember(package, name, &text);
  return Utf82UnicodeStr(text);
}

// Throws ReplyMemberError for a member of another kind than the list gives it.
DriverInfo ReadPackage(const nlohmann::json& package) {
  DriverInfo d;
  d.device_id = Text(package, "device_id");
  d.url = Text(package, "url");
  d.md5 = Text(package, "md5");
  ReadMember(package, "size", &d.size);
  d.name = Text(package, "name");
  d.version = Text(package, "version");
  d.date = Text(package, "date");
  d.manufacturer = Text(package, "manufacturer");
  d.driver_class = Text(package, "class");
  return d;
}

}  // namespace

int ArchNameToCode(const std::string& word) { return CodeOf(kArchCodes, word); }
int OsNameToCode(const std::string& word) { return CodeOf(kOsCodes, word); }
int ImageTypeToCode(const std::string& word) { return CodeOf(kImageTypeCodes, word); }

DriverListRequest::DriverListRequest(const std::wstring& machineId, const std::wstring& versionInformation)
    : machineId_(machineId), versionInformation_(versionInformation) {}

bool DriverListRequest::SetHardwareIds(const std::vector<std::wstring>& ids) {
  if (ids.empty()) return false;
  hardwareIds_ = ids;
  return true;
}

bool DriverListRequest::SetOsTag(const std::wstring& tag) {
  for (const wchar_t* known : kOsTags)
    if (tag == known) return osTag_ = tag, true;
  return false;
}

std::string DriverListRequest::SignBody(const nlohmann::json& body) {
  const std::string& key = ServiceSettings::Load().sign_key;
  if (key.empty()) return "";
  std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict) + key;
  return MD5StringA(text.c_str(), 0);
}

int32_t DriverListRequest::Fail(int32_t code, const std::wstring& text, std::string detail) {
  error_ = text;
  detail_ = std::move(detail);
  if (!detail_.empty()) QXLOG_WARNING(L"driver list: {} ({})", text, detail_);
  return code;
}

int32_t DriverListRequest::Perform(DriverMap& result) {
  const ServiceSettings& settings = ServiceSettings::Load();
  nlohmann::json body = {{"m_id", Unicode2Utf8Str(machineId_)},
                         {"version_information", Unicode2Utf8Str(versionInformation_)},
                         {"nonce_str", MakeNonce()},
                         {"system", Unicode2Utf8Str(osTag_)}};
  body["sign"] = SignBody(body);
  nlohmann::json hardware = nlohmann::json::array();
  for (const std::wstring& id : hardwareIds_) hardware.push_back(Unicode2Utf8Str(id));
  body["device_arr"] =
      nlohmann::json::array({{{"id", ""}, {"compatible_ids", nlohmann::json::array()}, {"hardware_ids", hardware}}});
  // Without the service settings there is no host to ask and no key to sign with.
  if (settings.api_base.empty() || body["sign"].get<std::string>().empty()) return Fail(kNoService, L"网络异常");
  async_http_client::HttpClient client(settings.api_base + "Index/Driver/list");
  async_http_client::ResponseResult reply = client.Post(body.dump(), "application/json");
  if (reply.code != 0) return Fail(reply.code, L"网络异常");
  if (!reply) return Fail(-1, L"HTTP响应无效");
  if (reply->status != 200) return Fail(reply->status, L"网页访问失败");
  return ReadReply(reply->body, result);
}

int32_t DriverListRequest::ReadReply(const std::string& text, DriverMap& result) {
  const wchar_t kUnreadable[] = L"返回数据异常";
  detail_.clear();
  nlohmann::json reply;
  std::string why;
  if (!ParseReply(text, &reply, &why)) return Fail(-1, kUnreadable, why);
  if (!reply.is_object()) return Fail(-1, kUnreadable, WrongKind("the answer", reply, "an object"));
  for (const char* name : {"code", "result", "msg"})
    if (!reply.contains(name)) return Fail(-1, kUnreadable, std::string(name) + ": missing");
  if (!reply["code"].is_number_integer()) return Fail(-1, kUnreadable, WrongKind("code", reply["code"], "an integer"));
  if (reply["code"] != 200)
    return Fail(reply["code"].get<int32_t>(), reply["msg"].is_string() ? Utf82UnicodeStr(reply["msg"]) : L"");
  if (!reply["result"].is_array())
    return Fail(-2, L"解析Result数据失败", WrongKind("result", reply["result"], "an array"));
  if (reply["result"].empty()) return Fail(-2, L"Result数据为空");
  const nlohmann::json& first = reply["result"][0];
  if (!first.is_object()) return Fail(-2, L"Result中，不包含data对象", WrongKind("result[0]", first, "an object"));
  if (!first.contains("data")) return Fail(-2, L"Result中，不包含data对象", "result[0].data: missing");
  // Read everything before storing anything: a value of the wrong kind leaves the map untouched.
  DriverMap found;
  const nlohmann::json& data = first["data"];
  for (const std::wstring& id : hardwareIds_) {
    auto it = data.is_object() ? data.find(Unicode2Utf8Str(id)) : data.end();
    if (it == data.end() || !it->is_array() || it->empty()) continue;
    for (size_t i = 0; i < it->size(); ++i) {
      try {
        found[id].push_back(ReadPackage((*it)[i]));
      } catch (const ReplyMemberError& e) {
        return Fail(-1, kUnreadable, "result[0].data[\"" + it.key() + "\"][" + std::to_string(i) + "]." + e.Text());
      }
    }
  }
  for (auto& [id, packages] : found) result[id] = std::move(packages);
  return 0;
}
