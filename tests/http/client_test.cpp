// The HTTP client against the maker's server over HTTPS with the test CA.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "http/HttpClient.h"
#include "maker_server.h"
#include "md5sum.h"

namespace {

using namespace async_http_client;
using qx::test::MakerServer;

constexpr size_t kSize = 4 * 1024 * 1024;

class HttpClientTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    file_ = new std::string(qx::test::RandomBytes(kSize, 11));
    path_ = server_->put_file("a.bin", *file_);
    SetDefaultCaInfo(server_->ca_file());
  }
  static void TearDownTestSuite() {
    SetDefaultCaInfo("");
    delete server_;
    delete file_;
  }
  static std::string Url(const std::string& path) { return server_->url() + path; }
  static const std::string& File() { return *file_; }
  static nlohmann::json Echo(const ResponseResult& result) {
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result->status, 200);
    return nlohmann::json::parse(result->body);
  }

  static MakerServer* server_;
  static std::string* file_;
  static std::string path_;
};

MakerServer* HttpClientTest::server_ = nullptr;
std::string* HttpClientTest::file_ = nullptr;
std::string HttpClientTest::path_;

TEST_F(HttpClientTest, GetDeliversTheFile) {
  auto result = HttpClient(Url("/files/a.bin")).Get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->version, "HTTP/1.1");
  EXPECT_EQ(result->GetHeaderValueU64("content-length"), kSize);
  EXPECT_EQ(qx::test::Md5sumOf(result->body), qx::test::Md5sum(path_));
}

TEST_F(HttpClientTest, QueryReachesTheServerEncodedInNameOrder) {
  auto result = HttpClient(Url("/files/a.bin")).Get(QueryParams{{"b", "1 2"}, {"a", "x"}});
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(server_->await_log_target("/files/a.bin?a=x&b=1%202")["status"], 200);
}

TEST_F(HttpClientTest, ReceiveCallbackTakesTheBodyBlockByBlock) {
  std::string got;
  int blocks = 0;
  auto result = HttpClient(Url("/files/a.bin")).Get([&](const char* data, size_t n) {
    got.append(data, n);
    ++blocks;
    return true;
  });
  EXPECT_EQ(result.code, 0);
  EXPECT_GT(blocks, 1);
  EXPECT_EQ(result->body, "");
  EXPECT_TRUE(got == File());
}

TEST_F(HttpClientTest, ReceiveFalseStopsWith23AndKeepsEarlierBlocks) {
  std::string got;
  auto result = HttpClient(Url("/files/a.bin?stop=receive")).Get([&](const char* data, size_t n) {
    if (!got.empty()) return false;
    got.append(data, n);
    return true;
  });
  EXPECT_EQ(result.code, 23);
  EXPECT_EQ(result->status, 200);
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(got == File().substr(0, got.size()));
}

TEST_F(HttpClientTest, ProgressFalseStopsWith42) {
  int calls = 0;
  auto result = HttpClient(Url("/files/a.bin")).Get([&](uint64_t, uint64_t) {
    ++calls;
    return false;
  });
  EXPECT_EQ(result.code, 42);
  EXPECT_EQ(calls, 1);
}

TEST_F(HttpClientTest, ProgressNeverSeesTheEndAndSeesZeroWhileTheTotalIsUnknown) {
  for (std::string query : {"", "?chunked=1"}) {
    SCOPED_TRACE(query);
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    auto result = HttpClient(Url("/files/a.bin" + query))
                      .Get(
                          HeaderMap(), [](const char*, size_t) { return true; },
                          [&](uint64_t done, uint64_t total) {
                            seen.emplace_back(done, total);
                            return true;
                          });
    EXPECT_EQ(result.code, 0);
    ASSERT_FALSE(seen.empty());
    for (auto [done, total] : seen) {
      EXPECT_NE(done, total);
      EXPECT_EQ(total, query.empty() ? kSize : 0u);
    }
    EXPECT_GT(seen.back().first, 0u);
  }
}

