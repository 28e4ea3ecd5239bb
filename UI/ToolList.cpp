#include "ToolList.h"

#include <rapidjson/document.h>

#include "BLLUserMgr.h"
#include "DlgOwnerStack.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "UserModule.h"
#include "http/HttpClient.h"

namespace {

const char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/58.0.3029.110 "
    "Safari/537.3 ";

std::string ConfigValue(const wchar_t* name) {
  IServerConfig* config = CBLLUserMgr::Instance()->GetServerConfig();
  const wchar_t* value = config ? config->GetValue(name) : nullptr;
  return value ? Unicode2Utf8Str(value) : "";
}

// RapidJSON asserts on a read of another kind: each member is tested first.
void Read(const rapidjson::Value& object, const char* name, int32_t* field) {
  auto it = object.FindMember(name);
  if (it != object.MemberEnd() && it->value.IsInt()) *field = it->value.GetInt();
}

void Read(const rapidjson::Value& object, const char* name, std::string* field) {
  auto it = object.FindMember(name);
  if (it != object.MemberEnd() && it->value.IsString())
    field->assign(it->value.GetString(), it->value.GetStringLength());
}

ToolType ReadType(const rapidjson::Value& v) {
  ToolType t;
  Read(v, "id", &t.id);
  Read(v, "name", &t.name);
  Read(v, "module", &t.module);
  Read(v, "order", &t.order);
  return t;
}

ToolInfo ReadTool(const rapidjson::Value& v) {
  ToolInfo t;
  Read(v, "id", &t.id);
  Read(v, "tool_name", &t.tool_name);
  Read(v, "tool_type", &t.tool_type);
  Read(v, "logo_url", &t.logo_url);
  Read(v, "click_type", &t.click_type);
  Read(v, "click_url", &t.click_url);
  Read(v, "is_recommend", &t.is_recommend);
  Read(v, "description", &t.description);
  Read(v, "order", &t.order);
  Read(v, "config", &t.config);
  return t;
}

// An element that is not an object is dropped; the others stay.
template <typename Record, typename Reader>
void ReadArray(const rapidjson::Value& result, const char* name, std::vector<Record>& into, Reader read) {
  auto it = result.FindMember(name);
  if (it == result.MemberEnd() || !it->value.IsArray()) return;
  for (const rapidjson::Value& element : it->value.GetArray())
    if (element.IsObject()) into.push_back(read(element));
}

}  // namespace

async_http_client::HeaderMap ToolRequestHeaders() {
  return {{"User-Agent", kUserAgent + ConfigValue(L"downloadUA")}, {"X-Vorlane-Token", ConfigValue(L"downloadToken")}};
}

void ReadToolList(const std::string& body, ToolListResult& result) {
  rapidjson::Document document;
  document.Parse(body.c_str(), body.size());
  if (document.HasParseError() || !document.IsObject()) return;
  Read(document, "code", &result.code);
  Read(document, "msg", &result.msg);
  // Through the const view, as the readers above: clang finds the mutable iterators' == ambiguous.
  const rapidjson::Value& root = document;
  auto it = root.FindMember("result");
  if (it == root.MemberEnd() || !it->value.IsObject()) return;
  ReadArray(it->value, "types", result.types, ReadType);
  ReadArray(it->value, "tools", result.tools, ReadTool);
}

ToolListResult GetToolList() {
  ToolListResult result;
  SignParams params = {{"dev", "soui"}, {"theme", Unicode2Utf8Str(UiStyleNames::GetFirst())}};
  std::string address =
      ServiceSettings::Load().api_base + "Index/Driver/toolList?" + BuildQueryString(SignRequestParams(params));
  async_http_client::HeaderMap headers = ToolRequestHeaders();
  try {
    async_http_client::HttpClient client(address);
    client.SetConnectTimeout(4000);
    async_http_client::ResponseResult reply = client.Get(headers);
    if (!reply) return result;
    result.status = reply->status;
    if (result.status == 200) ReadToolList(reply->body, result);
  } catch (const std::exception&) {
    // An address the client refuses (no service settings): no reply.
  }
  return result;
}
