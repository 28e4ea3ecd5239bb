// What the client writes on the wire, and how it reads the header blocks that come back.
#include <gtest/gtest.h>

#include "http/CurlHandle.h"
#include "http/HttpClient.h"
#include "raw_listener.h"

namespace {

using namespace async_http_client;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string RequestLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

TEST(HttpWire, GetSendsHeadersInNameOrderAndTheQuery) {
  RawListener server({kOk, kOk});
  HttpClient(server.url("/p?k=v")).Get(HeaderMap{{"x-b", "2"}, {"X-A", "1"}, {"X-Drop", ""}});
  HttpClient(server.url("/p")).Get(QueryParams{{"b", "1 2"}, {"a", "x"}});
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RequestLine(requests[0]), "GET /p?k=v HTTP/1.1");
  size_t a = requests[0].find("\r\nX-A: 1\r\n"), b = requests[0].find("\r\nx-b: 2\r\n");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  // An empty value sends nothing.
  EXPECT_TRUE(HeaderLines(requests[0], "X-Drop").empty());
  // No user agent, no compression, unless a caller asks.
  EXPECT_TRUE(HeaderLines(requests[0], "User-Agent").empty());
  EXPECT_TRUE(HeaderLines(requests[0], "Accept-Encoding").empty());
  EXPECT_EQ(RequestLine(requests[1]), "GET /p?a=x&b=1%202 HTTP/1.1");
}

TEST(HttpWire, PostSendsNoExpectAndTheContentTypesItWasGiven) {
  const std::string big(2 * 1024 * 1024, 'x');  // large enough for libcurl's own Expect
  RawListener server({kOk, kOk, kOk, kOk});
  std::string url = server.url("/post");
  HttpClient(url).Post(std::string("a\0b", 3), "");
  HttpClient(url).Post(HeaderMap{{"Content-Type", "text/a"}}, "body", "text/b");
  HttpClient(url).Post(big, "application/octet-stream");
  HttpClient(url).Post();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) {
    EXPECT_EQ(RequestLine(request), "POST /post HTTP/1.1");
    EXPECT_TRUE(HeaderLines(request, "Expect").empty());
  }
  EXPECT_EQ(HeaderLines(requests[0], "Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
  EXPECT_EQ(requests[0].substr(requests[0].size() - 3), std::string("a\0b", 3));
  EXPECT_EQ(HeaderLines(requests[1], "Content-Type"), (std::vector<std::string>{"text/a", "text/b"}));
  EXPECT_EQ(HeaderLines(requests[2], "Content-Length"), std::vector<std::string>{"2097152"});
  EXPECT_EQ(requests[2].size() - requests[2].find("\r\n\r\n") - 4, big.size());
  EXPECT_EQ(HeaderLines(requests[3], "Content-Length"), std::vector<std::string>{"0"});
}

TEST(HttpWire, UrlEncodedFormIsAPostOfTheQueryText) {
  RawListener server({kOk});
  HttpClient(server.url("/form")).PostForm(QueryParams{{"b", ""}, {"a", "x y&z"}});
  auto request = server.requests().at(0);
  EXPECT_EQ(HeaderLines(request, "Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), "a=x%20y%26z&b=");
}

TEST(HttpWire, MultipartCarriesNoExpectEither) {
  RawListener server({kOk});
  HttpClient(server.url("/m"))
      .PostForm(HeaderMap{{"X-T", "1"}}, {FormPart{"f", std::string(2 << 20, 'y'), "f.bin", "a/b"}},
                ProgressCallback());
  auto request = server.requests().at(0);
  EXPECT_TRUE(HeaderLines(request, "Expect").empty());
  EXPECT_EQ(HeaderLines(request, "X-T"), std::vector<std::string>{"1"});
  EXPECT_EQ(HeaderLines(request, "Content-Type").at(0).rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_NE(request.find("Content-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\r\n"
                         "Content-Type: a/b\r\n"),
            std::string::npos);
}

TEST(HttpWire, EarlyHintsThenTheAnswerGivesTheAnswer) {
  RawListener server(
      {"HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Final: yes\r\n\r\nok"});
  auto result = HttpClient(server.url()).Get();
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->GetHeaderValue("X-Final"), "yes");
  EXPECT_FALSE(result->HasHeader("Link"));
  EXPECT_EQ(result->body, "ok");
}

TEST(HttpWire, AReplyCutShortKeepsWhatArrived) {
  RawListener server({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"});
  auto result = HttpClient(server.url()).Get();
  EXPECT_EQ(result.code, 18);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "abc");
}

TEST(HttpWire, PortGivenApartReplacesTheUrlPort) {
  RawListener server({kOk});
  std::string port = server.url().substr(std::string("http://127.0.0.1:").size());
  port.pop_back();
  HttpClient client("http://127.0.0.1:1/", std::stol(port));
  EXPECT_EQ(client.Get()->status, 200);
  EXPECT_EQ(client.GetPrimaryIp(), "127.0.0.1");
  EXPECT_EQ(client.GetPrimaryPort(), std::stol(port));
}

}  // namespace

namespace {

using async_http_client::internal::CurlHandle;

TEST(CurlHandleWire, DuplicateKeepsOptionsAndResetDropsThem) {
  RawListener server({kOk, kOk});
  CurlHandle handle;
  std::string body;
  handle.SetOpt(CURLOPT_URL, server.url("/dup"));
  handle.SetOpt(CURLOPT_WRITEFUNCTION, &async_http_client::OnReceiveHeader);
  handle.SetOpt(CURLOPT_WRITEDATA, static_cast<void*>(&body));
  auto copy = handle.Duplicate();
  EXPECT_EQ(copy->Perform(), CURLE_OK);
  EXPECT_EQ(body, "ok");
  long status = 0;
  copy->GetInfo(CURLINFO_RESPONSE_CODE, status);
  EXPECT_EQ(status, 200);
  std::string ip;
  copy->GetInfo(CURLINFO_PRIMARY_IP, ip);
  EXPECT_EQ(ip, "127.0.0.1");
  handle.Reset();
  EXPECT_EQ(handle.Perform(), CURLE_URL_MALFORMAT);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(CurlHandleWire, RefusedOptionCarriesTheErrorBufferText) {
  CurlHandle handle;
  handle.SetOpt(CURLOPT_RESUME_FROM_LARGE, -1LL);
  try {
    handle.SetOpt(CURLOPT_RESUME_FROM_LARGE, -2LL);
    FAIL() << "no exception";
  } catch (const async_http_client::LibcurlRuntimeError& e) {
    EXPECT_EQ(e.GetCode(), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_STREQ(e.what(), "");  // libcurl writes no text for a refused option
  }
}

}  // namespace
