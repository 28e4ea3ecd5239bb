// .reg text in and out of registry.db, as regedit writes it.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "qx/machine.h"
#include "qx/registry.h"
#include "qx/utf16.h"
#include "qx/utf8.h"

namespace qx::registry {
namespace {

using Path = std::vector<std::wstring>;

const char kHeader5[] = "Windows Registry Editor Version 5.00";
const char kHeader4[] = "REGEDIT4";

struct MachineFacts {
  std::wstring sid;
  unsigned acp = 936;
};

bool ReadText(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return !in.bad();
}

bool LoadFacts(const std::string& dir, MachineFacts* facts, std::string* error) {
  std::string text;
  auto desc = ReadText(dir + "/machine.json", &text) ? nlohmann::ordered_json::parse(text, nullptr, false)
                                                     : nlohmann::ordered_json();
  if (!desc.is_object()) {
    *error = dir + " holds no readable machine.json";
    return false;
  }
  const machine::Description typed = machine::Parse(desc);
  facts->sid = utf8::Decode(typed.user.sid);
  facts->acp = typed.codepages.acp;
  return true;
}

std::string StoreMessage(const StoreError& e) {
  return e.code == ERROR_BADDB ? "registry.db is not a registry store" : "registry.db is busy or failing";
}

std::wstring FromPage(unsigned page, const std::string& bytes) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

struct Op {
  enum Kind { Key, DeleteKey, Set, DeleteValue } kind;
  Path path;  // Key, DeleteKey
  std::wstring name;
  uint32_t type = 0;
  std::string data;
};

// One failure of the parser, with its line.
struct ParseError {
  size_t line;
  std::string reason;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view TrimBlanks(std::wstring_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == L'\r')) s.remove_suffix(1);
  return s;
}

// A quoted text at the start of s (escapes \\ and \"); s moves past it.
std::wstring Quoted(std::wstring_view& s, size_t line) {
  if (s.empty() || s.front() != L'"') throw ParseError{line, "a quoted text was expected"};
  std::wstring out;
  size_t i = 1;
  for (; i < s.size() && s[i] != L'"'; ++i) {
    if (s[i] == L'\\') {
      if (i + 1 >= s.size() || (s[i + 1] != L'\\' && s[i + 1] != L'"'))
        throw ParseError{line, "bad escape in a quoted text"};
      ++i;
    }
    out.push_back(s[i]);
  }
  if (i >= s.size()) throw ParseError{line, "unterminated quoted text"};
  s.remove_prefix(i + 1);
  return out;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool ParseHexNumber(std::wstring_view s, size_t maxDigits, uint32_t* value) {
  if (s.empty() || s.size() > maxDigits) return false;
  uint32_t v = 0;
  for (wchar_t c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

std::string HexBytes(std::wstring_view s, size_t line) {
  std::string out;
  s = TrimBlanks(s);
  if (s.empty()) return out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(L',', start);
    if (comma == std::wstring_view::npos) comma = s.size();
    uint32_t b;
    if (!ParseHexNumber(TrimBlanks(s.substr(start, comma - start)), 2, &b)) throw ParseError{line, "bad hex byte"};
    out.push_back(static_cast<char>(b));
    start = comma + 1;
  }
  return out;
}

class Parser {
 public:
  Parser(const MachineFacts& facts, bool ansi) : facts_(facts), ansi_(ansi) {}

  void Line(std::wstring_view text, size_t line) {
    text = TrimBlanks(text);
    if (text.empty() || text.front() == L';') return;
    if (text.front() == L'[') return KeyLine(text, line);
    if (!inKey_) throw ParseError{line, "a value outside a key"};
    ValueLine(text, line);
  }

  std::vector<Op> ops;

 private:
  void KeyLine(std::wstring_view text, size_t line) {
    if (text.back() != L']') throw ParseError{line, "a key line must end with ]"};
    text = text.substr(1, text.size() - 2);
    bool remove = !text.empty() && text.front() == L'-';
    if (remove) text.remove_prefix(1);
    Path names = SplitPath(text);
    if (names.empty()) throw ParseError{line, "empty key path"};
    auto root = RootPath(names[0], facts_.sid);
    if (!root) throw ParseError{line, "unknown root key " + utf8::Encode(names[0])};
    for (size_t i = 1; i < names.size(); ++i) {
      if (names[i].size() > kMaxKeyName) throw ParseError{line, "a key name is longer than 255 characters"};
      root->push_back(names[i]);
    }
    if (remove && names.size() == 1) throw ParseError{line, "a root key cannot be deleted"};
    ops.push_back({remove ? Op::DeleteKey : Op::Key, *root, {}, 0, {}});
    inKey_ = !remove;
  }

  void ValueLine(std::wstring_view text, size_t line) {
    std::wstring name;
    if (text.front() == L'@') {
      text.remove_prefix(1);
    } else {
      name = Quoted(text, line);
    }
    text = TrimBlanks(text);
    if (text.empty() || text.front() != L'=') throw ParseError{line, "= expected after the value name"};
    text = TrimBlanks(text.substr(1));
    Op op{Op::Set, {}, name, REG_SZ, {}};
    if (text == L"-") {
      op.kind = Op::DeleteValue;
    } else if (!text.empty() && text.front() == L'"') {
      std::wstring value = Quoted(text, line);
      if (!TrimBlanks(text).empty()) throw ParseError{line, "text after the quoted value"};
      op.data = utf16::Encode(value + L'\0');
    } else if (text.substr(0, 6) == L"dword:") {
      uint32_t v;
      if (!ParseHexNumber(text.substr(6), 8, &v)) throw ParseError{line, "bad dword value"};
      op.type = REG_DWORD;
      op.data.assign(4, '\0');
      for (int i = 0; i < 4; ++i) op.data[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    } else if (text.substr(0, 4) == L"hex:") {
      op.type = REG_BINARY;
      op.data = HexBytes(text.substr(4), line);
    } else if (text.substr(0, 4) == L"hex(") {
      size_t close = text.find(L"):");
      if (close == std::wstring_view::npos || !ParseHexNumber(text.substr(4, close - 4), 8, &op.type))
        throw ParseError{line, "bad hex(N) type"};
      op.data = HexBytes(text.substr(close + 2), line);
      // REGEDIT4 keeps strings in the ANSI page; the store keeps UTF-16LE.
      if (ansi_ && (op.type == REG_SZ || op.type == REG_EXPAND_SZ || op.type == REG_MULTI_SZ))
        op.data = utf16::Encode(FromPage(facts_.acp, op.data));
    } else {
      throw ParseError{line, "unknown value data"};
    }
    ops.push_back(std::move(op));
  }

  const MachineFacts& facts_;
  bool ansi_;
  bool inKey_ = false;
};

std::string Escape(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\\' || c == L'"') out.push_back(L'\\');
    out.push_back(c);
  }
  return utf8::Encode(out);
}

// A REG_SZ that reads back the same from a quoted text: one terminator, nothing after it, and no
// line break inside.
bool PlainText(const std::string& data, std::wstring* text) {
  if (data.size() < 2 || data.size() % 2) return false;
  std::wstring t = utf16::Decode(data);
  if (t.back() != L'\0') return false;
  t.pop_back();
  if (t.find_first_of(std::wstring(L"\0\r\n", 3)) != std::wstring::npos) return false;
  *text = t;
  return true;
}

std::string ValueLine(const Value& v) {
  std::string line = v.name.empty() ? "@=" : "\"" + Escape(v.name) + "\"=";
  std::wstring text;
  char buf[32];
  if (v.type == REG_SZ && PlainText(v.data, &text)) return line + "\"" + Escape(text) + "\"";
  if (v.type == REG_DWORD && v.data.size() == 4) {
    uint32_t d = 0;
    for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v.data[i]);
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    return line + buf;
  }
  std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
  line += buf;
  for (size_t i = 0; i < v.data.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", static_cast<unsigned char>(v.data[i]));
    line += buf;
  }
  return line;
}

void ExportTree(Store& s, KeyId id, const std::wstring& path, std::string* out) {
  *out += "[" + utf8::Encode(path) + "]\r\n";
  for (const auto& v : s.Values(id)) *out += ValueLine(v) + "\r\n";
  *out += "\r\n";
  for (const auto& [child, name] : s.Children(id)) ExportTree(s, child, path + L"\\" + name, out);
}

}  // namespace

bool ImportRegFile(const std::string& dir, const std::string& file, std::string* error) {
  MachineFacts facts;
  if (!LoadFacts(dir, &facts, error)) return false;
  std::string bytes;
  if (!ReadText(file, &bytes)) {
    *error = "cannot read " + file;
    return false;
  }
  std::wstring text;
  bool ansi = false;
  if (bytes.rfind("\xFF\xFE", 0) == 0) {
    text = utf16::Decode(std::string_view(bytes).substr(2));
  } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    text = utf8::Decode(std::string_view(bytes).substr(3));
  } else if (bytes.rfind(kHeader4, 0) == 0) {
    ansi = true;
    text = FromPage(facts.acp, bytes);
  } else {
    text = utf8::Decode(bytes);
  }
  Parser parser(facts, ansi);
  try {
    std::vector<std::wstring> lines;
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find(L'\n', start);
      if (end == std::wstring::npos) end = text.size();
      lines.emplace_back(TrimBlanks(std::wstring_view(text).substr(start, end - start)));
      start = end + 1;
    }
    std::wstring header = lines.empty() ? L"" : lines[0];
    if (header != utf8::Decode(kHeader5) && header != utf8::Decode(kHeader4))
      throw ParseError{1, "not a registry file (no \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\" header)"};
    for (size_t i = 1; i < lines.size(); ++i) {
      size_t first = i;
      std::wstring logical = lines[i];
      // A final "\" carries the line on (long hex data).
      while (!logical.empty() && logical.back() == L'\\' && i + 1 < lines.size()) {
        logical.pop_back();
        logical += TrimBlanks(lines[++i]);
      }
      parser.Line(logical, first + 1);
    }
  } catch (const ParseError& e) {
    *error = file + ":" + std::to_string(e.line) + ": " + e.reason;
    return false;
  }
  try {
    Store store(dir + "/registry.db");
    store.Write([&] {
      KeyId current = 0;
      for (const auto& op : parser.ops) {
        switch (op.kind) {
          case Op::Key:
            current = store.CreatePath(store.Hive(op.path[0]), Path(op.path.begin() + 1, op.path.end()));
            break;
          case Op::DeleteKey:
            if (auto id = store.Find(store.Hive(op.path[0]), Path(op.path.begin() + 1, op.path.end())))
              store.DeleteBelow(*id, true);
            break;
          case Op::Set:
            store.SetValue(current, op.name, op.type, op.data);
            break;
          case Op::DeleteValue:
            store.DeleteValue(current, op.name);
            break;
        }
      }
    });
  } catch (const StoreError& e) {
    *error = dir + "/" + StoreMessage(e);
    return false;
  }
  return true;
}

bool ExportRegKey(const std::string& dir, const std::wstring& key, std::string* out, std::string* error) {
  MachineFacts facts;
  if (!LoadFacts(dir, &facts, error)) return false;
  Path names = SplitPath(key);
  std::wstring path;
  auto root = names.empty() ? std::nullopt : RootPath(names[0], facts.sid, &path);
  if (!root) {
    *error = "unknown root key in " + utf8::Encode(key);
    return false;
  }
  try {
    Store store(dir + "/registry.db");
    return store.Read([&] {
      auto id = store.Find(store.Hive((*root)[0]), Path(root->begin() + 1, root->end()));
      for (size_t i = 1; id && i < names.size(); ++i) {
        id = store.Child(*id, names[i]);
        if (id) path += L"\\" + store.Name(*id);
      }
      if (!id) {
        *error = "no such key: " + utf8::Encode(key);
        return false;
      }
      *out = std::string(kHeader5) + "\r\n\r\n";
      ExportTree(store, *id, path, out);
      return true;
    });
  } catch (const StoreError& e) {
    *error = dir + "/" + StoreMessage(e);
    return false;
  }
}

}  // namespace qx::registry
