#include "JsonCpp.h"

#include <json/json.h>

#include "StringConvert.h"
#include "UniteBase.h"

namespace {

Json::StreamWriterBuilder Writer(bool styled) {
  Json::StreamWriterBuilder builder;
  if (!styled) builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return builder;
}

Json::Value TextsToValue(const CJsonCppData::Texts& texts) {
  Json::Value value;
  for (const auto& [key, text] : texts) value[StrW2Utf8(key)] = StrW2Utf8(text);
  return value;
}

// The lock, when used, covers finding the container, not reading it.
template <class T>
const std::map<std::wstring, T>& Contents(CLockedMap<T>& container) {
  CAutoCriticalSec lock(&container.cs, container.useLock);
  return container.map;
}

}  // namespace

std::string JsonValueToText(const Json::Value& value, bool styled) { return Json::writeString(Writer(styled), value); }

std::wstring JsonValueToTextW(const Json::Value& value, bool styled) {
  return StrUtf82W(JsonValueToText(value, styled));
}

CqJsonCpp::CqJsonCpp() = default;
CqJsonCpp::CqJsonCpp(const CqJsonCpp& other) { Assign(other); }
CqJsonCpp& CqJsonCpp::operator=(const CqJsonCpp& other) { return Assign(other); }
CqJsonCpp::~CqJsonCpp() = default;

CqJsonCpp& CqJsonCpp::Assign(const CqJsonCpp& source) {
  if (this == &source) return *this;
  m_objects = source.m_objects;
  m_texts = source.m_texts;
  m_stringLists = source.m_stringLists;
  m_objectLists = source.m_objectLists;
  return *this;
}

CqJsonCpp& CqJsonCpp::SetText(const std::wstring& key, const std::wstring& text) {
  m_texts[key] = text;
  return *this;
}

CqJsonCpp& CqJsonCpp::SetStringList(const std::wstring& key, const std::vector<std::wstring>& list) {
  m_stringLists[key] = list;
  return *this;
}

CqJsonCpp& CqJsonCpp::AppendString(const std::wstring& key, const std::wstring& text) {
  m_stringLists[key].push_back(text);
  return *this;
}

CqJsonCpp& CqJsonCpp::SetObject(const std::wstring& key, const CqJsonCpp& object) {
  m_objects[key].Assign(object);
  return *this;
}

CqJsonCpp& CqJsonCpp::SetObjectList(const std::wstring& key, const std::vector<CqJsonCpp>& list) {
  m_objectLists[key] = list;
  return *this;
}

CqJsonCpp& CqJsonCpp::SetTexts(const std::map<std::wstring, std::wstring>& texts) {
  for (const auto& [key, text] : texts) m_texts[key] = text;
  return *this;
}

std::wstring& CqJsonCpp::Text(const std::wstring& key) { return m_texts[key]; }
std::vector<std::wstring>& CqJsonCpp::StringList(const std::wstring& key) { return m_stringLists[key]; }
CqJsonCpp& CqJsonCpp::Object(const std::wstring& key) { return m_objects[key]; }

void CqJsonCpp::ToValue(Json::Value& value) const {
  for (const auto& [key, text] : m_texts) value[StrW2Utf8(key)] = StrW2Utf8(text);
  for (const auto& [key, list] : m_stringLists)
    for (const auto& text : list) value[StrW2Utf8(key)].append(StrW2Utf8(text));
  for (const auto& [key, object] : m_objects) {
    Json::Value nested;
    object.ToValue(nested);
    value[StrW2Utf8(key)] = nested;
  }
  for (const auto& [key, list] : m_objectLists) {
    for (const auto& object : list) {
      Json::Value nested;
      object.ToValue(nested);
      if (key.empty())
        value.append(nested);
      else
        value[StrW2Utf8(key)].append(nested);
    }
  }
}

std::string CqJsonCpp::ToString() {
  Json::Value value;
  ToValue(value);
  return JsonValueToText(value, false);
}

std::wstring CqJsonCpp::ToUnicode() { return Utf8ToUnicodeStr(ToString()); }

std::wstring CqJsonCpp::ToQueryString() {
  std::wstring out;
  for (const auto& [key, text] : m_texts) {
    if (!out.empty()) out += L'&';
    out += key + L"=" + text;
  }
  return out;
}

CJsonCppData::CJsonCppData() = default;
CJsonCppData::~CJsonCppData() = default;

void CJsonCppData::SetValue(const std::wstring& key, const std::wstring& text) {
  CAutoCriticalSec lock(&m_texts.cs, m_texts.useLock);
  m_texts.map[key] = text;
}

void CJsonCppData::SetObject(const std::wstring& key, const Texts& object) {
  CAutoCriticalSec lock(&m_objects.cs, m_objects.useLock);
  m_objects.map[key] = object;
}

void CJsonCppData::AddListObject(const std::wstring& key, const Texts& object) {
  CAutoCriticalSec lock(&m_objectLists.cs, m_objectLists.useLock);
  m_objectLists.map[key].push_back(object);
}

void CJsonCppData::AddListString(const std::wstring& key, const std::wstring& text) {
  CAutoCriticalSec lock(&m_stringLists.cs, m_stringLists.useLock);
  m_stringLists.map[key].push_back(text);
}

void CJsonCppData::AddArrayItem(const Texts& item) { m_arrayItems.push_back(item); }

std::wstring CJsonCppData::ToJsonString() {
  if (m_texts.map.empty() && m_objectLists.map.empty() && m_stringLists.map.empty() && m_arrayItems.empty() &&
      m_objects.map.empty())
    return std::wstring();
  Json::Value value;
  for (const auto& [key, text] : Contents(m_texts)) value[StrW2Utf8(key)] = StrW2Utf8(text);
  for (const auto& [key, list] : Contents(m_objectLists)) {
    Json::Value& member = value[StrW2Utf8(key)];
    for (const auto& object : list)
      if (!object.empty()) member.append(TextsToValue(object));
    if (member.isNull()) member = Json::Value(Json::arrayValue);
  }
  for (const auto& [key, list] : Contents(m_stringLists)) {
    Json::Value& member = value[StrW2Utf8(key)];
    for (const auto& text : list) member.append(StrW2Utf8(text));
    if (member.isNull()) member = Json::Value(Json::arrayValue);
  }
  for (const auto& item : m_arrayItems)
    if (!item.empty()) value.append(TextsToValue(item));
  for (const auto& [key, object] : Contents(m_objects))
    if (!object.empty()) value[StrW2Utf8(key)] = TextsToValue(object);
  return StrUtf82W(JsonValueToText(value, false));
}
