#include "css.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "html.h"
#include "text.h"

namespace qx::wke {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || (c & 0x80); }

std::string StripComments(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    out += text[i];
  }
  return out;
}

bool ParseCompound(std::string_view text, Compound* c) {
  size_t i = 0;
  auto name = [&] {
    size_t start = i;
    while (i < text.size() && IsNameChar(text[i])) ++i;
    return std::string(text.substr(start, i - start));
  };
  if (i < text.size() && text[i] == '*') {
    c->tag = "*";
    ++i;
  } else if (i < text.size() && IsNameChar(text[i])) {
    c->tag = AsciiLower(name());
  }
  while (i < text.size()) {
    const char k = text[i++];
    std::string n = name();
    if (n.empty()) return false;
    if (k == '#') {
      c->id = n;
    } else if (k == '.') {
      c->classes.push_back(n);
    } else if (k == ':' && AsciiLower(n) == "hover") {
      c->hover = true;
    } else if (k == ':' && AsciiLower(n) == "focus") {
      c->focus = true;
    } else {
      return false;
    }
  }
  return !text.empty();
}

bool ParseOne(std::string_view text, Selector* s) {
  text = Trim(text);
  if (text.empty()) return false;
  std::string current;
  char pending = 0;
  auto flush = [&]() -> bool {
    if (current.empty()) return true;
    Compound c;
    if (!ParseCompound(current, &c)) return false;
    if (!s->parts.empty()) s->combinators.push_back(pending ? pending : ' ');
    s->parts.push_back(c);
    current.clear();
    pending = 0;
    return true;
  };
  for (char ch : text) {
    if (std::isspace(static_cast<unsigned char>(ch))) {
      if (!flush()) return false;
    } else if (ch == '>') {
      if (!flush() || s->parts.empty()) return false;
      pending = '>';
    } else if (ch == '+' || ch == '~' || ch == '[' || ch == ']' || ch == '(' || ch == ')') {
      return false;
    } else {
      current += ch;
    }
  }
  if (!flush() || pending || s->parts.empty()) return false;
  for (const auto& c : s->parts) {
    s->specificity += (c.id.empty() ? 0 : 10000) + 100 * static_cast<int>(c.classes.size()) +
                      100 * (c.hover + c.focus) + (c.tag.empty() || c.tag == "*" ? 0 : 1);
  }
  return true;
}

bool HoverChain(const Node& e) {
  for (const Node* h = e.document->hover(); h; h = h->parent)
    if (h == &e) return true;
  return false;
}

bool MatchCompound(const Compound& c, const Node& e) {
  if (!e.IsElement()) return false;
  if (!c.tag.empty() && c.tag != "*" && c.tag != e.tag) return false;
  if (!c.id.empty() && e.Id() != c.id) return false;
  for (const auto& cls : c.classes)
    if (!e.HasClass(cls)) return false;
  if (c.hover && !HoverChain(e)) return false;
  if (c.focus && e.document->focus() != &e) return false;
  return true;
}

const Node* ParentElement(const Node& e) { return e.parent && e.parent->IsElement() ? e.parent : nullptr; }

// Compounds from right to left, up the ancestors. A compound after a descendant combinator is
// looked for in each ancestor in turn; when a chain of child combinators fails above it, the search
// goes on from that compound's next ancestor, never further back: every earlier choice of ancestor
// would leave fewer ancestors for the rest. So a match costs the depth times the compounds, and
// no stack.
bool MatchChain(const Selector& s, const Node& element) {
  int i = static_cast<int>(s.parts.size()) - 1;
  const Node* e = &element;
  int sought = -1;              // the compound after the nearest descendant combinator so far
  const Node* tried = nullptr;  // the ancestor it was last tried at
  while (true) {
    if (MatchCompound(s.parts[i], *e)) {
      if (i == 0) return true;
      const Node* up = ParentElement(*e);
      if (!up) return false;
      if (s.combinators[i - 1] == ' ') sought = i - 1, tried = up;
      --i;
      e = up;
      continue;
    }
    if (sought < 0) return false;
    tried = ParentElement(*tried);
    if (!tried) return false;
    i = sought;
    e = tried;
  }
}

// ---- Values.

struct NamedColor {
  const char* name;
  uint32_t rgb;
};
constexpr NamedColor kColors[] = {
    {"black", 0x000000},  {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"white", 0xFFFFFF},
    {"maroon", 0x800000}, {"red", 0xFF0000},    {"purple", 0x800080}, {"fuchsia", 0xFF00FF},
    {"green", 0x008000},  {"lime", 0x00FF00},   {"olive", 0x808000},  {"yellow", 0xFFFF00},
    {"navy", 0x000080},   {"blue", 0x0000FF},   {"teal", 0x008080},   {"aqua", 0x00FFFF},
};

