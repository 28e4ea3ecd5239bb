#include "RegEx.h"

#include <boost/smart_ptr/bad_weak_ptr.hpp>
#include <cwctype>

#include "StringConvert.h"
#include "StringHelper.h"

template <class String, class Regex, class Results>
bool CRegEx<String, Regex, Results>::Substitute(String& pattern, String& text) const {
  if (pattern.empty()) pattern = m_defaultPattern;
  if (text.empty()) text = m_defaultText;
  return !pattern.empty() && !text.empty();
}

template <class String, class Regex, class Results>
void CRegEx<String, Regex, Results>::ReportError(const wchar_t* method) {
  try {
    throw;
  } catch (const boost::bad_expression& e) {
    FormatToMemberBuf(L"fetch boost::bad_expression %s", StrA2W(e.what()).c_str());
  } catch (const boost::bad_weak_ptr& e) {
    FormatToMemberBuf(L"fetch boost::bad_weak_ptr %s", StrA2W(e.what()).c_str());
  } catch (const std::exception&) {
    FormatToMemberBuf(L"boost::exception %s", method);
  }
}

template <class String, class Regex, class Results>
bool CRegEx<String, Regex, Results>::fetchAll(String pattern, String text, std::vector<std::vector<String>>& matches) {
  matches.clear();
  if (!Substitute(pattern, text)) return false;
  try {
    Regex re(pattern);
    Results m;
    auto start = text.cbegin();
    while (boost::regex_search(start, text.cend(), m, re)) {
      std::vector<String> groups;
      for (size_t i = 0; i < m.size(); ++i) groups.push_back(m[i].matched ? m[i].str() : String());
      matches.push_back(std::move(groups));
      start = m[0].second;
      // A match of no length would be found again at the same place.
      if (m[0].length() == 0) {
        if (start == text.cend()) break;
        ++start;
      }
    }
  } catch (const std::exception&) {
    ReportError(L"CRegEx::fetchAll");
    return false;
  }
  return !matches.empty();
}

template <class String, class Regex, class Results>
bool CRegEx<String, Regex, Results>::fetch(String pattern, String text, std::vector<String>& groups) {
  groups.clear();
  if (!Substitute(pattern, text)) return false;
  try {
    Regex re(pattern);
    Results m;
    if (!boost::regex_search(text, m, re)) return false;
    for (size_t i = 0; i < m.size(); ++i) groups.push_back(m[i].matched ? m[i].str() : String());
  } catch (const std::exception&) {
    ReportError(L"CRegEx::fetch");
    return false;
  }
  return true;
}

template <class String, class Regex, class Results>
String CRegEx<String, Regex, Results>::fetch(String pattern, String text, int index, String separator) {
  std::vector<String> groups;
  if (!fetch(std::move(pattern), std::move(text), groups)) return String();
  if (index >= 0) return static_cast<size_t>(index) < groups.size() ? groups[index] : String();
  if (index != -1) return String();
  String joined;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i) joined += separator;
    joined += groups[i];
  }
  return joined;
}

template class CRegEx<std::wstring, boost::wregex, boost::wsmatch>;
template class CRegEx<std::string, boost::regex, boost::smatch>;

namespace {

std::wstring Lower(const std::wstring& text) {
  std::wstring out = text;
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

std::wstring StripQuotes(const std::wstring& value) {
  size_t begin = value.find_first_not_of(L'"');
  if (begin == std::wstring::npos) return std::wstring();
  size_t end = value.find_last_not_of(L'"');
  return value.substr(begin, end - begin + 1);
}

}  // namespace

CCmdLineParse::CCmdLineParse() = default;

CCmdLineParse::CCmdLineParse(int argc, wchar_t* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) m_cmdLine += L' ';
    m_cmdLine += argv[i];
  }
}

CCmdLineParse::~CCmdLineParse() = default;

bool CCmdLineParse::Parse(const std::wstring& cmdLine) {
  m_switches.clear();
  std::vector<std::vector<std::wstring>> matches;
  if (!m_regex.fetchAll(LR"((/\S+)\s*=(".+?"|\S*))", cmdLine, matches)) {
    FormatToMemberBuf(L"Err:无法解析命令行参数\r\n%s", cmdLine.c_str());
    return false;
  }
  for (const auto& match : matches) {
    if (match.size() != 3) {
      FormatToMemberBuf(L"Err:参数有异常\r\n%s", match.empty() ? L"" : match[0].c_str());
      return false;
    }
    m_switches[Lower(match[1])] = match[2];
  }
  return true;
}

bool CCmdLineParse::Parse() { return Parse(m_cmdLine); }

bool CCmdLineParse::GetValue(const std::wstring& name, std::wstring& value) {
  if (name.empty()) return false;
  auto it = m_switches.find(Lower(name));
  if (it == m_switches.end()) return false;
  value = it->second;
  if (!value.empty()) value = TrimString(StripQuotes(value));
  return true;
}

std::wstring CCmdLineParse::GetValue(const std::wstring& name) {
  std::wstring value;
  return GetValue(name, value) ? value : std::wstring();
}

void CCmdLineParse::SetValue(const std::wstring& name, const std::wstring& value) { m_switches[name] = value; }

void CCmdLineParse::BuildCmdLine(std::wstring& cmdLine) {
  cmdLine.clear();
  for (const auto& [name, value] : m_switches) {
    if (!cmdLine.empty()) cmdLine += L' ';
    cmdLine += name + L"=\"" + StripQuotes(value) + L"\"";
  }
}

std::wstring CCmdLineParse::BuildCmdLine() {
  std::wstring cmdLine;
  BuildCmdLine(cmdLine);
  return cmdLine;
}
