#include "Base64Ex.h"

#include "FileHelper.h"
#include "StringConvert.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned kTableSize = 123;  // codes 0 to "z"

struct DecodeTable {
  unsigned char value[kTableSize] = {};  // a stray character below "z" reads as "A"
  DecodeTable() {
    for (unsigned i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
};

const DecodeTable kDecode;

}  // namespace

CBase64Ex::CBase64Ex() : m_errMsg(260) {}

CBase64Ex::~CBase64Ex() = default;

std::string CBase64Ex::Encode(const unsigned char* data, size_t length) {
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += kAlphabet[(v >> 6) & 0x3F];
    out += kAlphabet[v & 0x3F];
  }
  if (length - i == 1) {
    out += kAlphabet[data[i] >> 2];
    out += kAlphabet[(data[i] & 0x03) << 4];
    out += "==";
  } else if (length - i == 2) {
    out += kAlphabet[data[i] >> 2];
    out += kAlphabet[((data[i] & 0x03) << 4) | (data[i + 1] >> 4)];
    out += kAlphabet[(data[i + 1] & 0x0F) << 2];
    out += '=';
  }
  return out;
}

std::wstring CBase64Ex::EncodeBytesW(const unsigned char* data, size_t length) {
  return StrUtf82W(Encode(data, length));
}

std::wstring CBase64Ex::EncodeW(const std::wstring& text) {
  std::string utf8 = StrW2Utf8(text);
  return EncodeBytesW(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
}

std::wstring CBase64Ex::EncodeFile(const std::wstring& path) {
  CFileReadWriteBytes file;
  const unsigned char* data = file.Read(path);
  if (!data) {
    m_errMsg.Format(L"Err:FileRead,%s", path.c_str());
    return std::wstring();
  }
  if (file.GetSize() == 0) {
    m_errMsg.Format(L"Err:FileGetSize,%s", path.c_str());
    return std::wstring();
  }
  return EncodeBytesW(data, static_cast<size_t>(file.GetSize()));
}

std::string CBase64Ex::Decode(const char* text, size_t length) {
  std::string out;
  out.reserve(length / 4 * 3 + 3);
  size_t pos = 0;
  while (pos < length) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '\r' || c == '\n') {
      ++pos;
      continue;
    }
    // A final group cut short reads as if padded; a lone character gives no byte.
    size_t have = length - pos < 4 ? length - pos : 4;
    unsigned char g[4] = {'=', '=', '=', '='};
    for (size_t k = 0; k < have; ++k) g[k] = static_cast<unsigned char>(text[pos + k]);
    for (size_t k = 0; k < have; ++k) {
      if (g[k] >= kTableSize) {
        m_errMsg.Format(L"Err:DecodeTable 索引越界,%d,%d", static_cast<int>(g[k]), static_cast<int>(kTableSize));
        return std::string();
      }
    }
    if (have == 1) break;
    unsigned v[4] = {};
    for (size_t k = 0; k < 4; ++k) v[k] = kDecode.value[g[k]];
    out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
    if (g[2] != '=') {
      out += static_cast<char>(((v[1] & 0x0F) << 4) | (v[2] >> 2));
      if (g[3] != '=') out += static_cast<char>(((v[2] & 0x03) << 6) | v[3]);
    }
    pos += have;  // past the padding too, so a line break after it is skipped as such
  }
  return out;
}

std::wstring CBase64Ex::DecodeBytesW(const char* text, size_t length) { return StrUtf82W(Decode(text, length)); }

std::wstring CBase64Ex::DecodeW(const std::wstring& text) {
  std::string utf8 = StrW2Utf8(text);
  return DecodeBytesW(utf8.data(), utf8.size());
}

bool CBase64Ex::DecodeToFile(const std::wstring& text, const std::wstring& path) {
  std::string utf8 = StrW2Utf8(text);
  std::string bytes = Decode(utf8.data(), utf8.size());
  if (bytes.empty()) return false;
  if (!WriteBufferToFile(path, bytes.data(), bytes.size())) {
    m_errMsg.Format(L"Err:FileUpdate,%s", path.c_str());
    return false;
  }
  return true;
}

const wchar_t* CBase64Ex::GetErrMsg() { return m_errMsg.GetBuf(); }
