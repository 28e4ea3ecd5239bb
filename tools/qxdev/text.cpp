// qxdev text: the text library's conversions and formatting.
#include <algorithm>
#include <cctype>
#include <cwchar>
#include <cwctype>
#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "ByteSizeTime.h"
#include "TextUtility.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "qx/machine.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "text";

// A code page is a UINT; which pages exist is the library's answer.
bool ParseCodePage(const std::string& text, unsigned* page) {
  auto value = qxdev::Number("the code page", text, 0xFFFFFFFFu);
  if (value) *page = static_cast<unsigned>(*value);
  return value.has_value();
}

std::wstring Hex(const std::string& bytes) {
  std::wstring out;
  const wchar_t digits[] = L"0123456789ABCDEF";
  for (unsigned char b : bytes) {
    if (!out.empty()) out += L' ';
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

int Report(bool ok, const std::wstring& err, const std::wstring& out) {
  if (!ok) {
    qxdev::Err(err);
    return 1;
  }
  qxdev::Out(out);
  return 0;
}

// encode CP TEXT: the text's bytes in the page (65001, or the OEM page set to CP).
int Encode(const std::vector<std::string>& args) {
  unsigned page;
  if (args.size() != 2) return qxdev::Usage(kFamily);
  if (!ParseCodePage(args[0], &page)) return qxdev::kRefused;
  std::wstring text = qxdev::Wide(args[1]);
  std::string bytes;
  std::wstring err;
  bool ok;
  if (page == CP_UTF8) {
    ok = Unicode2Utf8(text, bytes, &err);
  } else {
    qx::machine::SetProcessCodePages(0, page);
    ok = WideByte2Acsi(text, bytes, &err);
  }
  return Report(ok, err, Hex(bytes));
}

// decode CP HEX: the text of the bytes in the page (65001, or the ANSI page set to CP).
int Decode(const std::vector<std::string>& args) {
  unsigned page;
  std::string bytes;
  if (args.size() != 2 || !qxdev::ParseHex(args[1], &bytes)) return qxdev::Usage(kFamily);
  if (!ParseCodePage(args[0], &page)) return qxdev::kRefused;
  std::wstring text;
  std::wstring err;
  bool ok;
  if (page == CP_UTF8) {
    ok = Utf82Unicode(bytes, text, &err);
  } else {
    qx::machine::SetProcessCodePages(page, 0);
    ok = Acsi2WideByte(bytes, text, &err);
  }
  return Report(ok, err, text);
}

// One argument of "format": s: wide, S: narrow (ANSI), c: a character, i: int32, u: uint32,
// I64: int64, f: double.
using FormatArg = std::variant<std::wstring, std::string, wchar_t, int32_t, uint32_t, int64_t, double>;

// A whole decimal number of type T, kept as the argument.
template <class T>
bool ParseNumber(const std::string& text, FormatArg& out) {
  T value;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return false;
  out = value;
  return true;
}

bool ParseFormatArg(const std::string& arg, FormatArg& out) {
  size_t colon = arg.find(':');
  if (colon == std::string::npos) return false;
  std::string kind = arg.substr(0, colon);
  std::string value = arg.substr(colon + 1);
  if (kind == "s") {
    out = qxdev::Wide(value);
  } else if (kind == "S") {
    out = WideToAnsiString(qxdev::Wide(value));
  } else if (kind == "c") {
    std::wstring w = qxdev::Wide(value);
    out = w.empty() ? L'\0' : w[0];
  } else if (kind == "i") {
    return ParseNumber<int32_t>(value, out);
  } else if (kind == "u") {
    return ParseNumber<uint32_t>(value, out);
  } else if (kind == "I64") {
    return ParseNumber<int64_t>(value, out);
  } else if (kind == "f") {
    return ParseNumber<double>(value, out);
  } else {
    return false;
  }
  return true;
}

// What one conversion reads from a C argument list: its text as written, a description and the
// argument kinds (FormatArg's alternatives) that give exactly that.
struct Need {
  std::wstring conversion;
  const wchar_t* reads;
  std::vector<size_t> kinds;
  bool star = false;  // a width or precision given as an argument
};

// The widest field the tool formats: the runtime would build a text as wide as asked, and an
// INT_MAX wide one takes the machine's memory.
const long long kMostWidth = 100000;

const Need kInt32{L"", L"a 32-bit number (i: or u:)", {3, 4}};
const Need kInt64{L"", L"a 64-bit number (I64:)", {5}};
const Need kDouble{L"", L"a floating-point number (f:)", {6}};
const Need kChar{L"", L"a character (c:)", {2}};
const Need kWideText{L"", L"a wide string (s:)", {0}};
const Need kNarrowText{L"", L"a narrow string (S:)", {1}};

// The size prefixes of the runtime's conversions, longest first.
const wchar_t* const kSizes[] = {L"I64", L"I32", L"hh", L"ll", L"h", L"l", L"w", L"z", L"j", L"t", L"I", L"L"};

// What the conversion with this size prefix reads; nullptr when the runtime refuses it.
const Need* Reads(const std::wstring& size, wchar_t conversion) {
  bool is64 = size == L"ll" || size == L"z" || size == L"j" || size == L"t" || size == L"I" || size == L"I64";
  bool is32 = size.empty() || size == L"h" || size == L"hh" || size == L"l" || size == L"I32";
  bool textSize = size.empty() || size == L"h" || size == L"l" || size == L"w";
  // In a wide format: h narrow, l and w wide, else lower case wide and upper case narrow.
  bool wide = size.empty() ? (conversion == L'c' || conversion == L's') : size != L"h";
  switch (conversion) {
    case L'd':
    case L'i':
    case L'o':
    case L'u':
    case L'x':
    case L'X':
      return is64 ? &kInt64 : is32 ? &kInt32 : nullptr;
    case L'c':
    case L'C':
      return textSize ? &kChar : nullptr;
    case L's':
    case L'S':
      return !textSize ? nullptr : wide ? &kWideText : &kNarrowText;
    case L'p':
      return size.empty() ? &kInt64 : nullptr;
    case L'e':
    case L'E':
    case L'f':
    case L'F':
    case L'g':
    case L'G':
    case L'a':
    case L'A':
      return size.empty() || size == L"l" || size == L"L" ? &kDouble : nullptr;
    default:  // %n among them: the runtime refuses it and reads nothing more
      return nullptr;
  }
}

// The arguments the format reads, in order, up to the first conversion the runtime refuses (it
// stops there, so what follows reads nothing); *refused tells whether there was one. *tooWide
// names a conversion whose written width or precision is over kMostWidth.
std::vector<Need> Needs(const std::wstring& format, bool* refused, std::wstring* tooWide) {
  std::vector<Need> needs;
  *refused = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != L'%') continue;
    size_t start = i++;
    if (i < format.size() && format[i] == L'%') continue;
    size_t stars = 0;  // "*" widths and precisions read an int first
    long long digits = 0;
    bool over = false;
    for (; i < format.size() && wcschr(L"-+ #0123456789.*", format[i]); ++i) {
      stars += format[i] == L'*';
      digits = iswdigit(format[i]) ? std::min(digits * 10 + (format[i] - L'0'), kMostWidth + 1) : 0;
      over = over || digits > kMostWidth;
    }
    std::wstring size;
    for (const wchar_t* s : kSizes)
      if (format.compare(i, wcslen(s), s) == 0) {
        size = s;
        break;
      }
    i += size.size();
    const Need* reads = i < format.size() ? Reads(size, format[i]) : nullptr;
    if (!reads) {
      *refused = true;
      return needs;
    }
    std::wstring conversion = format.substr(start, i + 1 - start);
    if (over && tooWide->empty()) *tooWide = conversion;
    for (size_t star = 0; star < stars; ++star)
      needs.push_back({L"the * of " + conversion, kInt32.reads, kInt32.kinds, true});
    needs.push_back({conversion, reads->reads, reads->kinds});
  }
  return needs;
}

