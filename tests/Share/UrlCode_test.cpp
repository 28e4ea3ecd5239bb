#include "UrlCode.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* op;
  std::string in;
  bool flag;
  std::string out;
};

TEST(UrlCode, EncodeDecodeTable) {
  const Case cases[] = {
      {"enc", "a b+c", true, "a%20b%2Bc"},
      {"enc", "a b+c", false, "a%20b%2Bc"},
      {"enc", "x/y?a=1&b=%41", true, "x/y?a=1&b=%41"},
      {"enc", "x/y?a=1&b=%41", false, "x%2Fy%3Fa%3D1%26b%3D%2541"},
      {"enc", "~", true, "%7E"},
      {"enc", "\xE9", true, "%E9"},
      {"enc", "%4", true, "%254"},
      {"enc", "%4g", true, "%254g"},
      {"enc", "%e4%B8", true, "%e4%B8"},
      {"enc", "Az09._-*", false, "Az09._-*"},
      {"enc", std::string("a\0b", 3), true, "a%00b"},
      {"enc", "\x7F\n", true, "%7F%0A"},
      {"enc", "", true, ""},
      {"dec", "%41%2f%20%7e", false, "%41%2f ~"},
      {"dec", "a+b%2Bc", false, "a b c"},
      {"dec", "a+b%2bc", false, "a b c"},
      {"dec", "100%", false, "100%"},
      {"dec", "%zz", false, "%zz"},
      {"dec", "%4", false, "%4"},
      {"dec", "%25%3D%3d%40%5F", false, "%%3D%3d%40%5F"},
      {"dec", "%E4%B8%AD", false, "\xE4\xB8\xAD"},
      {"dec", "%00x", false, std::string("\0x", 2)},
      {"utf8", "path/\xE6\x96\x87\xE4\xBB\xB6 name.zip?x=1", true, "path/%E6%96%87%E4%BB%B6%20name.zip?x=1"},
      // The same name in the ANSI code page of a Chinese system (936).
      {"utf8", "path/\xCE\xC4\xBC\xFE name.zip?x=1", true, "path/%E6%96%87%E4%BB%B6%20name.zip?x=1"},
      {"utf8", "path/%CE%C4%BC%FE", true, "path/%E6%96%87%E4%BB%B6"},
      {"utf8", "a%2Bb", true, "a%20b"},
      {"utf8", "a%25b", true, "a%25b"},
      {"utf8", "a%25bc", true, "a%bc"},
      {"utf8", "a%7eb", true, "a%7Eb"},
      {"utf8", "http://h/a?b=1&c=%E4%B8%AD", true, "http://h/a?b=1&c=%E4%B8%AD"},
      {"utf8", "x/y", false, "x%2Fy"},
      {"utf8dec", "%E4%B8%AD+x", false, "\xE4\xB8\xAD x"},
      {"utf8dec", "%D6%D0", false, "\xE4\xB8\xAD"},
      {"utf8dec", "%41b", false, "%41b"},
  };
  for (const auto& c : cases) {
    std::string op = c.op;
    std::string got = op == "enc"    ? UrlEncode(c.in, c.flag)
                      : op == "dec"  ? UrlDecode(c.in)
                      : op == "utf8" ? UrlEncodeUtf8(c.in, c.flag)
                                     : UrlDecodeUtf8(c.in);
    EXPECT_EQ(got, c.out) << op << " of " << c.in << " flag " << c.flag;
  }
}

TEST(UrlCode, ParamsInKeyOrder) {
  EXPECT_EQ(MapToUrlParams({{"b", "2"}, {"a", "1"}}, false), "a=1&b=2");
  EXPECT_EQ(MapToUrlParams({{"a", ""}, {"", "b"}}, false), "=b&a=");
  EXPECT_EQ(MapToUrlParams({{"a", ""}, {"", "b"}}, true), "=b&a=");
  EXPECT_EQ(MapToUrlParams({{"B", "1"}, {"a", "2"}, {"\xE4", "3"}}, false), "B=1&a=2&\xE4=3");
  EXPECT_EQ(MapToUrlParams({{"k y", "v/=&"}}, true), "k%20y=v%2F%3D%26");
  EXPECT_EQ(MapToUrlParams({{"k y", "v/=&"}}, false), "k y=v/=&");
  EXPECT_EQ(MapToUrlParams({}, true), "");
  EXPECT_EQ(MakeUrlWithParams("https://h/p", {}, false), "https://h/p?");
  EXPECT_EQ(MakeUrlWithParams("https://h/p", {{"q", "a b"}}, true), "https://h/p?q=a%20b");
}

}  // namespace
