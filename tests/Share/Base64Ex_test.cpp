#include "Base64Ex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "qx/machine.h"
#include "qx/testing.h"
#include "shell_pipe.h"

namespace {

std::string Host(const std::string& command, const std::string& input) { return qx::test::ShellPipe(command, input); }

std::string Encode(const std::string& bytes) {
  CBase64Ex b;
  return b.Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Decode(CBase64Ex& b, const std::string& text) { return b.Decode(text.data(), text.size()); }

std::string Random(std::mt19937& gen, size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

TEST(Base64, EncodesByRfc4648) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {std::string("hello, \xe4\xb8\xad\x00\xff", 12), "aGVsbG8sIOS4rQD/"},
      {"\x80\xfe\xff", "gP7/"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Encode(bytes), text);
  std::string big(10000, 'x');
  std::string encoded = Encode(big);
  EXPECT_EQ(encoded.size(), 13336u);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

TEST(Base64, DecodeTable) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"Zm9v\r\nYmFy\n", "foobar"},
      {"\r\n", ""},
      {"Zg==\n", "f"},  // as base64 writes it: a line feed after the padding
      {"Zg=", "f"},
      {"Zg", "f"},  // a short final group reads as padded
      {"Zm8", "fo"},
      {"Zm9vY", "foo"},                          // a lone last character gives nothing
      {"Z***", std::string("\x64\x00\x00", 3)},  // "*" below "z" reads as "A"
      {"Zm 9", std::string("\x66\x60\x3d", 3)},
      {"Zg=x", "f"},  // the fourth character is not read after "=" in the third
  };
  for (const auto& c : cases) {
    CBase64Ex b;
    EXPECT_EQ(Decode(b, c.text), c.bytes) << c.text;
    EXPECT_STREQ(b.GetErrMsg(), L"") << c.text;
  }
}

TEST(Base64, CharactersAboveZFailTheWholeDecode) {
  for (const std::string text : {"{QUJ", "Q{UJ", "QU{J", "QUJ{", "QUJD{", "QUJDQU={"}) {
    CBase64Ex b;
    EXPECT_EQ(Decode(b, text), "") << text;
    EXPECT_STREQ(b.GetErrMsg(), L"Err:DecodeTable 索引越界,123,123") << text;
  }
  for (int c = 0x80; c <= 0xFF; ++c) {
    CBase64Ex b;
    std::string text = "QUJD";
    text += static_cast<char>(c);
    text += "QQ==";
    EXPECT_EQ(Decode(b, text), "");
    EXPECT_EQ(std::wstring(b.GetErrMsg()), L"Err:DecodeTable 索引越界," + std::to_wstring(c) + L",123");
  }
  // A later success keeps the error text.
  CBase64Ex b;
  Decode(b, "~");
  EXPECT_EQ(Decode(b, "QUJD"), "ABC");
  EXPECT_STREQ(b.GetErrMsg(), L"Err:DecodeTable 索引越界,126,123");
}

TEST(Base64, ShortFinalGroupsReadNothingPastTheEnd) {
  const std::pair<std::string, std::string> cases[] = {{"Q", ""},        {"QQ", "A"},        {"QUI", "AB"},
                                                       {"QUJDQ", "ABC"}, {"QUJDQQ", "ABCA"}, {"\r", ""}};
  for (const auto& [text, bytes] : cases) {
    // Exactly the characters, no terminator: a read past them is caught under the sanitizers.
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::copy(text.begin(), text.end(), exact.get());
    CBase64Ex b;
    EXPECT_EQ(b.Decode(exact.get(), text.size()), bytes) << text;
  }
}