TEST_F(HttpClientTest, RedirectIsNotFollowed) {
  auto result = HttpClient(Url("/files/a.bin")).Get(QueryParams{{"status", "302"}, {"location", "/files/a.bin"}});
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result->status, 302);
  EXPECT_EQ(result->location, "/files/a.bin");
  EXPECT_EQ(result->body, "status 302\n");
}

TEST_F(HttpClientTest, ResumeAsksForTheTail) {
  const int64_t from = kSize - 1000;
  HttpClient client(Url("/files/a.bin?resume=1"));
  client.SetResumeFrom(from);
  auto result = client.Get();
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result->status, 206);
  EXPECT_TRUE(result->body == File().substr(from));
  EXPECT_EQ(server_->await_log_target("/files/a.bin?resume=1")["range"], "bytes=" + std::to_string(from) + "-");
}

TEST_F(HttpClientTest, CutTransferGives18WithWhatArrived) {
  auto result = HttpClient(Url("/files/a.bin?cut=1000")).Get();
  EXPECT_EQ(result.code, 18);
  EXPECT_EQ(result->status, 200);
  EXPECT_TRUE(result->body == File().substr(0, 1000));
}

TEST_F(HttpClientTest, ClosedPortGives7WithoutException) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  HttpClient client("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x");
  client.SetConnectTimeout(3000);
  auto result = client.Get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result.code, 7);
  EXPECT_EQ(result->status, -1);
}

TEST_F(HttpClientTest, PostBodyWithNulBytesArrivesWhole) {
  std::string body = qx::test::RandomBytes(200000, 3);
  ASSERT_NE(body.find('\0'), std::string::npos);
  auto echo = Echo(HttpClient(Url("/echo")).Post(body, "application/octet-stream"));
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"]["length"], body.size());
  EXPECT_EQ(echo["body"]["md5"], qx::test::Md5sumOf(body));
}

// A provider that hands over `chunk` bytes from the offset it is given, through the stream.
PartDataProvider Provider(const std::string& content, size_t chunk) {
  return [content, chunk](uint64_t offset, DataSink& sink) {
    if (offset >= content.size()) return true;
    size_t n = std::min<size_t>(chunk, content.size() - offset);
    sink.os.write(content.data() + offset, static_cast<std::streamsize>(n));
    return true;
  };
}

// A provider that reads on from where it stopped, as from a stream, in blocks larger than any
// read buffer; it relies on nothing it wrote being lost.
PartDataProvider SequentialProvider(const std::string& content, size_t block) {
  auto position = std::make_shared<size_t>(0);
  return [content, block, position](uint64_t offset, DataSink& sink) {
    EXPECT_EQ(offset, *position);
    size_t n = std::min(block, content.size() - *position);
    sink.write(content.data() + *position, n);
    *position += n;
    return true;
  };
}

TEST_F(HttpClientTest, MultipartStreamPartsArriveWhole) {
  std::string one = qx::test::RandomBytes(300000, 5), two = qx::test::RandomBytes(700001, 6);
  std::vector<FormStreamPart> stream = {
      {"one", Provider(one, 4095), "one.bin", "application/x-one", int64_t(one.size())},
      {"two", SequentialProvider(two, 300000), "", "text/plain", int64_t(two.size())}};
  auto echo = Echo(HttpClient(Url("/echo")).PostForm({}, stream, ProgressCallback()));
  ASSERT_EQ(echo["parts"].size(), 2u);
  EXPECT_EQ(echo["parts"][0]["name"], "one");
  EXPECT_EQ(echo["parts"][0]["filename"], "one.bin");
  EXPECT_EQ(echo["parts"][0]["content_type"], "application/x-one");
  EXPECT_EQ(echo["parts"][0]["length"], one.size());
  EXPECT_EQ(echo["parts"][0]["md5"], qx::test::Md5sumOf(one));
  EXPECT_EQ(echo["parts"][1]["name"], "two");
  EXPECT_EQ(echo["parts"][1]["filename"], "");
  EXPECT_EQ(echo["parts"][1]["length"], two.size());
  EXPECT_EQ(echo["parts"][1]["md5"], qx::test::Md5sumOf(two));
  // The caller's list is not advanced.
  EXPECT_EQ(stream[0].offset, 0u);
}

