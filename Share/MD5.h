// The MD5 message digest (RFC 1321) with buffer, text and file forms. Hex texts are 32 digits,
// capitals unless the lower-case flag is given.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

struct MD5Context {
  uint32_t state[4];
  uint32_t count[2];  // bits so far, low word first
  unsigned char buffer[64];
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const unsigned char* input, unsigned int length);
// Writes the digest and wipes the context.
void MD5Final(unsigned char digest[16], MD5Context* context);

void MD5DigestBuffer(const unsigned char* input, int length, unsigned char digest[16]);
// A file that cannot be opened or read to its end leaves the digest untouched.
void MD5DigestFile(const wchar_t* path, unsigned char digest[16]);
// Fills the whole buffer with zeros, then 32 hex digits ("%02X", or "%02x" when lower is set).
void MD5DigestToHex(const unsigned char digest[16], char* output, int size, int lower);

std::string MD5BufferHex(const unsigned char* input, int length, int lower);
std::string MD5StringA(const char* text, int lower);
// The digest of the text in the OEM code page.
std::wstring MD5StringW(const std::wstring& text, int lower);
// 32 zeros for a file that cannot be opened or read.
std::wstring MD5FileHex(const wchar_t* path, int lower);

bool MD5SameFile(const wchar_t* first, const wchar_t* second);
// Digests the RFC 1321 test strings; reports nothing.
void MD5SelfTest();
