// qxdev text: the text library's conversions and formatting.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "ByteSizeTime.h"
#include "OnlineRenew/OnlineRenewText.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "qx/machine.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "text";

bool ParseCodePage(const std::string& text, unsigned* page) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *page = static_cast<unsigned>(std::stoul(text));
  return true;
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
  if (args.size() != 2 || !ParseCodePage(args[0], &page)) return qxdev::Usage(kFamily);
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
  if (args.size() != 2 || !ParseCodePage(args[0], &page) || !qxdev::ParseHex(args[1], &bytes))
    return qxdev::Usage(kFamily);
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
using FormatArg =
    std::variant<std::wstring, std::string, wchar_t, int32_t, uint32_t, int64_t, double>;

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

// What a C variadic call carries for each argument.
template <class T>
auto Plain(const T& v) {
  if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::string>)
    return v.c_str();
  else
    return v;
}

std::wstring FormatWith(const std::wstring& format, const std::vector<FormatArg>& args) {
  const wchar_t* f = format.c_str();
  switch (args.size()) {
    case 0:
      return StrFormatW(f);
    case 1:
      return std::visit([&](const auto& a) { return StrFormatW(f, Plain(a)); }, args[0]);
    case 2:
      return std::visit(
          [&](const auto& a, const auto& b) { return StrFormatW(f, Plain(a), Plain(b)); }, args[0],
          args[1]);
    default:
      return std::visit(
          [&](const auto& a, const auto& b, const auto& c) {
            return StrFormatW(f, Plain(a), Plain(b), Plain(c));
          },
          args[0], args[1], args[2]);
  }
}

int Format(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 4) return qxdev::Usage(kFamily);
  std::vector<FormatArg> values;
  for (size_t i = 1; i < args.size(); ++i) {
    FormatArg value;
    if (!ParseFormatArg(args[i], value)) {
      qxdev::Err(L"bad argument: " + qxdev::Wide(args[i]));
      return qxdev::Usage(kFamily);
    }
    values.push_back(std::move(value));
  }
  std::wstring text = FormatWith(qxdev::Wide(args[0]), values);
  if (text.empty() && !args[0].empty()) {
    qxdev::Err(L"StrFormatW gave the empty text");
    return 1;
  }
  qxdev::Out(text);
  return 0;
}

// bytesize N: the byte count as the pages show it ("4.66GB").
int ByteSizeText(const std::vector<std::string>& args) {
  uint64_t bytes;
  if (args.size() != 1) return qxdev::Usage(kFamily);
  const char* end = args[0].data() + args[0].size();
  auto [ptr, ec] = std::from_chars(args[0].data(), end, bytes);
  if (args[0].empty() || ec != std::errc() || ptr != end) return qxdev::Usage(kFamily);
  qxdev::Out(ByteSize::AutoScale(ByteSize::FromBytes(bytes)).ToString(2));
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