bool ParseNumbers(std::string_view inside, std::vector<double>* out, std::vector<bool>* percent) {
  std::string text(inside);
  for (auto& c : text)
    if (c == ',' || c == '/') c = ' ';
  const char* p = text.c_str();
  while (*p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
    bool pc = *p == '%';
    if (pc) ++p;
    out->push_back(v);
    percent->push_back(pc);
  }
  return true;
}

uint8_t Clamp255(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); }

// A length in CSS pixels; `base` is what em means, `whole` what 100% means (negative: not allowed).
bool Length(std::string_view text, float base, float whole, float* out) {
  std::string t = AsciiLower(Trim(text));
  if (t.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) return false;
  std::string unit(end);
  if (unit == "px" || (unit.empty() && v == 0)) {
    *out = static_cast<float>(v);
  } else if (unit == "em") {
    *out = static_cast<float>(v * base);
  } else if (unit == "%" && whole >= 0) {
    *out = static_cast<float>(v * whole / 100);
  } else if (unit == "pt") {
    *out = static_cast<float>(v * 96 / 72);
  } else {
    return false;
  }
  return true;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    int depth = 0;
    while (i < text.size() && (depth > 0 || !std::isspace(static_cast<unsigned char>(text[i])))) {
      if (text[i] == '(') ++depth;
      if (text[i] == ')') --depth;
      ++i;
    }
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// ---- Defaults of the element subset.

void Defaults(const Node& e, ComputedStyle& s) {
  static const std::set<std::string> kBlock = {"html",   "body",  "div",  "p",      "h1",         "h2",      "h3",
                                               "ul",     "ol",    "form", "header", "footer",     "section", "nav",
                                               "center", "table", "hr",   "tr",     "blockquote", "pre",     "article"};
  static const std::set<std::string> kNone = {"head",     "script",   "style",  "title",  "link",     "meta",
                                              "template", "noscript", "iframe", "frame",  "frameset", "object",
                                              "embed",    "video",    "audio",  "canvas", "svg",      "base"};
  if (kNone.count(e.tag)) {
    s.display = Display::None;
    return;
  }
  s.display = e.tag == "li" ? Display::ListItem : kBlock.count(e.tag) ? Display::Block : Display::Inline;
  const float em = s.fontSize;
  if (e.tag == "body") s.margin = {8, 8, 8, 8};
  if (e.tag == "p" || e.tag == "ul" || e.tag == "ol" || e.tag == "blockquote" || e.tag == "pre")
    s.margin.top = s.margin.bottom = em;
  if (e.tag == "ul" || e.tag == "ol") s.padding.left = 40;
  if (e.tag == "ul") s.listStyle = ListStyle::Disc;
  if (e.tag == "ol") s.listStyle = ListStyle::Decimal;
  if (e.tag == "pre") s.whiteSpace = WhiteSpace::Pre;
  if (e.tag == "h1" || e.tag == "h2" || e.tag == "h3") {
    const float scale = e.tag == "h1" ? 2.0f : e.tag == "h2" ? 1.5f : 1.17f;
    const float margin = e.tag == "h1" ? 0.67f : e.tag == "h2" ? 0.83f : 1.0f;
    s.fontSize = em * scale;
    s.fontWeight = 700;
    s.margin.top = s.margin.bottom = s.fontSize * margin;
  }
  if (e.tag == "b" || e.tag == "strong") s.fontWeight = 700;
  if (e.tag == "i" || e.tag == "em") s.italic = true;
  if (e.tag == "a" && e.Attribute("href")) {
    s.color = {0, 0, 0xEE, 255};
    s.underline = true;
    s.cursor = WkeCursorInfoHand;
  }
  if (e.tag == "button" || e.tag == "input" || e.tag == "img") s.display = Display::InlineBlock;
  // Controls take the system's small control font (line height normal); a button's label is
  // centred and its size includes its padding and border.
  if (e.tag == "button" || e.tag == "input") s.lineHeight = kAuto;
  if (e.tag == "button") {
    s.textAlign = TextAlign::Center;
    s.borderBox = true;
    s.padding = {1, 6, 1, 6};
    s.border = {2, 2, 2, 2};
    s.borderColor = {0x76, 0x76, 0x76, 255};
    s.background = {0xEF, 0xEF, 0xEF, 255};
    s.fontSize = 13.333f;
  }
  if (e.tag == "input") {
    const auto* type = e.Attribute("type");
    const std::string t = type ? AsciiLower(*type) : "text";
    if (t == "hidden") {
      s.display = Display::None;
      return;
    }
    s.padding = {1, 2, 1, 2};
    s.border = {2, 2, 2, 2};
    s.borderColor = {0x76, 0x76, 0x76, 255};
    s.background = {255, 255, 255, 255};
    s.fontSize = 13.333f;
    s.whiteSpace = WhiteSpace::Pre;
    s.cursor = WkeCursorInfoIBeam;
  }
}

void Inherit(const ComputedStyle& parent, ComputedStyle& s) {
  s.visible = parent.visible;
  s.color = parent.color;
  s.fontSize = parent.fontSize;
  s.fontWeight = parent.fontWeight;
  s.italic = parent.italic;
  s.lineHeight = parent.lineHeight;
  s.textAlign = parent.textAlign;
  s.listStyle = parent.listStyle;
  s.whiteSpace = parent.whiteSpace;
  s.cursor = parent.cursor;
  s.underline = parent.underline;
  s.lineThrough = parent.lineThrough;
}

struct Context {
  const ComputedStyle* parent;
  std::vector<std::string>* skipped;
  std::set<std::string>* reported;
};

void Skip(Context& cx, const std::string& what) {
  if (cx.reported->insert(what).second) cx.skipped->push_back(what);
}

void SetEdges(Edges& edges, std::string_view value, float em, bool allowAuto, bool* autoLeft, bool* autoRight,
              Context& cx, const std::string& name) {
  auto words = Words(value);
  if (words.empty() || words.size() > 4) return Skip(cx, name + ": " + std::string(value));
  float v[4] = {};
  bool isAuto[4] = {};
  for (size_t i = 0; i < words.size(); ++i) {
    if (allowAuto && AsciiLower(words[i]) == "auto") {
      isAuto[i] = true;
    } else if (!Length(words[i], em, 0, &v[i])) {
      return Skip(cx, name + ": " + std::string(value));
    }
  }
  static const int kMap[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  const int* m = kMap[words.size() - 1];
  edges = {v[m[0]], v[m[1]], v[m[2]], v[m[3]]};
  if (autoLeft) *autoLeft = isAuto[m[3]];
  if (autoRight) *autoRight = isAuto[m[1]];
}

void SetBorder(ComputedStyle& s, std::string_view value, Context& cx, const std::string& name) {
  float width = 3;
  bool none = false;
  for (auto w : Words(value)) {
    const std::string word = AsciiLower(w);
    Color c;
    float len = 0;
    if (word == "none" || word == "hidden") {
      none = true;
    } else if (word == "solid" || word == "dashed" || word == "dotted" || word == "double" || word == "outset" ||
               word == "inset" || word == "groove" || word == "ridge") {
    } else if (word == "thin" || word == "medium" || word == "thick") {
      width = word == "thin" ? 1 : word == "medium" ? 3 : 5;
    } else if (Length(word, s.fontSize, -1, &len)) {
      width = len;
    } else if (ParseColor(word, &c)) {
      s.borderColor = c;
    } else {
      return Skip(cx, name + ": " + std::string(value));
    }
  }
  const float w = none ? 0 : width;
  if (name == "border") s.border = {w, w, w, w};
  if (name == "border-top") s.border.top = w;
  if (name == "border-right") s.border.right = w;
  if (name == "border-bottom") s.border.bottom = w;
  if (name == "border-left") s.border.left = w;
}

void Apply(ComputedStyle& s, const Declaration& d, Context& cx) {
  const std::string& n = d.name;
  const std::string v = AsciiLower(Trim(d.value));
  const float em = s.fontSize;
  float len = 0;
  Color color;
  auto bad = [&] { Skip(cx, n + ": " + d.value); };
  auto size = [&](float* field, bool allowNone) {
    if (v == "auto" || (allowNone && v == "none")) {
      *field = kAuto;
    } else if (Length(v, em, -1, &len) && len >= 0) {
      *field = len;
    } else if (v.back() == '%') {
      // Resolved against the containing block during layout: kept as a negative sentinel.
      *field = -2 - static_cast<float>(std::strtod(v.c_str(), nullptr));
    } else {
      bad();
    }
  };
  if (v == "inherit") return;
  if (n == "display") {
    if (v == "block")
      s.display = Display::Block;
    else if (v == "inline")
      s.display = Display::Inline;
    else if (v == "inline-block")
      s.display = Display::InlineBlock;
    else if (v == "none")
      s.display = Display::None;
    else if (v == "list-item")
      s.display = Display::ListItem;
    else if (v == "flex" || v == "table") {
      s.display = Display::Block;
      bad();
    } else
      bad();
  } else if (n == "width") {
    size(&s.width, false);
  } else if (n == "height") {
    size(&s.height, false);
  } else if (n == "min-width") {
    if (Length(v, em, -1, &len))
      s.minWidth = len;
    else
      bad();
  } else if (n == "max-width") {
    size(&s.maxWidth, true);
  } else if (n == "margin") {
    SetEdges(s.margin, v, em, true, &s.marginLeftAuto, &s.marginRightAuto, cx, n);
  } else if (n == "padding") {
    SetEdges(s.padding, v, em, false, nullptr, nullptr, cx, n);
  } else if (n.rfind("margin-", 0) == 0 || n.rfind("padding-", 0) == 0) {
    const bool margin = n[0] == 'm';
    Edges& e = margin ? s.margin : s.padding;
    const std::string side = n.substr(margin ? 7 : 8);
    float* field = side == "top"      ? &e.top
                   : side == "right"  ? &e.right
                   : side == "bottom" ? &e.bottom
                   : side == "left"   ? &e.left
                                      : nullptr;
    if (!field) return bad();
    if (margin && v == "auto" && (side == "left" || side == "right")) {
      (side == "left" ? s.marginLeftAuto : s.marginRightAuto) = true;
      *field = 0;
    } else if (Length(v, em, 0, &len)) {
      *field = len;
      if (margin && side == "left") s.marginLeftAuto = false;
      if (margin && side == "right") s.marginRightAuto = false;
    } else {
      bad();
    }
  } else if (n == "border" || n == "border-top" || n == "border-right" || n == "border-bottom" || n == "border-left") {
    SetBorder(s, v, cx, n);
  } else if (n == "border-width") {
    SetEdges(s.border, v, em, false, nullptr, nullptr, cx, n);
  } else if (n == "border-color") {
    if (ParseColor(v, &color))
      s.borderColor = color;
    else
      bad();
  } else if (n == "border-style") {
    if (v == "none" || v == "hidden") s.border = {};
  } else if (n == "border-radius") {
    auto words = Words(v);
    if (!words.empty() && Length(words[0], em, -1, &len))
      s.borderRadius = len;
    else
      bad();
  } else if (n == "background-color" || n == "background") {
    if (ParseColor(v, &color))
      s.background = color;
    else if (v == "none")
      s.background = {};
    else
      bad();
  } else if (n == "color") {
    if (ParseColor(v, &color))
      s.color = color;
    else
      bad();
  } else if (n == "font-size") {
    const float parentSize = cx.parent ? cx.parent->fontSize : 16;
    if (Length(v, parentSize, parentSize, &len) && len > 0)
      s.fontSize = len;
    else if (v == "small")
      s.fontSize = 13;
    else if (v == "medium")
      s.fontSize = 16;
    else if (v == "large")
      s.fontSize = 18;
    else
      bad();
  } else if (n == "font-weight") {
    if (v == "bold" || v == "bolder")
      s.fontWeight = 700;
    else if (v == "normal" || v == "lighter")
      s.fontWeight = 400;
    else if (std::isdigit(static_cast<unsigned char>(v[0])))
      s.fontWeight = std::atoi(v.c_str());
    else
      bad();
  } else if (n == "font-style") {
    s.italic = v == "italic" || v == "oblique";
  } else if (n == "font-family") {
    // One UI face for every page.
  } else if (n == "line-height") {
    char* end = nullptr;
    const double number = std::strtod(v.c_str(), &end);
    if (v == "normal")
      s.lineHeight = kAuto;
    else if (end != v.c_str() && *end == 0)
      s.lineHeight = static_cast<float>(number * s.fontSize);
    else if (Length(v, em, em, &len))
      s.lineHeight = len;
    else
      bad();
  } else if (n == "text-align") {
    if (v == "center")
      s.textAlign = TextAlign::Center;
    else if (v == "right")
      s.textAlign = TextAlign::Right;
    else if (v == "left")
      s.textAlign = TextAlign::Left;
    else if (v == "start")
      s.textAlign = TextAlign::Start;
    else
      bad();
  } else if (n == "box-sizing") {
    if (v == "border-box" || v == "content-box")
      s.borderBox = v == "border-box";
    else
      bad();
  } else if (n == "list-style-type" || n == "list-style") {
    static const std::pair<const char*, ListStyle> kStyles[] = {{"none", ListStyle::None},
                                                                {"disc", ListStyle::Disc},
                                                                {"circle", ListStyle::Circle},
                                                                {"square", ListStyle::Square},
                                                                {"decimal", ListStyle::Decimal}};
    auto it = std::find_if(std::begin(kStyles), std::end(kStyles), [&](const auto& k) { return v == k.first; });
    if (it != std::end(kStyles))
      s.listStyle = it->second;
    else
      bad();
  } else if (n == "text-decoration" || n == "text-decoration-line") {
    s.underline = v.find("underline") != std::string::npos;
    s.lineThrough = v.find("line-through") != std::string::npos;
  } else if (n == "white-space") {
    if (v == "pre")
      s.whiteSpace = WhiteSpace::Pre;
    else if (v == "nowrap")
      s.whiteSpace = WhiteSpace::NoWrap;
    else if (v == "pre-wrap" || v == "pre-line")
      s.whiteSpace = WhiteSpace::PreWrap;
    else
      s.whiteSpace = WhiteSpace::Normal;
  } else if (n == "cursor") {
    s.cursor = v == "pointer" ? WkeCursorInfoHand : v == "text" ? WkeCursorInfoIBeam : WkeCursorInfoPointer;
  } else if (n == "visibility") {
    s.visible = v != "hidden" && v != "collapse";
  } else {
    Skip(cx, n);
  }
}

struct Matched {
  int specificity;
  size_t order;
  const Declaration* d;
};

}  // namespace

bool ParseColor(std::string_view text, Color* out) {
  std::string t = AsciiLower(Trim(text));
  if (t == "transparent") {
    *out = {};
    return true;
  }
  for (const auto& c : kColors) {
    if (t == c.name) {
      *out = {uint8_t(c.rgb >> 16), uint8_t(c.rgb >> 8), uint8_t(c.rgb), 255};
      return true;
    }
  }
  if (!t.empty() && t[0] == '#') {
    std::string h = t.substr(1);
    for (char c : h)
      if (HexDigit(c) < 0) return false;
    if (h.size() == 3 || h.size() == 4) {
      std::string full;
      for (char c : h) full += std::string(2, c);
      h = full;
    }
    if (h.size() != 6 && h.size() != 8) return false;
    auto byte = [&](size_t i) { return static_cast<uint8_t>(HexDigit(h[i]) * 16 + HexDigit(h[i + 1])); };
    *out = {byte(0), byte(2), byte(4), h.size() == 8 ? byte(6) : uint8_t(255)};
    return true;
  }
  const bool rgba = t.rfind("rgba(", 0) == 0;
  if ((rgba || t.rfind("rgb(", 0) == 0) && t.back() == ')') {
    std::vector<double> n;
    std::vector<bool> pc;
    const size_t open = t.find('(');
    if (!ParseNumbers(std::string_view(t).substr(open + 1, t.size() - open - 2), &n, &pc)) return false;
    if (n.size() != 3 && n.size() != 4) return false;
    auto channel = [&](size_t i) { return Clamp255(pc[i] ? n[i] * 2.55 : n[i]); };
    const double alpha = n.size() == 4 ? (pc[3] ? n[3] / 100 : n[3]) : 1.0;
    *out = {channel(0), channel(1), channel(2), Clamp255(alpha * 255)};
    return true;
  }
  return false;
}

bool ParseSelectors(std::string_view text, std::vector<Selector>* out) {
  out->clear();
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      Selector s;
      if (!ParseOne(text.substr(start, i - start), &s)) {
        out->clear();
        return false;
      }
      out->push_back(std::move(s));
      start = i + 1;
    }
  }
  return !out->empty();
}

