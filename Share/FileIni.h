// One section of one ini file, through the profile-string calls. Values are texts; the typed
// getters read the text's number, the typed writers format it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class CFileIni {
 public:
  CFileIni() = default;
  virtual ~CFileIni() = default;

  // A missing file is made empty in UTF-16LE (FF FE alone), so later writes stay Unicode.
  void SetFilePath(const wchar_t* path);
  void SetSection(const wchar_t* section);

  // Up to 259 characters of the value; the default for a missing or empty value.
  std::wstring GetString(const std::wstring& key, std::wstring defaultText);
  bool WriteString(const std::wstring& key, const wchar_t* text);
  bool WriteStringW(const std::wstring& key, const std::wstring& text);

  int GetInt(const std::wstring& key, int defaultValue);
  int GetIntByString(const std::wstring& key, int defaultValue);
  bool GetBool(const std::wstring& key, bool defaultValue);
  __int64 GetInt64(const std::wstring& key, __int64 defaultValue);
  float GetFloat(const std::wstring& key, float defaultValue);
  double GetDouble(const std::wstring& key, double defaultValue);
  std::vector<std::wstring> GetList(const std::wstring& key, const std::wstring& separator);

  bool WriteNumber(const std::wstring& key, int number);
  bool WriteNumber(const std::wstring& key, __int64 number);
  bool WriteNumber(const std::wstring& key, float number);
  bool WriteNumber(const std::wstring& key, double number);
  bool WriteNumber(const std::wstring& key, bool number);
  bool WriteNumber(const std::wstring& key, BYTE number);
  bool WriteList(const std::wstring& key, const std::vector<std::wstring>& texts, const std::wstring& separator);
  bool WriteList(const std::wstring& key, const std::vector<std::wstring>& texts);

  // Pieces between separators, each trimmed; the last piece is kept even when empty.
  static std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& separator);
  static std::wstring Trim(const std::wstring& text);

  void SetExtra(const std::wstring& text) { m_extra = text; }
  std::wstring GetExtra() const { return m_extra; }

 private:
  template <typename T>
  bool WriteFormatted(const std::wstring& key, const wchar_t* format, T number);

  std::wstring m_filePath;
  std::wstring m_section;
  std::wstring m_extra;
};
