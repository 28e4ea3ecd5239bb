#include "FileIni.h"

#include <shlwapi.h>

#include <cstdio>

#include "TextUtility.h"

void CFileIni::SetFilePath(const wchar_t* path) {
  m_filePath = path;
  if (PathFileExistsW(path) == TRUE) return;
  FILE* file = nullptr;
  // A folder that does not exist leaves no file; the reads then answer their defaults.
  if (_wfopen_s(&file, path, L"w, ccs=UTF-16LE") == 0 && file) fclose(file);
}

void CFileIni::SetSection(const wchar_t* section) { m_section = section; }

std::wstring CFileIni::GetString(const std::wstring& key, std::wstring defaultText) {
  wchar_t buffer[MAX_PATH] = {};
  DWORD n = GetPrivateProfileStringW(m_section.c_str(), key.c_str(), L"", buffer, MAX_PATH, m_filePath.c_str());
  return n ? std::wstring(buffer) : defaultText;
}

bool CFileIni::WriteString(const std::wstring& key, const wchar_t* text) {
  return WritePrivateProfileStringW(m_section.c_str(), key.c_str(), text, m_filePath.c_str()) == TRUE;
}

bool CFileIni::WriteStringW(const std::wstring& key, const std::wstring& text) {
  return WriteString(key, text.c_str());
}

int CFileIni::GetInt(const std::wstring& key, int defaultValue) {
  return static_cast<int>(GetPrivateProfileIntW(m_section.c_str(), key.c_str(), defaultValue, m_filePath.c_str()));
}

int CFileIni::GetIntByString(const std::wstring& key, int defaultValue) {
  std::wstring text = GetString(key, L"");
  return text.empty() ? defaultValue : _wtoi(text.c_str());
}

bool CFileIni::GetBool(const std::wstring& key, bool defaultValue) {
  std::wstring text = GetString(key, L"");
  return text.empty() ? defaultValue : _wtoi(text.c_str()) > 0;
}

__int64 CFileIni::GetInt64(const std::wstring& key, __int64 defaultValue) {
  std::wstring text = GetString(key, L"");
  return text.empty() ? defaultValue : _wtoi64(text.c_str());
}

float CFileIni::GetFloat(const std::wstring& key, float defaultValue) {
  std::wstring text = GetString(key, L"");
  return text.empty() ? defaultValue : static_cast<float>(_wtof(text.c_str()));
}

double CFileIni::GetDouble(const std::wstring& key, double defaultValue) {
  std::wstring text = GetString(key, L"");
  return text.empty() ? defaultValue : _wtof(text.c_str());
}

std::vector<std::wstring> CFileIni::GetList(const std::wstring& key, const std::wstring& separator) {
  std::wstring text = GetString(key, L"");
  return text.empty() ? std::vector<std::wstring>() : Split(text, separator);
}

template <typename T>
bool CFileIni::WriteFormatted(const std::wstring& key, const wchar_t* format, T number) {
  wchar_t text[MAX_PATH] = {};
  if (swprintf_s(text, MAX_PATH, format, number) < 0) return false;
  return WritePrivateProfileStringW(m_section.c_str(), key.c_str(), text, m_filePath.c_str()) == TRUE;
}

bool CFileIni::WriteNumber(const std::wstring& key, int number) { return WriteFormatted(key, L"%d", number); }
bool CFileIni::WriteNumber(const std::wstring& key, __int64 number) { return WriteFormatted(key, L"%I64i", number); }
bool CFileIni::WriteNumber(const std::wstring& key, float number) {
  return WriteFormatted(key, L"%f", static_cast<double>(number));
}
bool CFileIni::WriteNumber(const std::wstring& key, double number) { return WriteFormatted(key, L"%f", number); }
bool CFileIni::WriteNumber(const std::wstring& key, bool number) { return WriteFormatted(key, L"%d", number ? 1 : 0); }
bool CFileIni::WriteNumber(const std::wstring& key, BYTE number) {
  return WriteFormatted(key, L"%d", static_cast<int>(number));
}

bool CFileIni::WriteList(const std::wstring& key, const std::vector<std::wstring>& texts,
                         const std::wstring& separator) {
  std::wstring joined;
  for (const auto& text : texts) {
    if (joined.empty())
      joined = text;
    else
      joined += separator + text;
  }
  return WriteString(key, joined.c_str());
}

bool CFileIni::WriteList(const std::wstring& key, const std::vector<std::wstring>& texts) {
  return WriteList(key, texts, L",");
}

std::vector<std::wstring> CFileIni::Split(const std::wstring& text, const std::wstring& separator) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  // An empty separator would be found at the same place for ever.
  if (!separator.empty()) {
    for (size_t at = text.find(separator); at != std::wstring::npos; at = text.find(separator, start)) {
      pieces.push_back(Utility::Trim(text.substr(start, at - start)));
      start = at + separator.size();
    }
  }
  pieces.push_back(Utility::Trim(text.substr(start)));
  return pieces;
}

std::wstring CFileIni::Trim(const std::wstring& text) {
  if (text.empty()) return text;
  const wchar_t kinds[] = {L' ', L'\t', L'\r', L'\n'};
  size_t first = 0, last = text.size();
  for (wchar_t c : kinds)
    while (first < last && text[first] == c) ++first;
  for (wchar_t c : kinds)
    while (last > first && text[last - 1] == c) --last;
  return text.substr(first, last - first);
}