TEST(Base64, MatchesTheBase64Program) {
  std::mt19937 gen(1234);
  std::vector<std::string> inputs;
  for (size_t n = 0; n <= 100; ++n) inputs.push_back(Random(gen, n));
  inputs.push_back(Random(gen, 1 << 20));
  for (const auto& bytes : inputs) {
    std::string encoded = Encode(bytes);
    ASSERT_EQ(encoded, Host("base64 -w0", bytes)) << bytes.size();
    CBase64Ex b;
    ASSERT_TRUE(Decode(b, encoded) == bytes) << bytes.size();
    // base64 wraps at 76 characters; with CR LF line ends too.
    std::string wrapped = Host("base64", bytes);
    ASSERT_TRUE(Decode(b, wrapped) == bytes) << bytes.size();
    std::string crlf;
    for (char c : wrapped) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_TRUE(Decode(b, crlf) == bytes) << bytes.size();
    ASSERT_TRUE(Host("base64 -d", encoded) == bytes) << bytes.size();
  }
}

TEST(Base64, WideTextsTravelAsUtf8) {
  CBase64Ex b;
  EXPECT_EQ(b.EncodeW(L"中文 abc"), L"5Lit5paHIGFiYw==");
  EXPECT_EQ(b.EncodeBytesW(reinterpret_cast<const unsigned char*>("\xff"), 1), L"/w==");
  EXPECT_EQ(b.DecodeBytesW("5Lit", 4), L"中");
  for (const std::wstring text : {L"", L"a", L"中文", L"ab\U0001F600c", L"line\r\nbreak\t"})
    EXPECT_EQ(b.DecodeW(b.EncodeW(text)), text);
}

TEST(Base64, FilesOnTheMachinesDrives) {
  qx::test::TempMachine m(qx::machine::Json::parse(R"({"drives": {"D": {"size": 262144}}})"));
  const std::string dir = m.Path("drives/C/data");
  std::filesystem::create_directories(dir);
  std::mt19937 gen(9);
  const std::string bytes = Random(gen, 70001);
  std::ofstream(dir + "/in.bin", std::ios::binary) << bytes;
  std::ofstream(dir + "/empty.bin", std::ios::binary).close();

  CBase64Ex b;
  const std::wstring encoded = b.EncodeFile(L"c:\\DATA\\in.bin");
  EXPECT_TRUE(encoded == b.EncodeBytesW(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  EXPECT_EQ(qx::test::ShellPipe("base64 -w0 " + dir + "/in.bin"), std::string(encoded.begin(), encoded.end()));
  EXPECT_STREQ(b.GetErrMsg(), L"");

  ASSERT_TRUE(b.DecodeToFile(encoded, L"C:\\data\\out.bin"));
  EXPECT_EQ(qx::test::ShellPipe("cmp " + dir + "/in.bin " + dir + "/out.bin && echo same"), "same\n");

  EXPECT_EQ(b.EncodeFile(L"C:\\data\\empty.bin"), L"");
  EXPECT_STREQ(b.GetErrMsg(), L"Err:FileGetSize,C:\\data\\empty.bin");
  EXPECT_EQ(b.EncodeFile(L"C:\\data\\missing.bin"), L"");
  EXPECT_STREQ(b.GetErrMsg(), L"Err:FileRead,C:\\data\\missing.bin");

  CBase64Ex quiet;
  EXPECT_FALSE(quiet.DecodeToFile(L"", L"C:\\data\\none.bin"));
  EXPECT_FALSE(quiet.DecodeToFile(L"{", L"C:\\data\\none.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/none.bin"));
  CBase64Ex bad;
  EXPECT_FALSE(bad.DecodeToFile(L"QUJD", L"Q:\\nodrive.bin"));
  EXPECT_STREQ(bad.GetErrMsg(), L"Err:FileUpdate,Q:\\nodrive.bin");

  // D: holds 256 KiB; a larger file fills it.
  const std::string big = Random(gen, 400000);
  CBase64Ex full;
  EXPECT_FALSE(full.DecodeToFile(full.EncodeBytesW(reinterpret_cast<const unsigned char*>(big.data()), big.size()),
                                 L"D:\\big.bin"));
  EXPECT_STREQ(full.GetErrMsg(), L"Err:FileUpdate,D:\\big.bin");
}

}  // namespace
