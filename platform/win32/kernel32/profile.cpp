// Ini files through the layer's own file calls, so drives, quotas, read-only files and fault
// rules apply to them as to any other file.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "qx/files.h"
#include "qx/hostlock.h"
#include "qx/utf16.h"
#include "textout.h"

using qx::text::Fail;

namespace {

struct Line {
  std::wstring text;
  std::wstring eol;  // "\r\n", "\n" or "" for a last line without one
};

struct Ini {
  bool utf16 = false;
  std::vector<Line> lines;
};

// A bare file name lives in the Windows folder, as on Windows.
std::wstring IniPath(LPCWSTR name) {
  std::wstring path(name);
  if (path.find_first_of(L"\\/") == std::wstring::npos) {
    wchar_t dir[MAX_PATH];
    UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
    if (n > 0 && n < MAX_PATH) path = std::wstring(dir) + L"\\" + path;
  }
  return path;
}

std::wstring Decode(const std::string& bytes, bool* utf16) {
  *utf16 = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  if (*utf16) return qx::utf16::Decode(std::string_view(bytes).substr(2));
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
  return text;
}

std::string Encode(const Ini& ini) {
  std::wstring text;
  for (const auto& l : ini.lines) text += l.text + l.eol;
  if (ini.utf16) return "\xFF\xFE" + qx::utf16::Encode(text);
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, "?", nullptr);
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, "?", nullptr);
  return bytes;
}

// 0, or the Windows error of opening or reading the file.
DWORD Load(const std::wstring& path, Ini* ini) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  std::string bytes;
  char buf[65536];
  DWORD n = 0, error = 0;
  for (;;) {
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      error = GetLastError();
      break;
    }
    if (n == 0) break;
    bytes.append(buf, n);
  }
  CloseHandle(h);
  if (error) return error;
  std::wstring text = Decode(bytes, &ini->utf16);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(L'\n', start);
    Line line;
    if (end == std::wstring::npos) {
      line.text = text.substr(start);
      start = text.size();
    } else {
      bool cr = end > start && text[end - 1] == L'\r';
      line.text = text.substr(start, end - start - (cr ? 1 : 0));
      line.eol = cr ? L"\r\n" : L"\n";
      start = end + 1;
    }
    ini->lines.push_back(std::move(line));
  }
  return 0;
}

// The new content goes to a file beside the old one and replaces it by a rename, so the old file
// stays whole until the new one is.
DWORD Save(const std::wstring& path, const std::string& bytes) {
  std::wstring temp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = 0, done = 0;
  if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr))
    error = GetLastError();
  else if (done != bytes.size())
    error = ERROR_DISK_FULL;
  if (!error && !FlushFileBuffers(h)) error = GetLastError();
  CloseHandle(h);
  if (!error && !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  if (error) DeleteFileW(temp.c_str());
  return error;
}

// Writers of one file take turns across processes; the lock lives in the machine folder so no
// stray file ever appears beside the ini file.
class FileLock : public qx::HostLock {
 public:
  explicit FileLock(const std::wstring& path) : qx::HostLock(LockPath(path)) {}

 private:
  static std::string LockPath(const std::wstring& path) {
    std::wstring full;
    if (qx::files::FullPath(path, &full) != 0) full = path;
    uint64_t hash = 1469598103934665603ull;
    for (wchar_t c : qx::files::Fold(full)) hash = (hash ^ static_cast<uint32_t>(c)) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "profile-%016llx.lock", static_cast<unsigned long long>(hash));
    return qx::MachineLockPath(name);
  }
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring Trim(std::wstring_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return std::wstring(s);
}

bool SameName(const std::wstring& a, const std::wstring& b) { return qx::files::Fold(a) == qx::files::Fold(b); }

