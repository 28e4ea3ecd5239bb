// The asynchronous client on one loop against the maker's server over HTTPS with the test CA.
#include "http/AsyncHttpClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "maker_server.h"
#include "md5sum.h"
#include "thread_wait.h"

namespace {

using namespace async_http_client;
using qx::test::MakerServer;

struct Done {
  int calls = 0;
  int32_t code = -1;
  int32_t status = -1;
  std::string body;
};

class AsyncHttpClientTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    server_->put_file("a.bin", qx::test::RandomBytes(1 << 20, 3));
    server_->put_file("b.bin", qx::test::RandomBytes(300000, 4));
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override { SetDefaultCaInfo(server_->ca_file()); }
  void TearDown() override { SetDefaultCaInfo(""); }

  static std::string Url(const std::string& path) { return server_->url() + path; }
  // A client on `loop` whose completion lands in `done`.
  static std::shared_ptr<AsyncHttpClient> Client(CurlMultiLoop& loop, const std::string& path, Done& done) {
    auto client = std::make_shared<AsyncHttpClient>(loop, Url(path));
    client->SetCompletionCallback([&done](std::shared_ptr<AsyncHttpClient>, ResponseResult result) {
      ++done.calls;
      done.code = result.code;
      done.status = result->status;
      done.body = result->body;
    });
    return client;
  }
  static std::string FileMd5(const std::string& name) { return qx::test::Md5sum(server_->files_dir() + "/" + name); }

  static MakerServer* server_;
};

MakerServer* AsyncHttpClientTest::server_ = nullptr;

TEST_F(AsyncHttpClientTest, EmptyLoopReturnsAtOnce) {
  CurlMultiLoop loop;
  loop.Run();
  EXPECT_FALSE(loop.IsRunning());
}

TEST_F(AsyncHttpClientTest, TwoClientsCompleteOnOneRunAndTheCallerMayDropItsOwners) {
  CurlMultiLoop loop;
  Done a, b;
  Client(loop, "/files/a.bin", a)->Get();
  Client(loop, "/files/b.bin", b)->Get(QueryParams{{"x", "1"}});
  loop.Run();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(qx::test::Md5sumOf(a.body), FileMd5("a.bin"));
  EXPECT_EQ(qx::test::Md5sumOf(b.body), FileMd5("b.bin"));
  EXPECT_EQ(server_->await_log_target("/files/b.bin?x=1")["status"], 200);
}

TEST_F(AsyncHttpClientTest, PostSendsTheClientsCopyOfABodyWithNulBytes) {
  CurlMultiLoop loop;
  Done done;
  std::string body("a\0b\0c", 5);
  Client(loop, "/echo", done)->Post(std::string(body), "application/octet-stream");
  loop.Run();
  ASSERT_EQ(done.status, 200);
  auto echo = nlohmann::json::parse(done.body);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"]["length"], 5);
  EXPECT_EQ(echo["body"]["md5"], qx::test::Md5sumOf(body));
}

TEST_F(AsyncHttpClientTest, StopFromAnotherThreadReturnsAndALaterRunFinishes) {
  CurlMultiLoop loop;
  Done done;
  Client(loop, "/files/b.bin?delay_ms=3000", done)->Get();
  std::thread stopper([&] {
    qx::test::Until([&] { return loop.IsRunning(); });
    loop.Stop();
  });
  loop.Run();
  stopper.join();
  EXPECT_EQ(done.calls, 0);
  loop.Run();
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(qx::test::Md5sumOf(done.body), FileMd5("b.bin"));
}

TEST_F(AsyncHttpClientTest, ACompletionStartsARequestThatTheSameRunCompletes) {
  CurlMultiLoop loop;
  Done second;
  auto first = std::make_shared<AsyncHttpClient>(loop, Url("/files/a.bin"));
  first->SetCompletionCallback([&](std::shared_ptr<AsyncHttpClient> client, ResponseResult) {
    Client(client->GetLoop(), "/files/b.bin", second)->Get();
  });
  first->Get();
  first.reset();
  loop.Run();
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(second.status, 200);
}

TEST_F(AsyncHttpClientTest, AddFromAnotherThreadWhileRunWaitsIsCompletedByThatRun) {
  CurlMultiLoop loop;
  Done slow, added;
  Client(loop, "/files/b.bin?delay_ms=3000", slow)->Get();
  std::thread adder([&] {
    qx::test::Until([&] { return loop.IsRunning(); });
    Client(loop, "/files/a.bin", added)->Get();
  });
  loop.Run();
  adder.join();
  EXPECT_EQ(added.calls, 1);
  EXPECT_EQ(slow.calls, 1);
  EXPECT_EQ(qx::test::Md5sumOf(added.body), FileMd5("a.bin"));
}

TEST_F(AsyncHttpClientTest, RefusedRequests) {
  CurlMultiLoop loop;
  AsyncHttpClient unshared(loop, Url("/files/a.bin"));
  EXPECT_THROW(unshared.Get(), std::bad_weak_ptr);
  auto client = std::make_shared<AsyncHttpClient>(loop, Url("/files/a.bin"));
  client->Get();
  EXPECT_THROW(client->Get(), RuntimeError);
  EXPECT_THROW(AsyncHttpClient(loop, Url("/files/a.bin?")), RuntimeError);
}

TEST_F(AsyncHttpClientTest, WithoutTheTestCaTheServerIsNotTrusted) {
  SetDefaultCaInfo("");
  CurlMultiLoop loop;
  Done done;
  Client(loop, "/files/a.bin", done)->Get();
  loop.Run();
  EXPECT_EQ(done.code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(AsyncHttpClientTest, ALoopDestroyedWithPendingTransfersReleasesThem) {
  std::weak_ptr<AsyncHttpClient> watch;
  {
    CurlMultiLoop loop;
    Done done;
    auto client = Client(loop, "/files/a.bin?delay_ms=3000", done);
    watch = client;
    client->Get();
    client.reset();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
