// UUIDs and their wide texts.
#include <sys/random.h>
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "qx/faults.h"

namespace {

// The 8-4-4-4-12 text in small letters, terminator included (37 characters).
template <class Char>
void Format(const UUID& u, Char* p) {
  static const char kHex[] = "0123456789abcdef";
  auto put = [&p](uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *p++ = static_cast<Char>(kHex[(value >> shift) & 0xF]);
  };
  put(u.Data1, 8);
  *p++ = '-';
  put(u.Data2, 4);
  *p++ = '-';
  put(u.Data3, 4);
  *p++ = '-';
  put(static_cast<uint64_t>(u.Data4[0]) << 8 | u.Data4[1], 4);
  *p++ = '-';
  for (int i = 2; i < 8; ++i) put(u.Data4[i], 2);
  *p = 0;
}

// A text of 37 characters from malloc; `call` names the fault rules that may fail it.
template <class Char>
RPC_STATUS ToString(const UUID* uuid, Char** out, const char* call) {
  if (!uuid || !out) return ERROR_INVALID_PARAMETER;
  if (call) {
    if (auto e = qx::faults::Hit(call)) return static_cast<RPC_STATUS>(*e);
  }
  auto* text = static_cast<Char*>(std::malloc(37 * sizeof(Char)));
  if (!text) return RPC_S_OUT_OF_MEMORY;
  Format(*uuid, text);
  *out = text;
  return RPC_S_OK;
}

template <class Char>
RPC_STATUS FreeString(Char** text) {
  if (!text) return ERROR_INVALID_PARAMETER;
  std::free(*text);
  *text = nullptr;
  return RPC_S_OK;
}

}  // namespace

RPC_STATUS UuidCreate(UUID* Uuid) {
  if (!Uuid) return ERROR_INVALID_PARAMETER;
  if (auto e = qx::faults::Hit("UuidCreate")) return static_cast<RPC_STATUS>(*e);
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return RPC_S_UUID_NO_ADDRESS;
    got += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  Uuid->Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  Uuid->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  Uuid->Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) Uuid->Data4[i] = bytes[8 + i];
  return RPC_S_OK;
}

RPC_STATUS UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid) { return ToString(Uuid, StringUuid, nullptr); }

RPC_STATUS RpcStringFreeW(RPC_WSTR* String) { return FreeString(String); }

RPC_STATUS UuidToStringA(const UUID* Uuid, RPC_CSTR* StringUuid) { return ToString(Uuid, StringUuid, "UuidToStringA"); }

RPC_STATUS RpcStringFreeA(RPC_CSTR* String) { return FreeString(String); }
