// The WQL the layer answers: one class, a property list or "*", at most one condition.
#include <cwctype>

#include "wbem.h"

namespace qx::wbem {
namespace {

class Scanner {
 public:
  explicit Scanner(const std::wstring& text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && std::iswspace(text_[pos_])) ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  // A name: letters, digits and "_".
  std::wstring Name() {
    SkipBlanks();
    size_t start = pos_;
    while (pos_ < text_.size() && (std::iswalnum(text_[pos_]) || text_[pos_] == L'_')) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  bool Keyword(const wchar_t* word) {
    size_t saved = pos_;
    if (SameText(Name(), word)) return true;
    pos_ = saved;
    return false;
  }
  bool Symbol(wchar_t c) {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // 'text' with "\\" as one backslash, or a decimal number.
  std::optional<Value> Literal() {
    SkipBlanks();
    Value v;
    if (Symbol(L'\'')) {
      v.vt = kBstr;
      while (pos_ < text_.size() && text_[pos_] != L'\'') {
        if (text_[pos_] == L'\\' && pos_ + 1 < text_.size() && text_[pos_ + 1] == L'\\') ++pos_;
        v.text += text_[pos_++];
      }
      if (!Symbol(L'\'')) return std::nullopt;
      return v;
    }
    size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == L'-') ++pos_;
    while (pos_ < text_.size() && std::iswdigit(text_[pos_])) ++pos_;
    if (pos_ == start || (pos_ == start + 1 && text_[start] == L'-')) return std::nullopt;
    v.vt = kI4;
    v.number = std::stoll(text_.substr(start, pos_ - start));
    return v;
  }

 private:
  const std::wstring& text_;
  size_t pos_ = 0;
};

bool PropertyList(Scanner& s, Query* q) {
  if (s.Symbol(L'*')) return true;
  do {
    std::wstring name = s.Name();
    if (name.empty()) return false;
    q->properties.push_back(name);
  } while (s.Symbol(L','));
  return true;
}

bool Condition(Scanner& s, Query* q) {
  q->whereProperty = s.Name();
  if (q->whereProperty.empty()) return false;
  q->like = s.Keyword(L"LIKE");
  if (!q->like && !s.Symbol(L'=')) return false;
  auto literal = s.Literal();
  if (!literal || (q->like && literal->vt != kBstr)) return false;
  q->literal = *literal;
  return true;
}

}  // namespace

bool SameText(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

bool Like(const std::wstring& text, const std::wstring& pattern) {
  // Iterative wildcard match: the last "%" seen and where the text stood then.
  size_t t = 0, p = 0, star = std::wstring::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == L'_' || std::towlower(pattern[p]) == std::towlower(text[t]))) {
      ++t, ++p;
    } else if (p < pattern.size() && pattern[p] == L'%') {
      star = p++, mark = t;
    } else if (star != std::wstring::npos) {
      p = star + 1, t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'%') ++p;
  return p == pattern.size();
}

std::optional<Query> ParseWql(const std::wstring& text) {
  Scanner s(text);
  Query q;
  if (!s.Keyword(L"SELECT") || !PropertyList(s, &q) || !s.Keyword(L"FROM")) return std::nullopt;
  q.className = s.Name();
  if (q.className.empty()) return std::nullopt;
  if (s.Keyword(L"WHERE") && !Condition(s, &q)) return std::nullopt;
  if (!s.AtEnd()) return std::nullopt;
  return q;
}

}  // namespace qx::wbem
