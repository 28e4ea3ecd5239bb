#include "pieces.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>

namespace qx::wke {

namespace {

bool OneOf(std::string_view tag, std::initializer_list<std::string_view> tags) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool IsMarkupSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsVoidElement(std::string_view tag) {
  return OneOf(tag, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                     "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// The tokenizer takes their content as text up to their own end tag.
bool IsRawTextElement(std::string_view tag) {
  return OneOf(tag, {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"});
}

// Where the tree builder's cost grows with the depth (blocks close an open paragraph, formatting
// elements are looked for in their list) and a fragment parses as the same content would inside
// the whole page: elements with no optional end tag and no special insertion mode.
bool IsCuttable(std::string_view tag) {
  return OneOf(tag,
               {"div",     "section",  "article", "aside",  "nav",  "header",     "footer", "main",       "center",
                "ul",      "ol",       "dl",      "dir",    "menu", "blockquote", "figure", "figcaption", "details",
                "summary", "fieldset", "address", "hgroup", "span", "b",          "i",      "u",          "s",
                "em",      "strong",   "small",   "big",    "code", "tt",         "strike", "font"});
}

bool ClosesParagraph(std::string_view tag) {
  return OneOf(tag,
               {"address",  "article",    "aside",   "blockquote", "center", "details", "dialog",   "dir",  "div", "dl",
                "fieldset", "figcaption", "figure",  "footer",     "header", "hgroup",  "main",     "menu", "nav", "ol",
                "p",        "section",    "summary", "ul",         "h1",     "h2",      "h3",       "h4",   "h5",  "h6",
                "pre",      "listing",    "form",    "table",      "hr",     "xmp",     "plaintext"});
}

// Elements that stop the search for an open paragraph or list item.
bool IsScopeMarker(std::string_view tag) {
  return OneOf(tag, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "button"});
}

// How far an implied end tag looks down the open elements: real pages need a few steps.
constexpr size_t kImpliedReach = 64;

class Cutter {
 public:
  explicit Cutter(std::string_view s) : s_(s) {
    pieces_.push_back({0, s.size(), -1, "", {}});
    bases_.push_back(0);
  }

  std::vector<Piece> Run() {
    while (i_ < s_.size()) {
      const size_t lt = s_.find('<', i_);
      if (lt == std::string_view::npos) break;
      i_ = lt;
      Markup();
    }
    while (!open_.empty()) Pop(s_.size());
    return std::move(pieces_);
  }

 private:
  struct Open {
    std::string tag;
    int opens;  // the piece that is this element's content, or -1
  };

  bool At(std::string_view text) const { return s_.substr(i_, text.size()) == text; }
  char Peek(size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  int Count(const std::string& tag) const {
    auto it = count_.find(tag);
    return it == count_.end() ? 0 : it->second;
  }
  bool Foreign() const { return Count("svg") + Count("math") > 0; }
  size_t Depth() const { return open_.size() - bases_.back(); }

  void SkipPast(std::string_view end) {
    const size_t at = s_.find(end, i_);
    i_ = at == std::string_view::npos ? s_.size() : at + end.size();
  }

  void Markup() {
    if (At("<!--")) return Comment();
    if (Foreign() && At("<![CDATA[")) return SkipPast("]]>");
    const char next = Peek(1);
    if (next == '!' || next == '?') return SkipPast(">");
    if (next == '/') {
      if (IsAsciiLetter(Peek(2))) return EndTag();
      if (Peek(2) == '>') {
        i_ += 3;
        return;
      }
      return SkipPast(">");
    }
    if (IsAsciiLetter(next)) return StartTag();
    ++i_;
  }

  // "<!-->" and "<!--->" end at once; otherwise "-->" or "--!>" ends the comment.
  void Comment() {
    i_ += 4;
    if (At(">")) return void(i_ += 1);
    if (At("->")) return void(i_ += 2);
    const size_t plain = s_.find("-->", i_), bang = s_.find("--!>", i_);
    const size_t end = std::min(plain, bang);
    i_ = end == std::string_view::npos ? s_.size() : end + (end == plain ? 3 : 4);
  }

  std::string Name() {
    std::string name;
    while (i_ < s_.size() && !IsMarkupSpace(s_[i_]) && s_[i_] != '/' && s_[i_] != '>') {
      const char c = s_[i_++];
      name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return name;
  }

  // Past the attributes and the closing ">"; false at the end of the text inside the tag (the
  // tokenizer drops such a tag). *selfClosing: the tag ends in "/>".
  bool Attributes(bool* selfClosing) {
    bool slash = false;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '>') {
        ++i_;
        *selfClosing = slash;
        return true;
      }
      slash = c == '/';
      ++i_;
      if (slash || IsMarkupSpace(c)) continue;
      while (i_ < s_.size() && !IsMarkupSpace(s_[i_]) && s_[i_] != '/' && s_[i_] != '>' && s_[i_] != '=') ++i_;
      size_t j = i_;
      while (j < s_.size() && IsMarkupSpace(s_[j])) ++j;
      if (j >= s_.size() || s_[j] != '=') continue;
      i_ = j + 1;
      while (i_ < s_.size() && IsMarkupSpace(s_[i_])) ++i_;
      if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
        const size_t close = s_.find(s_[i_], i_ + 1);
        if (close == std::string_view::npos) break;
        i_ = close + 1;
      } else {
        while (i_ < s_.size() && !IsMarkupSpace(s_[i_]) && s_[i_] != '>') ++i_;
      }
    }
    i_ = s_.size();
    return false;
  }

  void EndTag() {
    const size_t at = i_;
    i_ += 2;
    const std::string name = Name();
    bool selfClosing = false;
    if (!Attributes(&selfClosing)) return;
    // The tree builder never closes anything for these.
    if (name == "html" || name == "body" || name == "br" || Count(name) == 0) return;
    while (!open_.empty()) {
      const bool match = open_.back().tag == name;
      Pop(at);
      if (match) return;
    }
  }

  void StartTag() {
    ++i_;
    std::string name = Name();
    bool selfClosing = false;
    if (!Attributes(&selfClosing)) return;
    const bool foreign = Foreign();
    if (IsVoidElement(name) || (selfClosing && foreign)) return;
    if (!foreign) ImplyEnds(name);
    if (name == "plaintext" && !foreign) {
      i_ = s_.size();
      return;
    }
    int opens = -1;
    if (!foreign && IsCuttable(name) && Depth() >= kCutDepth && !Barred()) {
      opens = static_cast<int>(pieces_.size());
      pieces_.push_back({i_, s_.size(), current_, name, {}});
      pieces_[current_].inner.push_back(opens);
    }
    Push(std::move(name), opens);
    if (!foreign && IsRawTextElement(open_.back().tag)) RawText(open_.back().tag);
  }

  // Inside these the tree builder drops or keeps apart what a fragment would build: no cuts.
  bool Barred() const {
    for (const char* tag : {"select", "svg", "math", "template", "frameset"})
      if (Count(tag) > 0) return true;
    return false;
  }

  // Text up to "</tag" followed by a space, "/" or ">", in any case; the end tag is read next.
  void RawText(const std::string& tag) {
    for (size_t at = s_.find("</", i_); at != std::string_view::npos; at = s_.find("</", at + 2)) {
      const size_t after = at + 2 + tag.size();
      if (after > s_.size()) break;
      bool same = true;
      for (size_t k = 0; k < tag.size() && same; ++k) same = (s_[at + 2 + k] | 0x20) == tag[k];
      if (same && (after == s_.size() || IsMarkupSpace(s_[after]) || s_[after] == '/' || s_[after] == '>')) {
        i_ = at;
        return;
      }
    }
    i_ = s_.size();
  }

  // What ends the search for an element that a start tag closes.
  enum class Reach {
    Scope,  // a paragraph: a scope marker
    Block,  // a list item: a scope marker or another special block
    Table,  // a cell or a row: the table
  };

  // The end tags a start tag implies, looked for a few elements down and within the current piece.
  void ImplyEnds(const std::string& name) {
    if (ClosesParagraph(name) && Count("p") > 0) CloseNearest({"p"}, Reach::Scope);
    if (name == "li") CloseNearest({"li"}, Reach::Block);
    if (name == "dd" || name == "dt") CloseNearest({"dd", "dt"}, Reach::Block);
    if (name == "option" || name == "optgroup") CloseTop({"option"});
    if (name == "optgroup") CloseTop({"optgroup"});
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
      CloseTop({"h1", "h2", "h3", "h4", "h5", "h6"});
    if (name == "td" || name == "th" || name == "tr") CloseNearest({"td", "th"}, Reach::Table);
    if (name == "tr") CloseNearest({"tr"}, Reach::Table);
  }

  void CloseTop(std::initializer_list<std::string_view> tags) {
    if (Depth() > 0 && OneOf(open_.back().tag, tags)) Pop(i_);
  }

  void CloseNearest(std::initializer_list<std::string_view> tags, Reach reach) {
    const size_t steps = std::min(Depth(), kImpliedReach);
    for (size_t k = 1; k <= steps; ++k) {
      const std::string& tag = open_[open_.size() - k].tag;
      if (OneOf(tag, tags)) {
        for (size_t n = 0; n < k; ++n) Pop(i_);
        return;
      }
      if (reach == Reach::Table ? tag == "table" || tag == "template" : IsScopeMarker(tag)) return;
      if (reach == Reach::Block && tag != "address" && tag != "div" && tag != "p" &&
          (ClosesParagraph(tag) || tag == "li"))
        return;
    }
  }

  void Push(std::string tag, int opens) {
    ++count_[tag];
    open_.push_back({std::move(tag), opens});
    if (opens >= 0) {
      current_ = opens;
      bases_.push_back(open_.size());
    }
  }

  // Takes the innermost open element off; a cut element's piece ends at `at`.
  void Pop(size_t at) {
    Open top = std::move(open_.back());
    open_.pop_back();
    --count_[top.tag];
    if (top.opens < 0) return;
    pieces_[top.opens].end = at;
    current_ = pieces_[top.opens].parent;
    bases_.pop_back();
  }

  std::string_view s_;
  size_t i_ = 0;
  std::vector<Piece> pieces_;
  std::vector<Open> open_;
  std::unordered_map<std::string, int> count_;
  std::vector<size_t> bases_;  // where each piece's elements start in open_, innermost last
  int current_ = 0;
};

}  // namespace

std::vector<Piece> CutPieces(std::string_view html) { return Cutter(html).Run(); }

}  // namespace qx::wke
