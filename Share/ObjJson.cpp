#include "ObjJson.h"

#include "StringConvert.h"

CObjJson::CObjJson() : m_value(nlohmann::json::object()) {}

CObjJson::CObjJson(bool array)
    : m_value(array ? nlohmann::json::array() : nlohmann::json::object()), m_isArray(array) {}

CObjJson::CObjJson(const std::string& utf8) : CObjJson() { Parse(utf8); }

CObjJson::CObjJson(const char* utf8) : CObjJson(std::string(utf8 ? utf8 : "")) {}

CObjJson::CObjJson(const std::wstring& text) : CObjJson() { Parse(text); }

CObjJson::CObjJson(const nlohmann::json& value) : m_value(value), m_isArray(value.is_array()) {}

bool CObjJson::Parse(const std::string& utf8) {
  try {
    nlohmann::json parsed = nlohmann::json::parse(utf8, nullptr, true, true);
    m_isArray = parsed.is_array();
    m_value = std::move(parsed);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CObjJson::Parse(const std::wstring& text) { return Parse(UnicodeToUtf8(text)); }

void CObjJson::CheckObject() const {
  if (m_isArray) throw CObjJsonError();
}

CObjJson& CObjJson::SetString(const std::string& key, const std::string& utf8) {
  CheckObject();
  m_value[key] = utf8;
  return *this;
}

CObjJson& CObjJson::SetString(const std::string& key, const char* utf8) {
  return SetString(key, std::string(utf8 ? utf8 : ""));
}

CObjJson& CObjJson::SetWString(const std::string& key, const std::wstring& text) {
  CheckObject();
  return SetString(key, UnicodeToUtf8(text));
}

CObjJson& CObjJson::SetWString(const std::wstring& key, const std::wstring& text) {
  CheckObject();
  return SetWString(UnicodeToUtf8(key), text);
}

CObjJson& CObjJson::SetObject(const std::string& key, const CObjJson& object) {
  CheckObject();
  m_value[key] = object.m_value;
  return *this;
}

CObjJson& CObjJson::Append(const std::string& utf8) {
  m_value.push_back(utf8);
  return *this;
}

CObjJson& CObjJson::Append(const CObjJson& item) {
  m_value.push_back(item.m_value);
  return *this;
}

bool CObjJson::HasMember(const std::string& key) const {
  CheckObject();
  return m_value.is_object() && m_value.contains(key);
}

int32_t CObjJson::GetInt(const std::string& key, int32_t def) const {
  return HasMember(key) ? m_value[key].get<int32_t>() : def;
}

int64_t CObjJson::GetInt64(const std::string& key, int64_t def) const {
  return HasMember(key) ? m_value[key].get<int64_t>() : def;
}

std::wstring CObjJson::GetWString(const std::string& key, const std::wstring& def) const {
  if (!HasMember(key)) return def;
  const std::string& text = m_value[key].get_ref<const std::string&>();
  return text.empty() ? def : Utf8ToUnicodeNoBom(text);
}

CObjJson CObjJson::GetObject(const std::string& key) const {
  return HasMember(key) ? CObjJson(m_value[key]) : CObjJson();
}

CObjJson CObjJson::At(size_t i) const {
  return m_value.is_array() && i < m_value.size() ? CObjJson(m_value[i]) : CObjJson();
}

size_t CObjJson::Size() const { return m_value.size(); }

std::string CObjJson::Dump() const { return m_value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict); }
