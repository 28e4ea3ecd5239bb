#include "StringHelper.h"

#include <algorithm>
#include <cctype>
#include <cwctype>

#include "BLLLog.h"
#include "StringConvert.h"

namespace {

int CountArgs(const wchar_t* format, va_list ap) { return _vscwprintf(format, ap); }
int CountArgs(const char* format, va_list ap) { return _vscprintf(format, ap); }
int PrintArgs(wchar_t* buf, size_t size, const wchar_t* format, va_list ap) {
  return vswprintf_s(buf, size, format, ap);
}
int PrintArgs(char* buf, size_t size, const char* format, va_list ap) { return vsprintf_s(buf, size, format, ap); }

// Count, then print into an exact buffer; the result is read up to its first NUL.
template <class C>
std::basic_string<C> FormatArgs(const C* format, va_list ap) {
  va_list printArgs;
  va_copy(printArgs, ap);
  std::basic_string<C> result;
  int n = CountArgs(format, ap);
  std::vector<C> buf(n < 0 ? 0 : static_cast<size_t>(n) + 1, C('\0'));
  if (n >= 0 && PrintArgs(buf.data(), buf.size(), format, printArgs) >= 0) result = buf.data();
  va_end(printArgs);
  return result;
}

template <class S>
S TrimCharsOf(const S& text, const S& chars) {
  if (text.empty() || chars.empty()) return text;
  S out = text;
  out.erase(0, std::min(out.find_first_not_of(chars), out.size()));
  size_t last = out.find_last_not_of(chars);
  out.erase(last == S::npos ? 0 : last + 1);
  return out;
}

// Each character on its own through the runtime's mapping of the current locale.
template <class S, class F>
S MapEach(S text, F map) {
  for (auto& c : text) c = static_cast<typename S::value_type>(map(c));
  return text;
}

template <class S>
bool StartsWith(const S& text, const S& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

template <class S>
bool EndsWithAnyOf(const S& text, const S& chars) {
  if (chars.empty()) return true;
  if (text.size() < chars.size()) return false;
  return chars.find(text.back()) != S::npos;
}

template <class S>
size_t CommonPrefixLength(const S& a, const S& b) {
  size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

template <class S>
double Similarity(const S& a, const S& b) {
  size_t n = a.size();
  size_t m = b.size();
  if (std::max(n, m) == 0) return 1.0;
  std::vector<size_t> previous(m + 1), current(m + 1);
  for (size_t j = 0; j <= m; ++j) previous[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    current[0] = i;
    for (size_t j = 1; j <= m; ++j) {
      size_t change = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, change});
    }
    std::swap(previous, current);
  }
  return 1.0 - static_cast<double>(previous[m]) / static_cast<double>(std::max(n, m));
}

template <class S>
S Trim(const S& text) {
  using C = typename S::value_type;
  const C blanks[] = {C(' '), C('\t'), C('\n'), C('\r'), C('\0')};
  size_t first = text.find_first_not_of(blanks);
  if (first == S::npos) return S();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

template <class S>
std::vector<S> Split(const S& text, const S& delimiter) {
  std::vector<S> pieces;
  if (text.empty()) return pieces;
  if (delimiter.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  size_t start = 0;
  for (size_t at; (at = text.find(delimiter, start)) != S::npos; start = at + delimiter.size()) {
    if (at > start) pieces.push_back(text.substr(start, at - start));
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

template <class S>
std::vector<S> SplitLines(const S& text) {
  using C = typename S::value_type;
  std::vector<S> lines = Split(text, S(1, C('\n')));
  for (S& line : lines)
    if (!line.empty() && line.back() == C('\r')) line.pop_back();
  return lines;
}

// The separator SplitPathName and SplitPathDir cut at: the last "/", else the last "\".
bool PathSeparator(const std::wstring& path, std::wstring& trimmed, size_t& at) {
  if (path.size() < 2) return false;
  trimmed = path;
  if (trimmed.back() == L'\\' || trimmed.back() == L'/') trimmed.pop_back();
  at = trimmed.rfind(L'/');
  if (at == std::wstring::npos) at = trimmed.rfind(L'\\');
  return at != std::wstring::npos;
}

}  // namespace

std::wstring StrFormatWArgs(const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::wstring result = FormatArgs(format, ap);
  va_end(ap);
  return result;
}

std::string StrFormatAArgs(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result = FormatArgs(format, ap);
  va_end(ap);
  return result;
}

std::wstring StrFormatWV(const wchar_t* format, va_list args) { return FormatArgs(format, args); }

std::string StrFormatAV(const char* format, va_list args) { return FormatArgs(format, args); }

void MessageBoxFmt(HWND owner, const wchar_t* format, const wchar_t* caption, UINT type, unsigned value) {
  MessageBoxW(owner, StrFormatW(format, value).c_str(), caption, type | MB_SYSTEMMODAL);
}

std::wstring TrimChars(const std::wstring& text, const std::wstring& chars) { return TrimCharsOf(text, chars); }

std::string TrimCharsA(const std::string& text, const std::string& chars) {
  return WideByte2AcsiStr(TrimChars(Acsi2WideByteStr(text), Acsi2WideByteStr(chars)));
}

// Each pass takes only its own character off the ends, so " \t x" keeps its leading blank.
std::wstring TrimString(const std::wstring& text) {
  if (text.empty()) return text;
  std::wstring out = text;
  for (const wchar_t* chars : {L" ", L"\t", L"\r", L"\n"}) out = TrimChars(out, chars);
  return out;
}

std::string TrimStringA(const std::string& text) { return WideByte2AcsiStr(TrimString(Acsi2WideByteStr(text))); }

void SplitString(const std::wstring& text, const std::wstring& delimiter, std::vector<std::wstring>& out, bool trim) {
  size_t start = 0;
  for (size_t at; (at = text.find_first_of(delimiter, start)) != std::wstring::npos; start = at + delimiter.size()) {
    std::wstring piece = text.substr(start, at - start);
    out.push_back(trim ? TrimString(piece) : piece);
  }
  if (start < text.size()) {
    std::wstring rest = text.substr(start);
    out.push_back(trim ? TrimString(rest) : rest);
  }
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  if (from.empty()) return;
  // Rescanning would find the searched text inside its own replacement for ever.
  if (to.find(from) != std::wstring::npos) {
    ReplaceAllForward(text, from, to);
    return;
  }
  for (size_t at; (at = text.find(from)) != std::wstring::npos;) text.replace(at, from.size(), to);
}

void ReplaceAllForward(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  if (from.empty()) return;
  for (size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size())
    text.replace(at, from.size(), to);
}

std::wstring ReplaceFirst(const std::wstring& text, const std::wstring& from, const std::wstring& to) {
  size_t at = from.empty() ? std::wstring::npos : text.find(from);
  if (at == std::wstring::npos) return text;
  std::wstring out = text;
  out.replace(at, from.size(), to);
  return out;
}

std::wstring ChangeCase(const std::wstring& text, bool lower) {
  std::wstring copy = text.c_str();
  if (lower)
    CharLowerW(copy.data());
  else
    CharUpperW(copy.data());
  return copy;
}

std::string ChangeCaseA(const std::string& text, bool lower) {
  std::string copy = text.c_str();
  if (lower)
    CharLowerA(copy.data());
  else
    CharUpperA(copy.data());
  return copy;
}

std::wstring StrToLower(const std::wstring& text) {
  return MapEach(text, [](wchar_t c) { return std::towlower(static_cast<wint_t>(c)); });
}
std::wstring StrToUpper(const std::wstring& text) {
  return MapEach(text, [](wchar_t c) { return std::towupper(static_cast<wint_t>(c)); });
}
std::string StrToLowerA(const std::string& text) {
  return MapEach(text, [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
}
std::string StrToUpperA(const std::string& text) {
  return MapEach(text, [](char c) { return std::toupper(static_cast<unsigned char>(c)); });
}

bool StrStartsWith(const std::wstring& text, const std::wstring& prefix) { return StartsWith(text, prefix); }
bool StrStartsWithA(const std::string& text, const std::string& prefix) { return StartsWith(text, prefix); }
bool StrEndsWithAnyOf(const std::wstring& text, const std::wstring& chars) { return EndsWithAnyOf(text, chars); }
bool StrEndsWithAnyOfA(const std::string& text, const std::string& chars) { return EndsWithAnyOf(text, chars); }
size_t StrCommonPrefixLength(const std::wstring& a, const std::wstring& b) { return CommonPrefixLength(a, b); }
size_t StrCommonPrefixLengthA(const std::string& a, const std::string& b) { return CommonPrefixLength(a, b); }
double StrSimilarity(const std::wstring& a, const std::wstring& b) { return Similarity(a, b); }
double StrSimilarityA(const std::string& a, const std::string& b) { return Similarity(a, b); }

bool HasBlankChar(const std::wstring& text) { return text.find_first_of(L"\n\r \t") != std::wstring::npos; }

std::wstring StrTrim(const std::wstring& text) { return Trim(text); }
std::string StrTrimA(const std::string& text) { return Trim(text); }
std::vector<std::wstring> StrSplit(const std::wstring& text, const std::wstring& delimiter) {
  return Split(text, delimiter);
}
std::vector<std::string> StrSplitA(const std::string& text, const std::string& delimiter) {
  return Split(text, delimiter);
}
std::vector<std::wstring> StrSplitLines(const std::wstring& text) { return SplitLines(text); }
std::vector<std::string> StrSplitLinesA(const std::string& text) { return SplitLines(text); }

bool SplitPathName(const std::wstring& path, std::wstring& name) {
  name.clear();
  std::wstring trimmed;
  size_t at;
  if (!PathSeparator(path, trimmed, at) || at + 1 == trimmed.size()) return false;
  name = trimmed.substr(at + 1);
  return !name.empty();
}

bool SplitPathDir(const std::wstring& path, std::wstring& dir) {
  std::wstring trimmed;
  size_t at;
  if (!PathSeparator(path, trimmed, at)) return false;
  dir = trimmed.substr(0, at + 1);
  return true;
}

unsigned GetRandomNumber(unsigned range) {
  unsigned int value = 0;
  if (rand_s(&value) != 0) value = 0;
  return range == 0 ? value : value % range;
}

std::wstring GetRandomString(size_t length) {
  std::wstring out(length, L'\0');
  for (wchar_t& c : out) {
    switch (GetRandomNumber(3)) {
      case 0:
        c = static_cast<wchar_t>(L'A' + GetRandomNumber(26));
        break;
      case 1:
        c = static_cast<wchar_t>(L'a' + GetRandomNumber(26));
        break;
      default:
        c = static_cast<wchar_t>(L'0' + GetRandomNumber(10));
        break;
    }
  }
  return out;
}

std::string GetRandomStringA(size_t length) { return WideByte2AcsiStr(GetRandomString(length)); }

std::wstring StrUtil::Utf8ViewToWide(std::string_view text) {
  return text.empty() ? std::wstring() : BLLLog::Utf8ToWide(text);
}
