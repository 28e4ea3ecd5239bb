// URL, query and header text, and the response's header readers.
#include <gtest/gtest.h>

#include "http/HttpTypes.h"
#include "http/UrlText.h"

namespace {

using namespace async_http_client;

TEST(EncodeUrlComponent, KeepsUnreservedAndMarksEncodesTheRest) {
  EXPECT_EQ(EncodeUrlComponent("a b&c/\xC3\xA4"), "a%20b%26c%2F%C3%A4");
  EXPECT_EQ(EncodeUrlComponent("-_.!~*'()"), "-_.!~*'()");
  EXPECT_EQ(EncodeUrlComponent("AZaz09"), "AZaz09");
  EXPECT_EQ(EncodeUrlComponent(std::string("?=+%\n\x00\xff", 7)), "%3F%3D%2B%25%0A%00%FF");
  EXPECT_EQ(EncodeUrlComponent(""), "");
}

TEST(BuildQueryString, JoinsInNameOrderWithEncodedValues) {
  EXPECT_EQ(BuildQueryString({{"z", "1"}, {"a", "x y"}, {"m", ""}}), "a=x%20y&m=&z=1");
  EXPECT_EQ(BuildQueryString({}), "");
  EXPECT_EQ(BuildQueryString({{"B", "1"}, {"a", "2"}}), "B=1&a=2");  // byte order
}

TEST(AppendQuery, ChoosesTheSeparator) {
  struct Case {
    std::string url;
    QueryParams params;
    std::string expected;
  } cases[] = {
      {"https://h/p", {}, "https://h/p"},
      {"https://h/p", {{"k", "v w"}}, "https://h/p?k=v%20w"},
      {"https://h/p?k=v", {{"a", "1"}}, "https://h/p?k=v&a=1"},
      {"https://h/p?", {{"a", "1"}}, "https://h/p?&a=1"},
      {"?k=v", {{"a", "1"}}, "?k=v?a=1"},  // nothing precedes its "?"
      {"https://h/p?k=\nv", {{"a", "1"}}, "https://h/p?k=\nv?a=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(AppendQuery(c.url, c.params), c.expected) << c.url;
}

TEST(IsValidUrl, TestsOnlyTheLastCharacter) {
  EXPECT_FALSE(IsValidUrl(""));
  for (char last : std::string(" ?#&%\r\n\t"))
    EXPECT_FALSE(IsValidUrl(std::string("https://h/p?a=1") + last)) << int(last);
  EXPECT_TRUE(IsValidUrl("https://h/p?a=1&b=2"));
  EXPECT_TRUE(IsValidUrl("https://h/a b/p"));
  EXPECT_TRUE(IsValidUrl("x"));
}

Response Parse(const std::string& text) {
  Response r;
  ParseResponseHeaders(text, r);
  return r;
}

TEST(ParseResponseHeaders, ReadsTheStatusLineAsReceived) {
  Response r = Parse("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(r.version, "HTTP/1.1");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.reason, " Not Found\r");
  EXPECT_EQ(r.GetHeaderValue("content-length"), "5");
  EXPECT_EQ(r.GetHeaderValueU64("Content-Length"), 5u);
}

TEST(ParseResponseHeaders, EmptyTextKeepsTheInitialRecord) {
  Response r = Parse("");
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.version, "");
  EXPECT_EQ(r.reason, "");
  EXPECT_TRUE(r.headers.empty());
}

TEST(ParseResponseHeaders, StatusThatIsNoNumberGivesMinusOne) {
  EXPECT_EQ(Parse("HTTP/1.1 abc OK\r\n\r\n").status, -1);
}

TEST(ParseResponseHeaders, NeedsColonAndBlank) {
  Response r = Parse("HTTP/1.1 200 OK\r\nContent-Length:5\r\nX-Empty: \r\nX-A: 1\r\n\r\n");
  EXPECT_FALSE(r.HasHeader("Content-Length"));
  EXPECT_TRUE(r.HasHeader("x-empty"));
  EXPECT_EQ(r.GetHeaderValue("X-Empty"), "");
  EXPECT_EQ(r.headers.size(), 2u);
}

TEST(ParseResponseHeaders, KeepsRepeatedHeadersInOrder) {
  Response r = Parse("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-Other: z\r\nset-cookie: b=2\r\n\r\n");
  EXPECT_EQ(r.GetHeaderValueCount("set-cookie"), 2u);
  EXPECT_EQ(r.GetHeaderValue("SET-COOKIE", 0), "a=1");
  EXPECT_EQ(r.GetHeaderValue("set-cookie", 1), "b=2");
  EXPECT_EQ(r.GetHeaderValue("set-cookie", 2), "");
}

TEST(ParseResponseHeaders, LocationOnlyFromItsTwoSpellings) {
  EXPECT_EQ(Parse("HTTP/1.1 302 Found\r\nLOCATION: x\r\n\r\n").location, "");
  EXPECT_TRUE(Parse("HTTP/1.1 302 Found\r\nLOCATION: x\r\n\r\n").HasHeader("Location"));
  EXPECT_EQ(Parse("HTTP/1.1 302 Found\r\nLocation: a\r\nlocation: b\r\n\r\n").location, "b");
}

TEST(ParseResponseHeaders, TheLastBlockIsTheResponse) {
  Response r = Parse(
      "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.reason, " OK\r");
  EXPECT_FALSE(r.HasHeader("Link"));
  EXPECT_EQ(r.GetHeaderValueU64("Content-Length"), 2u);

  r = Parse(
      "HTTP/1.1 200 Connection established\r\n\r\n"
      "HTTP/1.1 100 Continue\r\n\r\n"
      "HTTP/1.1 201 Created\r\nLocation: /new\r\n\r\n");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.location, "/new");
}

TEST(ParseResponseHeaders, TrailersDoNotStartABlock) {
  Response r = Parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nX-Trailer: t\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.HasHeader("X-Trailer"));
}

TEST(Response, U64ReaderGivesZeroForNonNumbers) {
  Response r = Parse(
      "HTTP/1.1 200 OK\r\nA: 18446744073709551615\r\nB: 12x\r\nC: -1\r\nD: \r\n"
      "E: 18446744073709551616\r\n\r\n");
  EXPECT_EQ(r.GetHeaderValueU64("a"), 18446744073709551615ull);
  for (const char* name : {"B", "C", "D", "E", "Missing"}) EXPECT_EQ(r.GetHeaderValueU64(name), 0u);
}

TEST(CaseInsensitiveLess, OrdersByLowerCaseThenLength) {
  CaseInsensitiveLess less;
  EXPECT_TRUE(less("X-A", "x-b"));
  EXPECT_FALSE(less("x-b", "X-A"));
  EXPECT_FALSE(less("Abc", "aBC"));
  EXPECT_FALSE(less("aBC", "Abc"));
  EXPECT_TRUE(less("ab", "ABC"));
  HeaderMap map{{"x-b", "2"}, {"X-A", "1"}, {"x-a", "3"}};
  std::vector<std::string> values;
  for (auto& [k, v] : map) values.push_back(v);
  EXPECT_EQ(values, (std::vector<std::string>{"1", "3", "2"}));
}

TEST(DataSink, StreamAndWriteReachTheSameTarget) {
  DataSink sink;
  std::string got;
  sink.write = [&](const char* data, size_t n) {
    got.append(data, n);
    return size_t{0};  // the stream still reports every block as written
  };
  sink.write("ab", 2);
  sink.os << "cd" << 'e' << 42;
  sink.os.write("\0f", 2);
  EXPECT_TRUE(sink.os.good());
  EXPECT_EQ(got, std::string("abcde42\0f", 9));
}

}  // namespace
