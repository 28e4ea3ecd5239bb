// DownloadFileByHttp against the maker's server, into files on the machine's drives.
#include "http/DownloadFile.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "host_files.h"
#include "http/HttpClient.h"
#include "maker_server.h"
#include "md5sum.h"
#include "qx/testing.h"

namespace {

using qx::test::MakerServer;

constexpr size_t kSize = 3 * 1024 * 1024;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
std::wstring Upper(const std::string& hex) {
  std::wstring out = Wide(hex);
  std::transform(out.begin(), out.end(), out.begin(), ::towupper);
  return out;
}

// A loopback port that nothing listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

class DownloadFileTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    source_ = server_->put_file("a.bin", qx::test::RandomBytes(kSize, 21));
    async_http_client::SetDefaultCaInfo(server_->ca_file());
  }
  static void TearDownTestSuite() {
    async_http_client::SetDefaultCaInfo("");
    delete server_;
  }
  static std::wstring Url(const std::string& path) { return Wide(server_->url() + path); }
  // A task for the source file into D:\dl\a.bin.
  static void Fill(DownloadFileTask& task, std::vector<int32_t>* progress) {
    task.SetSaveDir(L"D:\\dl");
    task.SetFileName(L"a.bin");
    task.SetFileSize(kSize);
    if (progress) task.SetProgressCallback([progress](int32_t p) { progress->push_back(p); });
  }
  std::string Target() const { return machine_.Path("drives/D/dl/a.bin"); }
  size_t Requests() const { return server_->log().size(); }

  static MakerServer* server_;
  static std::string source_;
  qx::test::TempMachine machine_;
};

MakerServer* DownloadFileTest::server_ = nullptr;
std::string DownloadFileTest::source_;