std::optional<std::wstring> SectionOf(const Line& line) {
  std::wstring t = Trim(line.text);
  if (t.empty() || t[0] != L'[') return std::nullopt;
  size_t close = t.find(L']');
  return Trim(std::wstring_view(t).substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
}

// The key and value of an entry line (a line without "=" is a key without value).
bool EntryOf(const Line& line, std::wstring* key, std::wstring* value) {
  std::wstring t = Trim(line.text);
  if (t.empty() || t[0] == L';' || t[0] == L'[') return false;
  size_t eq = t.find(L'=');
  *key = Trim(std::wstring_view(t).substr(0, eq));
  std::wstring v = eq == std::wstring::npos ? L"" : Trim(std::wstring_view(t).substr(eq + 1));
  if (v.size() >= 2 && (v[0] == L'"' || v[0] == L'\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  *value = v;
  return true;
}

// Index of the lines of every section of that name, in file order: for each section its header
// and entry lines.
struct Place {
  size_t header;
  size_t end;  // one past its last line
};

std::vector<Place> Sections(const Ini& ini, const std::wstring& name) {
  std::vector<Place> out;
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    auto s = SectionOf(ini.lines[i]);
    if (!s) continue;
    if (!out.empty() && out.back().end == 0) out.back().end = i;
    if (SameName(*s, name)) out.push_back({i, 0});
  }
  if (!out.empty() && out.back().end == 0) out.back().end = ini.lines.size();
  return out;
}

std::optional<size_t> FindKey(const Ini& ini, const std::vector<Place>& sections, const std::wstring& key,
                              std::wstring* value) {
  std::wstring k, v;
  for (const auto& p : sections)
    for (size_t i = p.header + 1; i < p.end; ++i)
      if (EntryOf(ini.lines[i], &k, &v) && SameName(k, key)) {
        if (value) *value = v;
        return i;
      }
  return std::nullopt;
}

void Insert(Ini& ini, size_t at, std::wstring text) {
  if (at > 0 && ini.lines[at - 1].eol.empty()) ini.lines[at - 1].eol = L"\r\n";
  ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), L"\r\n"});
}

// Applies one write; false when the file would not change.
bool Apply(Ini& ini, const std::wstring& section, LPCWSTR key, LPCWSTR value) {
  auto sections = Sections(ini, section);
  if (!key) {
    for (auto it = sections.rbegin(); it != sections.rend(); ++it)
      ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(it->header),
                      ini.lines.begin() + static_cast<std::ptrdiff_t>(it->end));
    return !sections.empty();
  }
  std::wstring entry = std::wstring(key) + L"=" + (value ? value : L"");
  if (!value) {
    bool removed = false;
    while (auto i = FindKey(ini, sections, key, nullptr)) {
      ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(*i));
      sections = Sections(ini, section);
      removed = true;
    }
    return removed;
  }
  if (auto i = FindKey(ini, sections, key, nullptr)) {
    if (ini.lines[*i].text == entry) return false;
    ini.lines[*i].text = entry;
    return true;
  }
  if (sections.empty()) {
    Insert(ini, ini.lines.size(), L"[" + section + L"]");
    Insert(ini, ini.lines.size(), entry);
    return true;
  }
  size_t after = sections[0].header;
  for (size_t i = sections[0].header + 1; i < sections[0].end; ++i)
    if (!Trim(ini.lines[i].text).empty()) after = i;
  Insert(ini, after + 1, entry);
  return true;
}

// The value, or nullopt when the file, section or key is missing.
std::optional<std::wstring> Lookup(LPCWSTR section, LPCWSTR key, LPCWSTR file) {
  Ini ini;
  if (Load(IniPath(file), &ini) != 0) return std::nullopt;
  std::wstring value;
  if (!FindKey(ini, Sections(ini, Trim(section)), Trim(key), &value)) return std::nullopt;
  return value;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  lpReturnedString[0] = L'\0';
  if (!lpAppName || !lpKeyName || !lpFileName) return Fail(ERROR_INVALID_PARAMETER, 0u);
  auto value = Lookup(lpAppName, lpKeyName, lpFileName);
  std::wstring text = value ? *value : std::wstring(lpDefault ? lpDefault : L"");
  if (!value)
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
  size_t n = std::min<size_t>(text.size(), nSize - 1);
  text.copy(lpReturnedString, n);
  lpReturnedString[n] = L'\0';
  SetLastError(value ? 0 : ERROR_FILE_NOT_FOUND);
  return static_cast<DWORD>(n);
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  if (!lpAppName || !lpKeyName || !lpFileName) return Fail(ERROR_INVALID_PARAMETER, static_cast<UINT>(nDefault));
  auto value = Lookup(lpAppName, lpKeyName, lpFileName);
  if (!value || value->empty()) return static_cast<UINT>(nDefault);
  UINT n = 0;
  for (wchar_t c : *value) {
    if (c < L'0' || c > L'9') break;
    n = n * 10 + static_cast<UINT>(c - L'0');
  }
  return n;
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName || !lpFileName) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::wstring path = IniPath(lpFileName);
  FileLock lock(path);
  if (!lock.ok()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  Ini ini;
  DWORD error = Load(path, &ini);
  if (error && error != ERROR_FILE_NOT_FOUND) return Fail(error, FALSE);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  std::wstring key = lpKeyName ? Trim(lpKeyName) : L"";
  if (!Apply(ini, Trim(lpAppName), lpKeyName ? key.c_str() : nullptr, lpString)) return TRUE;
  if ((error = Save(path, Encode(ini))) != 0) return Fail(error, FALSE);
  return TRUE;
}
