// resgen --names: the resource-name tables `R` and the widget-name table `WidgetNameIdTable` as
// R.h and R.cpp. Widget names come from every `name` of the LAYOUT documents, then the
// LAYOUTGLOBAL ones (index order, document order); ids from 65536 by first appearance, an
// explicit `id` kept. Each name is a member of `R.name`, so it must be a C++ identifier.
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "index.h"

namespace fs = std::filesystem;

namespace resgen {

namespace {

constexpr int kNameStartId = 65535;
constexpr int kFirstId = 65536;
constexpr size_t kMaxName = 63;  // the named-id record holds 64 wide characters with the terminator
const char kNameStart[] = "_name_start";

// Elements whose `name` names a class, skin, colour or string, never a widget.
const std::set<std::string> kNotWidgets = {"style", "themeStyle", "skin", "color", "string", "objattr"};

const std::set<std::string> kKeywords = {
    "alignas",      "alignof",   "and",       "asm",       "auto",       "bool",         "break",
    "case",         "catch",     "char",      "class",     "const",      "constexpr",    "continue",
    "default",      "delete",    "do",        "double",    "else",       "enum",         "explicit",
    "export",       "extern",    "false",     "float",     "for",        "friend",       "goto",
    "if",           "inline",    "int",       "long",      "mutable",    "namespace",    "new",
    "noexcept",     "not",       "nullptr",   "operator",  "or",         "private",      "protected",
    "public",       "register",  "return",    "short",     "signed",     "sizeof",       "static",
    "struct",       "switch",    "template",  "this",      "throw",      "true",         "try",
    "typedef",      "typeid",    "typename",  "union",     "unsigned",   "using",        "virtual",
    "void",         "volatile",  "while",     "xor",       "concept",    "requires",     "co_await",
    "co_yield",     "co_return", "char8_t",   "char16_t",  "char32_t",   "wchar_t",      "static_assert",
    "thread_local", "decltype",  "consteval", "constinit", "const_cast", "dynamic_cast", "reinterpret_cast",
    "static_cast"};

bool IsIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_') return false;
  return !kKeywords.count(s);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A resource name as a member: other characters become "_", a leading digit gets one before it.
std::string Member(const std::string& name) {
  std::string m;
  for (unsigned char c : name) m += (std::isalnum(c) || c == '_') && c < 0x80 ? static_cast<char>(c) : '_';
  if (m.empty() || std::isdigit(static_cast<unsigned char>(m[0])) || kKeywords.count(m)) m = "_" + m;
  return m;
}

// UTF-8 text as a wide literal: printable ASCII as is, everything else as a universal name.
std::string WideLiteral(const std::string& utf8) {
  std::ostringstream o;
  o << "L\"";
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += 1 + extra;
    if (cp == '"' || cp == '\\')
      o << '\\' << static_cast<char>(cp);
    else if (cp >= 0x20 && cp < 0x7F)
      o << static_cast<char>(cp);
    else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\U%08X", cp);
      o << buf;
    }
  }
  return o.str() + "\"";
}

struct Widget {
  std::string name;
  std::optional<int> explicitId;
  int id = 0;
};

class NameCollector {
 public:
  bool Add(const Entry& e, std::string* why) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_file(e.file.c_str());
    if (!parsed) return *why = e.type + ":" + e.name + ": " + parsed.description(), false;
    where_ = e.type + ":" + e.name;
    return Walk(doc, why);
  }
  // Ids by first appearance for the names without an explicit one; no id on two names.
  bool Number(std::string* why) {
    int next = kFirstId;
    std::map<int, std::string> byId{{kNameStartId, kNameStart}};
    for (Widget& w : widgets_) {
      w.id = w.explicitId ? *w.explicitId : next++;
      auto [at, added] = byId.emplace(w.id, w.name);
      if (!added)
        return *why = "id " + std::to_string(w.id) + " on \"" + at->second + "\" and \"" + w.name + "\"", false;
    }
    return true;
  }
  // "_name_start" first, then by name in ordinal order.
  std::vector<Widget> Sorted() const {
    std::vector<Widget> table = widgets_;
    std::sort(table.begin(), table.end(), [](const Widget& a, const Widget& b) { return a.name < b.name; });
    table.insert(table.begin(), Widget{kNameStart, std::nullopt, kNameStartId});
    return table;
  }

 private:
  bool Walk(pugi::xml_node node, std::string* why) {
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element || kNotWidgets.count(child.name())) continue;
      if (pugi::xml_attribute name = child.attribute("name"); name && !Take(child, name.value(), why)) return false;
      if (!Walk(child, why)) return false;
    }
    return true;
  }
  bool Take(pugi::xml_node node, const std::string& name, std::string* why) {
    const std::string in = " (in " + where_ + ")";
    if (!IsIdentifier(name) || name == kNameStart)
      return *why = "widget name \"" + name + "\" is no identifier" + in, false;
    if (name.size() > kMaxName)
      return *why = "widget name \"" + name + "\" is longer than " + std::to_string(kMaxName) + " characters" + in,
             false;
    std::optional<int> id;
    if (pugi::xml_attribute a = node.attribute("id")) {
      std::string text = a.value();
      size_t used = 0;
      try {
        long v = std::stol(text, &used, 10);
        if (used != text.size() || v < INT32_MIN || v > INT32_MAX) used = 0;
        id = static_cast<int>(v);
      } catch (const std::exception&) {
        used = 0;
      }
      if (!used) return *why = "widget \"" + name + "\" has the id \"" + text + "\", no number" + in, false;
    }
    auto [at, added] = index_.emplace(name, widgets_.size());
    if (added) widgets_.push_back(Widget{name, id, 0});
    Widget& w = widgets_[at->second];
    if (id && w.explicitId && *w.explicitId != *id)
      return *why = "widget \"" + name + "\" has the ids " + std::to_string(*w.explicitId) + " and " +
                    std::to_string(*id) + in,
             false;
    if (id) w.explicitId = id;
    return true;
  }

  std::string where_;
  std::vector<Widget> widgets_;  // by first appearance
  std::map<std::string, size_t> index_;
};

