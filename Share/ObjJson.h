// A JSON object over nlohmann-json for request and reply bodies. Member access on a wrapper
// that holds an array throws CObjJsonError ("No Is ObjJson"); a member of the wrong JSON type
// raises nlohmann's type error.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

class CObjJsonError : public std::runtime_error {
 public:
  CObjJsonError() : std::runtime_error("No Is ObjJson") {}
};

class CObjJson {
 public:
  // An empty object.
  CObjJson();
  // An empty array, or an empty object.
  explicit CObjJson(bool array);
  // The parsed value; an empty object when the text is not JSON.
  explicit CObjJson(const std::string& utf8);
  explicit CObjJson(const char* utf8);
  explicit CObjJson(const std::wstring& text);

  // Parses (comments ignored); on failure returns false and leaves the wrapper as it was.
  bool Parse(const std::string& utf8);
  bool Parse(const std::wstring& text);

  CObjJson& SetString(const std::string& key, const std::string& utf8);
  CObjJson& SetString(const std::string& key, const char* utf8);
  CObjJson& SetWString(const std::string& key, const std::wstring& text);
  CObjJson& SetWString(const std::wstring& key, const std::wstring& text);
  CObjJson& SetObject(const std::string& key, const CObjJson& object);
  // On an array.
  CObjJson& Append(const std::string& utf8);
  CObjJson& Append(const CObjJson& item);

  // False unless the wrapper holds an object with that member.
  bool HasMember(const std::string& key) const;
  int32_t GetInt(const std::string& key, int32_t def) const;
  int64_t GetInt64(const std::string& key, int64_t def) const;
  // The default also for an empty text.
  std::wstring GetWString(const std::string& key, const std::wstring& def) const;
  // The member as a wrapper; an empty object when missing.
  CObjJson GetObject(const std::string& key) const;
  // Element i of an array; an empty object out of range.
  CObjJson At(size_t i) const;
  size_t Size() const;
  // Compact, non-ASCII as UTF-8, invalid UTF-8 refused.
  std::string Dump() const;

 private:
  explicit CObjJson(const nlohmann::json& value);
  void CheckObject() const;

  nlohmann::json m_value;
  bool m_isArray = false;
};