bool Matches(const Selector& selector, const Node& element) {
  return !selector.parts.empty() && MatchChain(selector, element);
}

std::vector<Declaration> ParseDeclarations(std::string_view text) {
  std::vector<Declaration> out;
  std::string clean = StripComments(text);
  size_t start = 0;
  for (size_t i = 0; i <= clean.size(); ++i) {
    if (i < clean.size() && clean[i] != ';') continue;
    std::string_view item = Trim(std::string_view(clean).substr(start, i - start));
    start = i + 1;
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    Declaration d;
    d.name = AsciiLower(Trim(item.substr(0, colon)));
    std::string_view value = Trim(item.substr(colon + 1));
    if (const size_t bang = value.find('!'); bang != std::string_view::npos) {
      d.important = AsciiLower(Trim(value.substr(bang + 1))) == "important";
      value = Trim(value.substr(0, bang));
    }
    d.value = value;
    if (!d.name.empty() && !d.value.empty()) out.push_back(std::move(d));
  }
  return out;
}

void ParseSheet(std::string_view text, size_t* order, std::vector<Rule>* rules, std::vector<std::string>* skipped) {
  const std::string clean = StripComments(text);
  size_t i = 0;
  while (i < clean.size()) {
    const size_t open = clean.find('{', i);
    if (open == std::string::npos) return;
    std::string_view prelude = Trim(std::string_view(clean).substr(i, open - i));
    // The block ends at its matching brace (at-rules nest).
    size_t close = open + 1;
    for (int depth = 1; close < clean.size() && depth > 0; ++close) {
      if (clean[close] == '{') ++depth;
      if (clean[close] == '}') --depth;
    }
    std::string_view body =
        std::string_view(clean).substr(open + 1, close - open - 2 < clean.size() ? close - open - 2 : 0);
    i = close;
    if (!prelude.empty() && prelude[0] == '@') {
      skipped->push_back(std::string(prelude.substr(0, prelude.find(' '))));
      continue;
    }
    std::vector<Selector> selectors;
    if (!ParseSelectors(prelude, &selectors)) {
      skipped->push_back("selector " + std::string(prelude));
      continue;
    }
    auto declarations = ParseDeclarations(body);
    for (auto& s : selectors) rules->push_back({std::move(s), declarations, (*order)++});
  }
}

