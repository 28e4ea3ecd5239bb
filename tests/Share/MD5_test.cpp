#include "MD5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "StringConvert.h"
#include "host_files.h"
#include "qx/testing.h"

namespace {

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// md5sum of bytes, through a host file.
std::string Md5sumOf(const std::string& bytes) {
  hostfs::Put("drives/C/md5sum.in", bytes);
  return hostfs::Md5sum(hostfs::Path("drives/C/md5sum.in"));
}

TEST(MD5, TheRfc1321Suite) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : suite) {
    EXPECT_EQ(MD5StringA(text, 1), digest) << text;
    EXPECT_EQ(MD5StringA(text, 0), Upper(digest)) << text;
  }
  MD5SelfTest();  // reports nothing; its last string is not one of the RFC's
  qx::test::TempMachine machine;
  std::string tabs = "1234567890123456789012345678901234567890\t\t 1234567890123456789012345678901234567890";
  ASSERT_EQ(tabs.size(), 83u);
  EXPECT_EQ(MD5StringA(tabs.c_str(), 1), Md5sumOf(tabs));
}

TEST(MD5, PiecesAndPaddingBoundaries) {
  qx::test::TempMachine machine;
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i * 7 % 26);
  std::string whole = MD5BufferHex(reinterpret_cast<const unsigned char*>(text.data()), 1000, 1);
  EXPECT_EQ(whole, Md5sumOf(text));
  for (unsigned piece : {1u, 63u, 64u, 65u}) {
    MD5Context context;
    MD5Init(&context);
    for (unsigned i = 0; i < text.size(); i += piece)
      MD5Update(&context, reinterpret_cast<const unsigned char*>(text.data()) + i,
                std::min<unsigned>(piece, static_cast<unsigned>(text.size()) - i));
    unsigned char digest[16];
    MD5Final(digest, &context);
    char hex[260];
    MD5DigestToHex(digest, hex, sizeof hex, 1);
    EXPECT_EQ(hex, whole) << piece;
  }
  for (size_t length : {55u, 56u, 63u, 64u, 119u, 120u}) {
    std::string s = text.substr(0, length);
    EXPECT_EQ(MD5BufferHex(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(length), 1), Md5sumOf(s))
        << length;
  }
}

TEST(MD5, HexBufferAndTextForms) {
  unsigned char digest[16];
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(i * 17);
  char hex[10];
  MD5DigestToHex(digest, hex, sizeof hex, 0);
  EXPECT_EQ(std::string(hex), "00112233");  // no room for a fifth pair and its terminator
  qx::test::TempMachine machine;            // OEM page 936
  EXPECT_EQ(MD5StringW(L"中文", 1), L"bcce109775e8e1972e9f5fcda3e12895");  // of the GBK bytes D6D0 CEC4
  // A character outside the page digests as the bytes the conversion gives for it.
  std::string converted = WideByte2AcsiStr(L"a\U0001F600");
  ASSERT_FALSE(converted.empty());
  EXPECT_EQ(WideByte2AcsiStr(MD5StringW(L"a\U0001F600", 1)), Md5sumOf(converted));
}

TEST(MD5, FilesAgainstMd5sum) {
  qx::test::TempMachine machine;
  std::string big;
  for (int i = 0; i < 3 * 1024 * 1024; ++i) big += static_cast<char>(i * 31 % 251);
  for (size_t size : std::initializer_list<size_t>{0, 1, 64, 65, big.size()}) {
    hostfs::Put("drives/C/f.bin", big.substr(0, size));
    std::string expected = hostfs::Md5sum(hostfs::Path("drives/C/f.bin"));
    EXPECT_EQ(WideByte2AcsiStr(MD5FileHex(L"C:\\F.BIN", 1)), expected) << size;
  }
  EXPECT_EQ(MD5FileHex(L"C:\\missing.bin", 0), std::wstring(32, L'0'));
  hostfs::Put("drives/C/g.bin", "same");
  hostfs::Put("drives/C/h.bin", "same");
  EXPECT_TRUE(MD5SameFile(L"C:\\g.bin", L"C:\\h.bin"));
  EXPECT_FALSE(MD5SameFile(L"C:\\g.bin", L"C:\\f.bin"));
  EXPECT_FALSE(MD5SameFile(L"C:\\g.bin", L"C:\\none.bin"));
}

TEST(MD5, AReadErrorGivesNoDigest) {
  qx::test::TempMachine machine(
      qx::machine::Json::parse(R"({"faults": [{"path": "C:\\bad.bin", "read_error_at": 5000}]})"));
  hostfs::Put("drives/C/bad.bin", std::string(10000, 'b'));
  EXPECT_EQ(MD5FileHex(L"C:\\bad.bin", 1), std::wstring(32, L'0'));
  unsigned char digest[16] = {7};
  MD5DigestFile(L"C:\\bad.bin", digest);
  EXPECT_EQ(digest[0], 7);
}

}  // namespace