// Refuses (2, the position named) an argument that is not what its conversion reads, a missing
// one and, unless the runtime refuses the format anyway, one that no conversion reads.
bool CheckArgs(const std::vector<Need>& needs, bool refused, const std::vector<FormatArg>& values,
               const std::vector<std::string>& texts) {
  for (size_t i = 0; i < needs.size(); ++i) {
    std::wstring position = L"argument " + std::to_wstring(i + 1) + L": ";
    if (i >= values.size()) {
      qxdev::Refuse(position + L"missing; " + needs[i].conversion + L" needs " + needs[i].reads);
      return false;
    }
    const auto& kinds = needs[i].kinds;
    if (std::find(kinds.begin(), kinds.end(), values[i].index()) == kinds.end()) {
      qxdev::Refuse(position + needs[i].conversion + L" needs " + needs[i].reads + L", got " + qxdev::Shown(texts[i]));
      return false;
    }
    long long width = std::visit(
        [](const auto& v) -> long long {
          if constexpr (std::is_integral_v<std::decay_t<decltype(v)>>)
            return v;
          else
            return 0;
        },
        values[i]);
    if (needs[i].star && (width > kMostWidth || width < -kMostWidth)) {
      qxdev::Refuse(position + needs[i].conversion + L" is wider than " + std::to_wstring(kMostWidth));
      return false;
    }
  }
  if (refused || values.size() <= needs.size()) return true;
  qxdev::Refuse(L"argument " + std::to_wstring(needs.size() + 1) + L": " + qxdev::Shown(texts[needs.size()]) +
                L" is not read by the format");
  return false;
}