TEST_F(HttpClientTest, MultipartMemoryPartsComeBeforeStreamParts) {
  std::string blob = qx::test::RandomBytes(50000, 8);
  std::vector<FormPart> parts = {{"meta", "hello", "", "text/plain"},
                                 {"blob", blob, "blob.bin", "application/octet-stream"}};
  std::vector<FormStreamPart> stream = {{"tail", Provider("xyz", 2), "", "text/plain", 3}};
  std::string got;
  auto result = HttpClient(Url("/echo"))
                    .PostForm(
                        HeaderMap{{"X-T", "1"}}, parts, stream,
                        [&](const char* data, size_t n) {
                          got.append(data, n);
                          return true;
                        },
                        ProgressCallback());
  EXPECT_EQ(result.code, 0);
  auto echo = nlohmann::json::parse(got);
  ASSERT_EQ(echo["parts"].size(), 3u);
  EXPECT_EQ(echo["parts"][0]["name"], "meta");
  EXPECT_EQ(echo["parts"][0]["md5"], qx::test::Md5sumOf("hello"));
  EXPECT_EQ(echo["parts"][1]["filename"], "blob.bin");
  EXPECT_EQ(echo["parts"][1]["md5"], qx::test::Md5sumOf(blob));
  EXPECT_EQ(echo["parts"][2]["name"], "tail");
  EXPECT_EQ(echo["parts"][2]["md5"], qx::test::Md5sumOf("xyz"));
}

TEST_F(HttpClientTest, RefusedOptionThrowsWithLibcurlCode) {
  HttpClient client(Url("/files/a.bin"));
  try {
    client.SetLowSpeedLimit(-1);
    FAIL() << "no exception";
  } catch (const LibcurlRuntimeError& e) {
    EXPECT_EQ(e.GetCode(), 43);
  }
}

TEST_F(HttpClientTest, InvalidUrlThrows) {
  for (std::string url : {Url("/files/a.bin?a=1&"), std::string()}) {
    try {
      HttpClient client(url);
      FAIL() << "no exception for " << url;
    } catch (const RuntimeError& e) {
      EXPECT_STREQ(e.what(), "Error Invalid url!");
    }
  }
}

TEST_F(HttpClientTest, PeerIsVerifiedAgainstTheCaSetting) {
  SetDefaultCaInfo("");
  auto without = HttpClient(Url("/files/a.bin?ca=none")).Get();
  HttpClient own(Url("/files/a.bin?ca=own"));
  own.SetCaInfo(server_->ca_file());
  auto withOwn = own.Get();
  SetDefaultCaInfo(server_->ca_file());
  auto with = HttpClient(Url("/files/a.bin?ca=setting")).Get();
  EXPECT_EQ(without.code, 60);
  EXPECT_EQ(without->status, -1);
  EXPECT_EQ(withOwn->status, 200);
  EXPECT_EQ(with->status, 200);
  // A refused handshake never reaches the server.
  EXPECT_EQ(server_->await_log_target("/files/a.bin?ca=setting")["status"], 200);
  for (const auto& entry : server_->log()) EXPECT_NE(entry["target"], "/files/a.bin?ca=none");
}

TEST_F(HttpClientTest, HostNameIsVerified) {
  MakerServer other("127.0.0.2:0", server_->tls_dir());  // same CA, a name not in the certificate
  auto result = HttpClient(other.url() + "/files/none").Get();
  EXPECT_EQ(result.code, 60);
  EXPECT_EQ(result->status, -1);
}

TEST_F(HttpClientTest, ProxyVariablesAreIgnored) {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    setenv(name, "http://127.0.0.1:9", 1);
  auto result = HttpClient(Url("/files/a.bin?proxy=env")).Get();
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result->status, 200);
}

TEST_F(HttpClientTest, ClientsOnEightThreads) {
  std::vector<std::thread> threads;
  std::vector<int> right(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &right] {
      for (int i = 0; i < 4; ++i) {
        auto result = HttpClient(Url("/files/a.bin")).Get();
        if (result.code == 0 && result->body == File()) ++right[t];
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(right, std::vector<int>(8, 4));
}

}  // namespace
