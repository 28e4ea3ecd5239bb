// Regular expressions over Boost.Regex (Perl syntax, default flags, so "." also matches line
// ends) and the "/name=value" command-line parser built on them.
#pragma once
#include <map>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "UniteBase.h"

// Compiles the pattern anew on every call; failures of the expression library become the
// object's error text and a false (or empty) result.
template <class String, class Regex, class Results>
class CRegEx : public CUniteBase {
 public:
  CRegEx() = default;
  ~CRegEx() override = default;

  // Every match, each searched from where the previous one ended: the whole match, then every
  // group (an unmatched group as the empty text). True when at least one matched.
  bool fetchAll(String pattern, String text, std::vector<std::vector<String>>& matches);
  // The first match: the whole match, then every group. False when nothing matched.
  bool fetch(String pattern, String text, std::vector<String>& groups);
  // Group `index` of the first match, or for -1 every group from the whole match on, joined
  // with the separator. Empty when nothing matched, the group is missing or the library failed.
  String fetch(String pattern, String text, int index, String separator);

 protected:
  String m_defaultText;
  String m_defaultPattern;

 private:
  bool Substitute(String& pattern, String& text) const;
  // Called inside a catch block: turns the exception in flight into the error text.
  void ReportError(const wchar_t* method);
};

// Boost's default traits: the Windows ones (w32_regex_traits, over the Windows locale tables)
// exist only on Windows. The default traits read the classic locale, so \w, \s, [[:alpha:]] and
// icase know ASCII only: "é" and "中" are no word characters, "É" does not fold to "é", U+3000
// is no blank, and a narrow byte above 7F is never a letter of the ANSI page. The patterns the
// product uses take ASCII delimiters without icase and match the same either way.
using CRegExW = CRegEx<std::wstring, boost::wregex, boost::wsmatch>;
using CRegExA = CRegEx<std::string, boost::regex, boost::smatch>;

// Switches "/name=value" or /name="value with blanks"; names are kept lower-cased.
class CCmdLineParse : public CUniteBase {
 public:
  CCmdLineParse();
  // Joins argv[1..] with single blanks into the stored command line.
  CCmdLineParse(int argc, wchar_t* argv[]);
  ~CCmdLineParse() override;

  bool Parse(const std::wstring& cmdLine);
  bool Parse();
  // The value without its surrounding quotes and blanks; false when the switch is missing.
  bool GetValue(const std::wstring& name, std::wstring& value);
  std::wstring GetValue(const std::wstring& name);
  // Stored as given: no case folding, no quoting.
  void SetValue(const std::wstring& name, const std::wstring& value);
  // name="value" for each switch in name order, separated by one blank.
  void BuildCmdLine(std::wstring& cmdLine);
  std::wstring BuildCmdLine();

  const std::map<std::wstring, std::wstring>& Switches() const { return m_switches; }

 private:
  std::wstring m_cmdLine;
  CRegExW m_regex;
  std::map<std::wstring, std::wstring> m_switches;
};