// What a C variadic call carries for each argument.
template <class T>
auto Plain(const T& v) {
  if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::string>)
    return v.c_str();
  else
    return v;
}

// Only after CheckArgs: every argument passed is one that the format reads as what it is.
std::wstring FormatWith(const std::wstring& format, const std::vector<FormatArg>& args) {
  const wchar_t* f = format.c_str();
  switch (args.size()) {
    case 0:
      return StrFormatW(f);
    case 1:
      return std::visit([&](const auto& a) { return StrFormatW(f, Plain(a)); }, args[0]);
    case 2:
      return std::visit([&](const auto& a, const auto& b) { return StrFormatW(f, Plain(a), Plain(b)); }, args[0],
                        args[1]);
    default:
      return std::visit(
          [&](const auto& a, const auto& b, const auto& c) { return StrFormatW(f, Plain(a), Plain(b), Plain(c)); },
          args[0], args[1], args[2]);
  }
}

int Format(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 4) return qxdev::Usage(kFamily);
  std::vector<FormatArg> values;
  std::vector<std::string> texts(args.begin() + 1, args.end());
  for (size_t i = 0; i < texts.size(); ++i) {
    FormatArg value;
    if (!ParseFormatArg(texts[i], value))
      return qxdev::Refuse(L"argument " + std::to_wstring(i + 1) + L": " + qxdev::Shown(texts[i]) +
                           L" is none of s:TEXT S:TEXT c:CHAR i:INT32 u:UINT32 I64:INT64 f:DOUBLE");
    values.push_back(std::move(value));
  }
  std::wstring format = qxdev::Wide(args[0]);
  bool refused = false;
  std::wstring tooWide;
  std::vector<Need> needs = Needs(format, &refused, &tooWide);
  if (!tooWide.empty())
    return qxdev::Refuse(L"the width or precision of " + tooWide + L" is over " + std::to_wstring(kMostWidth));
  if (!CheckArgs(needs, refused, values, texts)) return qxdev::kRefused;
  // A format the runtime refuses reads no further than the conversions checked.
  if (values.size() > needs.size()) values.resize(needs.size());
  std::wstring text = FormatWith(format, values);
  if (text.empty() && !args[0].empty()) {
    qxdev::Err(L"StrFormatW gave the empty text");
    return 1;
  }
  qxdev::Out(text);
  return 0;
}

// bytesize N: the byte count as the pages show it ("4.66GB").
int ByteSizeText(const std::vector<std::string>& args) {
  if (args.size() != 1) return qxdev::Usage(kFamily);
  auto bytes = qxdev::Number("the byte count", args[0], UINT64_MAX);
  if (!bytes) return qxdev::kRefused;
  qxdev::Out(ByteSize::AutoScale(ByteSize::FromBytes(*bytes)).ToString(2));
  return 0;
}

// stamp: the log file name's local time stamp, then the date-time text.
int Stamp(const std::vector<std::string>& args) {
  if (!args.empty()) return qxdev::Usage(kFamily);
  qxdev::Out(GetLocalTimeString(L"%.4d%.2d%.2d#%.2d-%.2d-%.2d.%.3d"));
  qxdev::Out(GetDateTime());
  return 0;
}

int Text(const std::string& command, const std::vector<std::string>& args) {
  if (command == "encode") return Encode(args);
  if (command == "decode") return Decode(args);
  if (command == "format") return Format(args);
  if (command == "bytesize") return ByteSizeText(args);
  if (command == "stamp") return Stamp(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Text,
             "encode CP TEXT | decode CP HEX | format FORMAT [ARG...], up to three ARGs of "
             "s:TEXT S:TEXT c:CHAR i:INT32 u:UINT32 I64:INT64 f:DOUBLE | bytesize N | stamp");
