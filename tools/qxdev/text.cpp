// qxdev text: the text library's conversions and formatting.
#include <cctype>
#include <string>
#include <vector>

#include "StringConvert.h"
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

// Hex digits, blanks between bytes allowed: "D6D0 CEC4".
bool ParseHex(const std::string& text, std::string* bytes) {
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits.push_back(c);
  }
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes->push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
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
  if (args.size() != 2 || !ParseCodePage(args[0], &page) || !ParseHex(args[1], &bytes))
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

int Text(const std::string& command, const std::vector<std::string>& args) {
  if (command == "encode") return Encode(args);
  if (command == "decode") return Decode(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Text, "encode CP TEXT | decode CP HEX");
