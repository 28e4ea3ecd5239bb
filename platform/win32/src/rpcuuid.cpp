// UUIDs and their wide texts.
#include <sys/random.h>
#include <windows.h>

#include <cstdlib>
#include <cwchar>

RPC_STATUS UuidCreate(UUID* Uuid) {
  if (!Uuid) return ERROR_INVALID_PARAMETER;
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

RPC_STATUS UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid) {
  if (!Uuid || !StringUuid) return ERROR_INVALID_PARAMETER;
  auto* text = static_cast<wchar_t*>(std::malloc(37 * sizeof(wchar_t)));
  if (!text) return RPC_S_OUT_OF_MEMORY;
  static const wchar_t kHex[] = L"0123456789abcdef";
  wchar_t* p = text;
  auto put = [&p](uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *p++ = kHex[(value >> shift) & 0xF];
  };
  put(Uuid->Data1, 8);
  *p++ = L'-';
  put(Uuid->Data2, 4);
  *p++ = L'-';
  put(Uuid->Data3, 4);
  *p++ = L'-';
  put(static_cast<uint64_t>(Uuid->Data4[0]) << 8 | Uuid->Data4[1], 4);
  *p++ = L'-';
  for (int i = 2; i < 8; ++i) put(Uuid->Data4[i], 2);
  *p = 0;
  *StringUuid = text;
  return RPC_S_OK;
}

RPC_STATUS RpcStringFreeW(RPC_WSTR* String) {
  if (!String) return ERROR_INVALID_PARAMETER;
  std::free(*String);
  *String = nullptr;
  return RPC_S_OK;
}
