// The request classes with their error text, against the maker's server and a raw listener.
#include "CurlHttp/CurlHttpBase.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "debug_lines.h"
#include "http/HttpClient.h"
#include "maker_server.h"
#include "md5sum.h"
#include "qx/testing.h"
#include "raw_listener.h"

namespace {

using qx::test::MakerServer;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

class CurlHttpBaseTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    server_->put_file("a.bin", qx::test::RandomBytes(100000, 5));
  }
  static void TearDownTestSuite() { delete server_; }
  void TearDown() override { async_http_client::SetDefaultCaInfo(""); }
  static std::string Url(const std::string& path) { return server_->url() + path; }

  static MakerServer* server_;
  qx::test::TempMachine machine_;
};

MakerServer* CurlHttpBaseTest::server_ = nullptr;

TEST_F(CurlHttpBaseTest, PeerAndHostAreAlwaysVerified) {
  MakerServer other("127.0.0.2:0", server_->tls_dir());
  struct Case {
    const char* what;
    std::string url, caFile, processCa;
    int code;
  } cases[] = {
      {"no CA anywhere", Url("/files/a.bin"), "", "", CURLE_PEER_FAILED_VERIFICATION},
      {"the object's CA file", Url("/files/a.bin"), server_->ca_file(), "", CURLE_OK},
      {"the process-wide CA", Url("/files/a.bin"), "", server_->ca_file(), CURLE_OK},
      {"another host name", other.url() + "/files/a.bin", server_->ca_file(), "", CURLE_PEER_FAILED_VERIFICATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    async_http_client::SetDefaultCaInfo(c.processCa);
    CCurlHttpQuery query(c.url, c.caFile, 0, 0, false);
    EXPECT_EQ(query.request(), c.code == CURLE_OK);
    EXPECT_EQ(query.getLastCode(), c.code);
    EXPECT_EQ(query.isFinished(), c.code == CURLE_OK);
    if (c.code == CURLE_OK) {
      EXPECT_EQ(query.getDataSize(), 100000u);
    }
  }
}

// Asks for a second transfer from inside the first one.
class Reentrant : public CCurlHttpQuery {
 public:
  using CCurlHttpQuery::CCurlHttpQuery;
  size_t onWrite(void* data, size_t size, size_t count) override {
    if (!asked_) {
      asked_ = true;
      busy_ = isBusy();
      nested_ = request();
    }
    return CCurlHttpQuery::onWrite(data, size, count);
  }
  bool asked_ = false, busy_ = false, nested_ = true;
};

TEST_F(CurlHttpBaseTest, ARequestWhileBusyAnswersFalseAndStartsNothing) {
  RawListener server({kOk, kOk});
  Reentrant query(server.url("/r"), "", 0, 0, false);
  EXPECT_TRUE(query.request());
  EXPECT_TRUE(query.busy_);
  EXPECT_FALSE(query.nested_);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(query.isBusy());
  EXPECT_EQ(std::string(query.getData()), "ok");
}

TEST_F(CurlHttpBaseTest, DefaultLinesOncePerRequestAndAddedLinesUntilFreed) {
  RawListener server({kOk, kOk, kOk, kOk, kOk});
  CCurlHttpQuery query(server.url("/h"), "", 0, 0, false);
  ASSERT_TRUE(query.request());
  ASSERT_TRUE(query.request());
  ASSERT_TRUE(query.addHeader("X-Added: 1"));
  ASSERT_TRUE(query.request());
  ASSERT_TRUE(query.request());
  query.freeHeaders();
  ASSERT_TRUE(query.request());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  const std::vector<std::string> added[] = {{}, {}, {"1"}, {"1"}, {}};
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(HeaderLines(requests[i], "Connection"), std::vector<std::string>{"keep-alive"});
    EXPECT_EQ(HeaderLines(requests[i], "Cache-Control"), std::vector<std::string>{"no-cache"});
    EXPECT_EQ(HeaderLines(requests[i], "X-Added"), added[i]);
  }
}

TEST_F(CurlHttpBaseTest, PostBodyWithANulByteArrivesWhole) {
  std::string body("abc\0def", 7);
  CCurlHttpPost post(Url("/echo"), server_->ca_file(), 0, 0, false);
  post.setPostData(body);
  ASSERT_TRUE(post.request());
  auto echo = nlohmann::json::parse(std::string(post.getData(), post.getDataSize()));
  EXPECT_EQ(echo["body"]["length"], 7);
  EXPECT_EQ(echo["body"]["md5"], qx::test::Md5sumOf(body));
}

TEST_F(CurlHttpBaseTest, AnEmptyReplySucceeds) {
  RawListener server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
  CCurlHttpQuery query(server.url("/empty"), "", 0, 0, false);
  EXPECT_TRUE(query.request());
  EXPECT_EQ(query.getDataSize(), 0u);
  EXPECT_STREQ(query.GetErrMsg(), L"");
}

TEST_F(CurlHttpBaseTest, BlanksPlusAndAnsiTextAreEncoded) {
  // "中" in code page 936; the url normaliser of the core utilities reads "+" as a blank, as a
  // form decoder does.
  CCurlHttpQuery query(Url("/files/a b+c\xd6\xd0.bin"), server_->ca_file(), 0, 0, false);
  EXPECT_TRUE(query.request());
  EXPECT_EQ(server_->await_log_target("/files/a%20b%20c%E4%B8%AD.bin")["status"], 404);
}

TEST_F(CurlHttpBaseTest, TheErrorTextHoldsOnlyThisRequestsFailure) {
  CCurlHttpQuery query(Url("/files/a.bin?drop=1"), server_->ca_file(), 0, 0, false);
  EXPECT_FALSE(query.request());
  const std::wstring first = query.GetErrMsg();
  EXPECT_NE(first, L"");
  EXPECT_FALSE(query.request());
  EXPECT_EQ(std::wstring(query.GetErrMsg()), first);
  query.setUrl(Url("/files/a.bin"));
  EXPECT_TRUE(query.request());
  EXPECT_STREQ(query.GetErrMsg(), L"");
  EXPECT_EQ(query.getLastCode(), 0);
}

TEST_F(CurlHttpBaseTest, DebugLinesOnlyWhenVerbose) {
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    qx::test::DebugLines lines;
    CCurlHttpQuery query(Url("/files/a.bin"), server_->ca_file(), 0, 0, verbose);
    ASSERT_TRUE(query.request());
    size_t traced = 0;
    for (const auto& text : lines.Texts()) traced += text.find(" Type:") != std::string::npos;
    EXPECT_EQ(traced > 0, verbose);
  }
}

}  // namespace
