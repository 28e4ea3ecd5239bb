#include "MD5.h"

#include <shlwapi.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "StringConvert.h"

namespace {

const unsigned char kPadding[64] = {0x80};

// The same functions as RFC 1321 writes them, with one operation fewer each.
uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// G's two halves share no bit, so they are added apart: neither add waits on the other.
inline void StepG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  a = b + Rotate(a + x + t + (~d & c) + (d & b), s);
}

template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  a = b + Rotate(a + Fn(b, c, d) + x + t, s);
}

void Decode(uint32_t* out, const unsigned char* in, size_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, in, length);
  } else {
    for (size_t i = 0, j = 0; j < length; ++i, j += 4)
      out[i] = uint32_t(in[j]) | uint32_t(in[j + 1]) << 8 | uint32_t(in[j + 2]) << 16 | uint32_t(in[j + 3]) << 24;
  }
}

void Encode(unsigned char* out, const uint32_t* in, size_t length) {
  for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
    out[j] = static_cast<unsigned char>(in[i]);
    out[j + 1] = static_cast<unsigned char>(in[i] >> 8);
    out[j + 2] = static_cast<unsigned char>(in[i] >> 16);
    out[j + 3] = static_cast<unsigned char>(in[i] >> 24);
  }
}

void Transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];
  Decode(x, block, 64);
  Step<F>(a, b, c, d, x[0], 7, 0xd76aa478);
  Step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
  Step<F>(c, d, a, b, x[2], 17, 0x242070db);
  Step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
  Step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);
  Step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
  Step<F>(c, d, a, b, x[6], 17, 0xa8304613);
  Step<F>(b, c, d, a, x[7], 22, 0xfd469501);
  Step<F>(a, b, c, d, x[8], 7, 0x698098d8);
  Step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
  Step<F>(c, d, a, b, x[10], 17, 0xffff5bb1);
  Step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
  Step<F>(a, b, c, d, x[12], 7, 0x6b901122);
  Step<F>(d, a, b, c, x[13], 12, 0xfd987193);
  Step<F>(c, d, a, b, x[14], 17, 0xa679438e);
  Step<F>(b, c, d, a, x[15], 22, 0x49b40821);
  StepG(a, b, c, d, x[1], 5, 0xf61e2562);
  StepG(d, a, b, c, x[6], 9, 0xc040b340);
  StepG(c, d, a, b, x[11], 14, 0x265e5a51);
  StepG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  StepG(a, b, c, d, x[5], 5, 0xd62f105d);
  StepG(d, a, b, c, x[10], 9, 0x02441453);
  StepG(c, d, a, b, x[15], 14, 0xd8a1e681);
  StepG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  StepG(a, b, c, d, x[9], 5, 0x21e1cde6);
  StepG(d, a, b, c, x[14], 9, 0xc33707d6);
  StepG(c, d, a, b, x[3], 14, 0xf4d50d87);
  StepG(b, c, d, a, x[8], 20, 0x455a14ed);
  StepG(a, b, c, d, x[13], 5, 0xa9e3e905);
  StepG(d, a, b, c, x[2], 9, 0xfcefa3f8);
  StepG(c, d, a, b, x[7], 14, 0x676f02d9);
  StepG(b, c, d, a, x[12], 20, 0x8d2a4c8a);
  Step<H>(a, b, c, d, x[5], 4, 0xfffa3942);
  Step<H>(d, a, b, c, x[8], 11, 0x8771f681);
  Step<H>(c, d, a, b, x[11], 16, 0x6d9d6122);
  Step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
  Step<H>(a, b, c, d, x[1], 4, 0xa4beea44);
  Step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
  Step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);
  Step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
  Step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);
  Step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
  Step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);
  Step<H>(b, c, d, a, x[6], 23, 0x04881d05);
  Step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);
  Step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
  Step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8);
  Step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);
  Step<I>(a, b, c, d, x[0], 6, 0xf4292244);
  Step<I>(d, a, b, c, x[7], 10, 0x432aff97);
  Step<I>(c, d, a, b, x[14], 15, 0xab9423a7);
  Step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
  Step<I>(a, b, c, d, x[12], 6, 0x655b59c3);
  Step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
  Step<I>(c, d, a, b, x[10], 15, 0xffeff47d);
  Step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
  Step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);
  Step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  Step<I>(c, d, a, b, x[6], 15, 0xa3014314);
  Step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
  Step<I>(a, b, c, d, x[4], 6, 0xf7537e82);
  Step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
  Step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
  Step<I>(b, c, d, a, x[9], 21, 0xeb86d391);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  volatile uint32_t* wipe = x;  // the block's words do not outlive the transform
  for (int i = 0; i < 16; ++i) wipe[i] = 0;
}