TEST_F(DownloadFileTest, MissingTextsAreNamedUrlFirst) {
  struct Case {
    const char* what;
    const wchar_t *url, *folder, *name;
    const wchar_t* error;
  } cases[] = {
      {"all empty", L"", L"", L"", L"未设置下载链接"},
      {"folder and name empty", L"https://x/a", L"", L"", L"未设置保存路径"},
      {"name empty", L"https://x/a", L"D:\\dl", L"", L"未设置保存文件名"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadFileTask task(c.url);
    task.SetSaveDir(c.folder);
    task.SetFileName(c.name);
    std::wstring digest;
    EXPECT_EQ(DownloadFileByHttp(task, digest), -2);
    EXPECT_EQ(task.GetErrorText(), c.error);
  }
}

TEST_F(DownloadFileTest, FileArrivesWithItsDigestAndProgressRisesTo100) {
  DownloadFileTask task(Url("/files/a.bin"));
  std::vector<int32_t> progress;
  Fill(task, &progress);
  std::wstring digest;
  ASSERT_EQ(DownloadFileByHttp(task, digest), 0);
  EXPECT_EQ(digest, Upper(qx::test::Md5sum(source_)));
  EXPECT_EQ(qx::test::Md5sum(Target()), qx::test::Md5sum(source_));
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(task.GetErrorText(), L"");
}

// The digest runs behind the transfer with a bounded backlog of a few MiB: a file many times that
// size passes through the backlog full, and the digest still covers every byte in order.
TEST_F(DownloadFileTest, ADigestOfAFileFarLargerThanTheDigestBacklogMatchesMd5sum) {
  const std::string big = server_->put_file("big.bin", qx::test::RandomBytes(24 * 1024 * 1024, 22));
  DownloadFileTask task(Url("/files/big.bin"));
  task.SetSaveDir(L"D:\\dl");
  task.SetFileName(L"big.bin");
  std::wstring digest;
  ASSERT_EQ(DownloadFileByHttp(task, digest), 0);
  EXPECT_EQ(digest, Upper(qx::test::Md5sum(big)));
  EXPECT_EQ(qx::test::Md5sum(machine_.Path("drives/D/dl/big.bin")), qx::test::Md5sum(big));
}

TEST_F(DownloadFileTest, ACompleteFileIsKeptOnlyWhenTheCallerVouchesForIt) {
  DownloadFileTask task(Url("/files/a.bin"));
  Fill(task, nullptr);
  std::wstring digest;
  ASSERT_EQ(DownloadFileByHttp(task, digest), 0);
  const size_t before = Requests();
  std::vector<int32_t> progress;
  Fill(task, &progress);
  std::wstring vouched = L"given";
  EXPECT_EQ(DownloadFileByHttp(task, vouched), 0);
  EXPECT_EQ(vouched, L"given");
  EXPECT_EQ(progress, std::vector<int32_t>{100});
  EXPECT_EQ(Requests(), before);
  std::wstring empty;
  EXPECT_EQ(DownloadFileByHttp(task, empty), 0);
  EXPECT_EQ(empty, digest);
  server_->await_log([&](const nlohmann::json&) { return Requests() > before; });
  EXPECT_EQ(Requests(), before + 1);
}

TEST_F(DownloadFileTest, AFileOfAnotherSizeIsReplacedWhole) {
  struct Case {
    const char* what;
    size_t size;
  } cases[] = {{"longer", kSize + 100}, {"shorter", 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hostfs::Put("drives/D/dl/a.bin", std::string(c.size, 'x'));
    DownloadFileTask task(Url("/files/a.bin"));
    Fill(task, nullptr);
    std::wstring digest;
    ASSERT_EQ(DownloadFileByHttp(task, digest), 0);
    EXPECT_EQ(qx::test::Md5sum(Target()), qx::test::Md5sum(source_));
    EXPECT_EQ(digest, Upper(qx::test::Md5sum(source_)));
  }
}

TEST_F(DownloadFileTest, FailuresGiveTheirCodesAndTexts) {
  const std::wstring closed = L"https://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/files/a.bin";
  struct Case {
    const char* what;
    std::wstring url;
    int32_t code;
    const wchar_t* error;
  } cases[] = {
      {"not found", Url("/files/none.bin"), 404, L"网页访问失败"},
      {"error status", Url("/files/a.bin?status=500"), 500, L"网页访问失败"},
      {"cut", Url("/files/a.bin?cut=100000"), CURLE_PARTIAL_FILE, L"网络异常"},
      {"closed port", closed, CURLE_COULDNT_CONNECT, L"网络异常"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadFileTask task(c.url);
    Fill(task, nullptr);
    std::wstring digest;
    EXPECT_EQ(DownloadFileByHttp(task, digest), c.code);
    EXPECT_EQ(task.GetErrorText(), c.error);
    EXPECT_EQ(digest, L"");
  }
}

TEST_F(DownloadFileTest, CancelDuringTheTransferStopsIt) {
  DownloadFileTask task(Url("/files/a.bin"));
  Fill(task, nullptr);
  task.SetProgressCallback([&task](int32_t percent) {
    if (percent >= 33) task.Cancel();
  });
  std::wstring digest;
  EXPECT_EQ(DownloadFileByHttp(task, digest), -99);
  EXPECT_EQ(task.GetErrorText(), L"用户取消");
  EXPECT_LT(hostfs::Get("drives/D/dl/a.bin").size(), kSize);
}

// The server says nothing for a minute: only the progress reports between blocks see the cancel.
TEST_F(DownloadFileTest, CancelReachesAStalledTransfer) {
  DownloadFileTask task(Url("/files/a.bin?delay_ms=60000"));
  Fill(task, nullptr);
  task.Cancel();
  std::wstring digest;
  EXPECT_EQ(DownloadFileByHttp(task, digest), -99);
  EXPECT_EQ(task.GetErrorText(), L"用户取消");
}

TEST_F(DownloadFileTest, AFullDriveIsAFailure) {
  machine_.Set("drives.D.size", 1024 * 1024);
  DownloadFileTask task(Url("/files/a.bin"));
  Fill(task, nullptr);
  std::wstring digest;
  EXPECT_EQ(DownloadFileByHttp(task, digest), -3);
  EXPECT_EQ(task.GetErrorText(), L"写入文件失败");
  EXPECT_EQ(digest, L"");
}

TEST_F(DownloadFileTest, NoPercentWithoutAnExpectedSize) {
  DownloadFileTask task(Url("/files/a.bin"));
  std::vector<int32_t> progress;
  Fill(task, &progress);
  task.SetFileSize(0);
  std::wstring digest;
  ASSERT_EQ(DownloadFileByHttp(task, digest), 0);
  EXPECT_EQ(progress, std::vector<int32_t>{100});
}

}  // namespace