struct Table {
  std::string member;
  std::vector<std::pair<std::string, std::string>> entries;  // member, "TYPE:NAME"
};

bool MakeTables(const std::vector<Entry>& entries, std::vector<Table>* tables, std::string* why) {
  std::map<std::string, size_t> byType;
  std::set<std::string> members{"name"};
  for (const Entry& e : entries) {
    auto [at, added] = byType.emplace(e.type, tables->size());
    if (added) {
      std::string member = Lower(e.type);
      if (!IsIdentifier(member)) return *why = "resource type \"" + e.type + "\" is no identifier", false;
      if (!members.insert(member).second) return *why = "resource type \"" + e.type + "\" names a table twice", false;
      tables->push_back(Table{member, {}});
    }
    Table& t = (*tables)[at->second];
    std::string member = Member(e.name);
    for (const auto& [m, _] : t.entries)
      if (m == member) return *why = e.type + ":" + e.name + " gives the member " + member + " twice", false;
    t.entries.emplace_back(member, e.type + ":" + e.name);
  }
  return true;
}

std::string Header(const fs::path& index, const std::vector<Table>& tables, const std::vector<Widget>& widgets) {
  std::ostringstream h;
  h << "// Generated by resgen from " << index.filename().string() << "; not to be edited.\n"
    << "#pragma once\n#include \"SApp.h\"\n\n"
    << "// \"TYPE:NAME\" of every resource, one table per type in index order; `name` points at the\n"
    << "// widget-name table's records.\nstruct RTables {\n";
  for (const Table& t : tables) {
    h << "  struct {\n";
    for (const auto& [member, _] : t.entries) h << "    const wchar_t* " << member << ";\n";
    h << "  } " << t.member << ";\n";
  }
  h << "  struct {\n";
  for (const Widget& w : widgets) h << "    const wchar_t* " << w.name << ";\n";
  h << "  } name;\n};\n\nextern const RTables R;\n\n"
    << "constexpr int kWidgetNameIdCount = " << widgets.size() << ";\n"
    << "// Sorted by name in ordinal order, \"_name_start\" first.\n"
    << "extern const SOUI::SNamedID WidgetNameIdTable[kWidgetNameIdCount];\n";
  return h.str();
}

std::string Source(const fs::path& index, const std::vector<Table>& tables, const std::vector<Widget>& widgets) {
  std::ostringstream s;
  s << "// Generated by resgen from " << index.filename().string() << "; not to be edited.\n"
    << "// Constant data: made before any constructor of the program runs.\n#include \"R.h\"\n\n"
    << "const SOUI::SNamedID WidgetNameIdTable[kWidgetNameIdCount] = {\n";
  for (const Widget& w : widgets) s << "    {L\"" << w.name << "\", " << w.id << "},\n";
  s << "};\n\nconst RTables R = {\n";
  for (const Table& t : tables) {
    s << "    {\n";
    for (const auto& [_, text] : t.entries) s << "        " << WideLiteral(text) << ",\n";
    s << "    },\n";
  }
  s << "    {\n";
  for (size_t i = 0; i < widgets.size(); ++i) s << "        WidgetNameIdTable[" << i << "].strName,\n";
  s << "    },\n};\n";
  return s.str();
}

int Fail(const std::string& why) {
  std::cerr << "resgen: " << why << "\n";
  return 1;
}

bool IsType(const Entry& e, const char* type) { return Lower(e.type) == Lower(type); }

}  // namespace

int WriteNames(const fs::path& index, const std::vector<Entry>& entries, const std::string& header,
               const std::string& source, const std::string& dep) {
  std::string why;
  NameCollector names;
  std::vector<fs::path> read;
  for (const char* type : {"LAYOUT", "LAYOUTGLOBAL"})
    for (const Entry& e : entries) {
      if (!IsType(e, type)) continue;
      if (!names.Add(e, &why)) return Fail(why);
      read.push_back(e.file);
    }
  if (!names.Number(&why)) return Fail(why);
  std::vector<Table> tables;
  if (!MakeTables(entries, &tables, &why)) return Fail(why);
  std::vector<Widget> widgets = names.Sorted();
  if (!WriteFile(header, Header(index, tables, widgets))) return Fail("cannot write " + header);
  if (!WriteFile(source, Source(index, tables, widgets))) return Fail("cannot write " + source);
  if (!dep.empty() && !WriteFile(dep, DepRule(header, read))) return Fail("cannot write " + dep);
  return 0;
}

}  // namespace resgen