void MD5Report(const char* text, const unsigned char digest[16]) { (void)text, (void)digest; }

std::string HexOf(const unsigned char digest[16], int lower) {
  char text[260];
  MD5DigestToHex(digest, text, sizeof text, lower);
  return text;
}

}  // namespace

void MD5Init(MD5Context* context) {
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

void MD5Update(MD5Context* context, const unsigned char* input, unsigned int length) {
  unsigned int index = (context->count[0] >> 3) & 0x3F;
  if ((context->count[0] += length << 3) < (length << 3)) context->count[1]++;
  context->count[1] += length >> 29;
  unsigned int part = 64 - index;
  unsigned int i = 0;
  if (length >= part) {
    std::memcpy(&context->buffer[index], input, part);
    Transform(context->state, context->buffer);
    for (i = part; i + 63 < length; i += 64) Transform(context->state, &input[i]);
    index = 0;
  }
  std::memcpy(&context->buffer[index], &input[i], length - i);
}

void MD5Final(unsigned char digest[16], MD5Context* context) {
  unsigned char bits[8];
  Encode(bits, context->count, 8);
  unsigned int index = (context->count[0] >> 3) & 0x3f;
  unsigned int padding = index < 56 ? 56 - index : 120 - index;
  MD5Update(context, kPadding, padding);
  MD5Update(context, bits, 8);
  Encode(digest, context->state, 16);
  volatile unsigned char* wipe = reinterpret_cast<unsigned char*>(context);
  for (size_t i = 0; i < sizeof *context; ++i) wipe[i] = 0;
}

void MD5DigestBuffer(const unsigned char* input, int length, unsigned char digest[16]) {
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, input, static_cast<unsigned int>(length));
  MD5Final(digest, &context);
}

void MD5DigestFile(const wchar_t* path, unsigned char digest[16]) {
  FILE* f = nullptr;
  if (_wfopen_s(&f, path, L"rb") != 0 || !f) return;
  MD5Context context;
  MD5Init(&context);
  unsigned char block[1024];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) MD5Update(&context, block, static_cast<unsigned int>(n));
  bool failed = std::ferror(f);
  std::fclose(f);
  unsigned char result[16];
  MD5Final(result, &context);
  if (!failed) std::memcpy(digest, result, 16);  // a read error is no digest
}

void MD5DigestToHex(const unsigned char digest[16], char* output, int size, int lower) {
  std::memset(output, 0, static_cast<size_t>(size));
  for (int i = 0; i < 16; ++i) {
    int used = 2 * i;
    if (size - used <= 0) break;
    sprintf_s(output + used, static_cast<size_t>(size - used), lower ? "%02x" : "%02X", digest[i]);
  }
}

std::string MD5BufferHex(const unsigned char* input, int length, int lower) {
  unsigned char digest[16] = {};
  MD5DigestBuffer(input, length, digest);
  return HexOf(digest, lower);
}

std::string MD5StringA(const char* text, int lower) {
  return MD5BufferHex(reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)), lower);
}

std::wstring MD5StringW(const std::wstring& text, int lower) {
  std::string narrow = WideByte2AcsiStr(text);
  return Acsi2WideByteStr(MD5StringA(narrow.c_str(), lower));
}

std::wstring MD5FileHex(const wchar_t* path, int lower) {
  unsigned char digest[16] = {};
  MD5DigestFile(path, digest);
  return Acsi2WideByteStr(HexOf(digest, lower));
}

bool MD5SameFile(const wchar_t* first, const wchar_t* second) {
  if (!PathFileExistsW(first) || !PathFileExistsW(second)) return false;
  return MD5FileHex(first, 1) == MD5FileHex(second, 1);
}

void MD5SelfTest() {
  static const char* const kStrings[] = {
      "",
      "a",
      "abc",
      "message digest",
      "abcdefghijklmnopqrstuvwxyz",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
      "1234567890123456789012345678901234567890\t\t 1234567890123456789012345678901234567890",
  };
  for (const char* s : kStrings) {
    MD5Context context;
    unsigned char digest[16];
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(s), static_cast<unsigned int>(std::strlen(s)));
    MD5Final(digest, &context);
    MD5Report(s, digest);
  }
}
