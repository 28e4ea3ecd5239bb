// Base64 as CryptoAPI writes and reads it, for narrow and wide texts alike.
#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "qx/fixme.h"
#include "textout.h"

using qx::text::Fail;

namespace {

const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Encode(const BYTE* data, DWORD size, bool lines) {
  std::string out;
  for (DWORD i = 0; i < size; i += 3) {
    uint32_t group = data[i] << 16;
    if (i + 1 < size) group |= data[i + 1] << 8;
    if (i + 2 < size) group |= data[i + 2];
    for (DWORD k = 0; k < 4; ++k) out += i + k <= size ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    if (lines && (out.size() + 2) % 66 == 0) out += "\r\n";
  }
  if (lines && !out.empty() && out.back() != '\n') out += "\r\n";
  return out;
}

int DigitValue(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// 0 or ERROR_INVALID_DATA.
template <class Char>
uint32_t Decode(const Char* text, size_t size, std::vector<BYTE>* out) {
  uint32_t group = 0;
  size_t digits = 0, pads = 0;
  for (size_t i = 0; i < size; ++i) {
    uint32_t c = static_cast<std::make_unsigned_t<Char>>(text[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=' && digits % 4 >= 2 && pads < 2) {
      ++pads;
      continue;
    }
    int value = DigitValue(c);
    if (value < 0 || pads) return ERROR_INVALID_DATA;
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++digits % 4 == 0) {
      for (int shift : {16, 8, 0}) out->push_back(static_cast<BYTE>(group >> shift));
      group = 0;
    }
  }
  size_t rest = digits % 4;
  if (rest == 1 || (pads && rest + pads != 4)) return ERROR_INVALID_DATA;
  if (rest == 2) out->push_back(static_cast<BYTE>(group >> 4));
  if (rest == 3)
    for (int shift : {10, 2}) out->push_back(static_cast<BYTE>(group >> shift));
  return 0;
}

bool Base64Flags(const char* call, DWORD flags) {
  if ((flags & ~static_cast<DWORD>(CRYPT_STRING_NOCRLF)) == CRYPT_STRING_BASE64) return true;
  qx::Fixme(call, "format 0x%08x", flags);
  return false;
}

template <class Char>
BOOL ToString(const char* call, const BYTE* data, DWORD size, DWORD flags, Char* text, DWORD* count) {
  if (!Base64Flags(call, flags) || !count || (!data && size)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::string encoded = Encode(data, size, !(flags & CRYPT_STRING_NOCRLF));
  DWORD needed = static_cast<DWORD>(encoded.size() + 1);
  if (!text) {
    *count = needed;
    return TRUE;
  }
  if (*count < needed) return Fail(ERROR_MORE_DATA, FALSE);
  for (size_t i = 0; i < encoded.size(); ++i) text[i] = static_cast<Char>(encoded[i]);
  text[encoded.size()] = 0;
  *count = needed - 1;
  return TRUE;
}

template <class Char>
BOOL ToBinary(const char* call, const Char* text, DWORD length, DWORD flags, BYTE* data, DWORD* count, DWORD* skip,
              DWORD* usedFlags) {
  if (!Base64Flags(call, flags) || !text || !count) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  size_t size = length;
  if (!size)
    while (text[size]) ++size;
  std::vector<BYTE> bytes;
  if (uint32_t e = Decode(text, size, &bytes)) return Fail(e, FALSE);
  if (skip) *skip = 0;
  if (usedFlags) *usedFlags = CRYPT_STRING_BASE64;
  DWORD needed = static_cast<DWORD>(bytes.size());
  if (data && *count < needed) {
    *count = needed;
    return Fail(ERROR_MORE_DATA, FALSE);
  }
  if (data && needed) std::memcpy(data, bytes.data(), needed);
  *count = needed;
  return TRUE;
}

}  // namespace

BOOL CryptBinaryToStringA(const BYTE* pbBinary, DWORD cbBinary, DWORD dwFlags, LPSTR pszString, DWORD* pcchString) {
  return ToString("CryptBinaryToStringA", pbBinary, cbBinary, dwFlags, pszString, pcchString);
}

BOOL CryptBinaryToStringW(const BYTE* pbBinary, DWORD cbBinary, DWORD dwFlags, LPWSTR pszString, DWORD* pcchString) {
  return ToString("CryptBinaryToStringW", pbBinary, cbBinary, dwFlags, pszString, pcchString);
}

BOOL CryptStringToBinaryA(LPCSTR pszString, DWORD cchString, DWORD dwFlags, BYTE* pbBinary, DWORD* pcbBinary,
                          DWORD* pdwSkip, DWORD* pdwFlags) {
  return ToBinary("CryptStringToBinaryA", pszString, cchString, dwFlags, pbBinary, pcbBinary, pdwSkip, pdwFlags);
}

BOOL CryptStringToBinaryW(LPCWSTR pszString, DWORD cchString, DWORD dwFlags, BYTE* pbBinary, DWORD* pcbBinary,
                          DWORD* pdwSkip, DWORD* pdwFlags) {
  return ToBinary("CryptStringToBinaryW", pszString, cchString, dwFlags, pbBinary, pcbBinary, pdwSkip, pdwFlags);
}