void ComputeStyles(Document& document, const std::vector<Rule>& rules, std::vector<std::string>* skipped) {
  std::set<std::string> reported;
  struct Step {
    Node* node;
    const ComputedStyle* parent;
  };
  ComputedStyle initial;
  std::vector<Step> work{{&document.root, &initial}};
  while (!work.empty()) {
    Step step = work.back();
    work.pop_back();
    Node& n = *step.node;
    if (n.IsElement()) {
      ComputedStyle s;
      Inherit(*step.parent, s);
      Defaults(n, s);
      std::vector<Matched> matched;
      for (const auto& rule : rules)
        if (Matches(rule.selector, n))
          for (const auto& d : rule.declarations) matched.push_back({rule.selector.specificity, rule.order, &d});
      std::vector<Declaration> inline_;
      if (const auto* style = n.Attribute("style")) inline_ = ParseDeclarations(*style);
      for (const auto& d : inline_) matched.push_back({1000000, 0, &d});
      std::stable_sort(matched.begin(), matched.end(), [](const Matched& a, const Matched& b) {
        if (a.d->important != b.d->important) return !a.d->important;
        return a.specificity != b.specificity ? a.specificity < b.specificity : a.order < b.order;
      });
      Context cx{step.parent, skipped, &reported};
      const Display before = s.display;
      for (const auto& m : matched) Apply(s, *m.d, cx);
      // Elements that never render stay hidden whatever a sheet says.
      if (before == Display::None && (n.Is("script") || n.Is("style") || n.Is("head") || n.Is("link")))
        s.display = Display::None;
      n.style = s;
    } else if (n.kind == Node::Kind::Text) {
      n.style = *step.parent;
    }
    const ComputedStyle* mine = n.IsElement() ? &n.style : step.parent;
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) work.push_back({it->get(), mine});
  }
}

Node* Document::QuerySelector(const Node& scope, std::string_view selectors, bool* valid) const {
  auto all = QuerySelectorAll(scope, selectors, valid);
  return all.empty() ? nullptr : all.front();
}

std::vector<Node*> Document::QuerySelectorAll(const Node& scope, std::string_view selectors, bool* valid) const {
  std::vector<Selector> list;
  const bool ok = ParseSelectors(selectors, &list);
  if (valid) *valid = ok;
  std::vector<Node*> out;
  if (!ok) return out;
  std::vector<Node*> work;
  for (auto it = scope.children.rbegin(); it != scope.children.rend(); ++it) work.push_back(it->get());
  while (!work.empty()) {
    Node* n = work.back();
    work.pop_back();
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(it->get());
    if (!n->IsElement()) continue;
    for (const auto& s : list) {
      if (Matches(s, *n)) {
        out.push_back(n);
        break;
      }
    }
  }
  return out;
}

}  // namespace qx::wke
