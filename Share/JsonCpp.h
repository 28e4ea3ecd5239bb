// JSON documents written through jsoncpp: compact, members in the byte order of their UTF-8
// keys, non-ASCII characters as UTF-8 (the exact text that request signatures cover).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "CriticalSection.h"

namespace Json {
class Value;
}

// Nested documents of texts and lists. A key belongs in one map only: a text or object beside
// a list of the same key, or an empty-key list beside keyed members, makes jsoncpp throw.
class CqJsonCpp {
 public:
  CqJsonCpp();
  CqJsonCpp(const CqJsonCpp& other);
  CqJsonCpp& operator=(const CqJsonCpp& other);
  virtual ~CqJsonCpp();

  // Copies the four maps; a derived target keeps its own ToString.
  CqJsonCpp& Assign(const CqJsonCpp& source);

  CqJsonCpp& SetText(const std::wstring& key, const std::wstring& text);
  CqJsonCpp& SetStringList(const std::wstring& key, const std::vector<std::wstring>& list);
  CqJsonCpp& AppendString(const std::wstring& key, const std::wstring& text);
  CqJsonCpp& SetObject(const std::wstring& key, const CqJsonCpp& object);
  // Under the empty key the documents become items of this document, which is then an array.
  CqJsonCpp& SetObjectList(const std::wstring& key, const std::vector<CqJsonCpp>& list);
  CqJsonCpp& SetTexts(const std::map<std::wstring, std::wstring>& texts);

  std::wstring& Text(const std::wstring& key);
  std::vector<std::wstring>& StringList(const std::wstring& key);
  CqJsonCpp& Object(const std::wstring& key);

  // "null" for an empty document.
  virtual std::string ToString();
  std::wstring ToUnicode();
  // key=value pairs of the texts joined by "&", nothing escaped.
  std::wstring ToQueryString();

 protected:
  std::map<std::wstring, CqJsonCpp> m_objects;
  std::map<std::wstring, std::wstring> m_texts;
  std::map<std::wstring, std::vector<std::wstring>> m_stringLists;
  std::map<std::wstring, std::vector<CqJsonCpp>> m_objectLists;

 private:
  void ToValue(Json::Value& value) const;
};

// A map with its own critical section, taken only when the use flag is set (it never is here).
template <class T>
struct CLockedMap {
  CLockedMap() { cs.Init(); }
  ~CLockedMap() { cs.Delete(); }
  CLockedMap(const CLockedMap&) = delete;
  CLockedMap& operator=(const CLockedMap&) = delete;

  std::map<std::wstring, T> map;
  CCriticalSection cs;
  bool useLock = false;
};

// Flat key/value collector; every value is a text.
class CJsonCppData {
 public:
  using Texts = std::map<std::wstring, std::wstring>;

  CJsonCppData();
  virtual ~CJsonCppData();

  void SetValue(const std::wstring& key, const std::wstring& text);
  void SetObject(const std::wstring& key, const Texts& object);
  void AddListObject(const std::wstring& key, const Texts& object);
  void AddListString(const std::wstring& key, const std::wstring& text);
  void AddArrayItem(const Texts& item);
  // The empty text when nothing was set.
  std::wstring ToJsonString();

 private:
  CLockedMap<std::wstring> m_texts;
  CLockedMap<std::vector<Texts>> m_objectLists;
  CLockedMap<std::vector<std::wstring>> m_stringLists;
  std::vector<Texts> m_arrayItems;
  CLockedMap<Texts> m_objects;
};

// A jsoncpp value as UTF-8 text: compact, or indented with one tab per level.
std::string JsonValueToText(const Json::Value& value, bool styled);
std::wstring JsonValueToTextW(const Json::Value& value, bool styled);
