// Base64 of RFC 4648 (standard alphabet, "=" padding, one line) for bytes, texts and files.
#pragma once
#include <cstddef>
#include <string>

#include "UniteBase.h"

class CBase64Ex {
 public:
  CBase64Ex();
  virtual ~CBase64Ex();

  std::string Encode(const unsigned char* data, size_t length);
  std::wstring EncodeBytesW(const unsigned char* data, size_t length);
  // The text's UTF-8 bytes.
  std::wstring EncodeW(const std::wstring& text);
  // Empty with "Err:FileRead,…" or "Err:FileGetSize,…" when the file cannot be read or is empty.
  std::wstring EncodeFile(const std::wstring& path);

  // Line breaks before a group are skipped; a character above "z" empties the result and sets
  // "Err:DecodeTable 索引越界,<code>,123".
  std::string Decode(const char* text, size_t length);
  // The decoded bytes read as UTF-8.
  std::wstring DecodeBytesW(const char* text, size_t length);
  std::wstring DecodeW(const std::wstring& text);
  // The decoded bytes as the file's new content; false when nothing decodes, or with
  // "Err:FileUpdate,…" when the write fails.
  bool DecodeToFile(const std::wstring& text, const std::wstring& path);

  const wchar_t* GetErrMsg();

 private:
  CWcharBuf m_errMsg;
};
