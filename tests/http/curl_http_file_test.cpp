// Resumable file downloads and the download queue against the maker's server, into files on the
// machine's drives.
#include "CurlHttp/CurlHttpFile.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "host_files.h"
#include "http/HttpClient.h"
#include "maker_server.h"
#include "md5sum.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "raw_listener.h"
#include "thread_wait.h"

namespace {

using qx::test::MakerServer;

constexpr size_t kSize = 2 * 1024 * 1024;

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records what a file reports.
class Reports : public CCurlHttpFileInterface {
 public:
  int onFileProgress(CCurlHttpFile*, int64_t downloaded, int64_t total) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (downloaded > 0 && first_ == 0) first_ = downloaded;
    last_ = downloaded;
    total_ = total;
    seen_ = downloaded > 0;
    return 0;
  }
  int64_t First() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }
  std::atomic<bool> seen_{false};

 private:
  std::mutex mutex_;
  int64_t first_ = 0, last_ = 0, total_ = 0;
};

class CurlHttpFileTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    source_ = server_->put_file("a.bin", qx::test::RandomBytes(kSize, 31));
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override {
    async_http_client::SetDefaultCaInfo(server_->ca_file());
    hostfs::Put("drives/D/dl/keep", "");
  }
  void TearDown() override {
    async_http_client::SetDefaultCaInfo("");
    std::remove((server_->data_dir() + "/faults.json").c_str());
  }
  static std::string Url(const std::string& path) { return server_->url() + path; }
  static std::string Source() { return ReadHost(source_); }
  std::string Host(const std::string& relative) const { return machine_.Path("drives/D/" + relative); }
  static size_t Ranged(const std::string& target) {
    size_t n = 0;
    for (const auto& entry : server_->log())
      n += entry["target"] == target && entry["range"].is_string() && entry["range"] != "";
    return n;
  }

  static MakerServer* server_;
  static std::string source_;
  qx::test::TempMachine machine_;
};

MakerServer* CurlHttpFileTest::server_ = nullptr;
std::string CurlHttpFileTest::source_;

TEST_F(CurlHttpFileTest, ResumeKeepsACompleteFileContinuesAPartOneAndOtherwiseStartsAgain) {
  struct Case {
    const char* what;
    size_t present;
    bool resume;
    bool finished;
    int64_t firstReport;  // 0: no report expected
  } cases[] = {
      {"whole file, resume", kSize, true, false, 0},
      {"half, resume", kSize / 2, true, true, kSize / 2},
      {"half, no resume", kSize / 2, false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hostfs::Put("drives/D/dl/f.bin", Source().substr(0, c.present) + (c.resume ? "" : std::string(10, 'x')));
    CCurlHttpFile file(L"D:\\dl\\f.bin", Url("/files/a.bin"), "", 0, 0, false);
    Reports reports;
    file.setCallback(&reports);
    file.setResume(c.resume);
    EXPECT_TRUE(file.request()) << hostfs::Get("drives/D/dl/f.bin").size();
    EXPECT_EQ(file.isFinished(), c.finished);
    EXPECT_TRUE(ReadHost(Host("dl/f.bin")) == Source());
    if (c.firstReport > 1) {
      EXPECT_GE(reports.First(), c.firstReport);
    }
    if (c.firstReport == 0) {
      EXPECT_EQ(reports.First(), 0);
    }
    std::string response = "x";
    file.getResponse(response);
    EXPECT_EQ(response, "");
  }
  EXPECT_EQ(Ranged("/files/a.bin"), 1u);
  EXPECT_EQ(server_->await_log([](const nlohmann::json& e) { return e["range"] != ""; })["range"],
            "bytes=" + std::to_string(kSize / 2) + "-");
}

TEST_F(CurlHttpFileTest, ACutTransferIsResumedToTheWholeFile) {
  std::ofstream(server_->data_dir() + "/faults.json") << R"([{"path": "/files/a.bin", "cut": 500000, "times": 2}])";
  CCurlHttpFile file(L"D:\\dl\\c.bin", Url("/files/a.bin"), "", 0, 0, false);
  file.setResume(true);
  EXPECT_FALSE(file.request());
  EXPECT_EQ(file.getLastCode(), CURLE_PARTIAL_FILE);
  EXPECT_TRUE(file.request());
  EXPECT_TRUE(ReadHost(Host("dl/c.bin")) == Source());
}

TEST_F(CurlHttpFileTest, FailuresLeaveTheirTexts) {
  struct Case {
    const char* what;
    std::string url;
    std::wstring path;
    int timeoutMs;
    const wchar_t* text;
    int code;
  } cases[] = {
      {"error status", Url("/files/a.bin?status=500"), L"D:\\dl\\s.bin", 0, L"remote file size can't get,", 0},
      {"no folder", Url("/files/a.bin"), L"D:\\none\\s.bin", 0, L"file can't open,D:\\none\\s.bin", 0},
      {"total time-out", Url("/files/a.bin?slow=200000"), L"D:\\dl\\t.bin", 500, L"", CURLE_OPERATION_TIMEDOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hostfs::Put("drives/D/dl/keep", "");
    CCurlHttpFile file(c.path, c.url, "", 0, c.timeoutMs, false);
    EXPECT_FALSE(file.request());
    EXPECT_EQ(std::wstring(file.GetErrMsg()).find(c.text), 0u) << qx::utf8::Encode(file.GetErrMsg());
    EXPECT_EQ(file.getLastCode(), c.code);
  }
  EXPECT_EQ(hostfs::Get("drives/D/dl/s.bin"), "");
}

TEST_F(CurlHttpFileTest, AnErrorPageIsNeverAFinishedFile) {
  // The size probe sees a length; the transfer gets an error page of that length.
  RawListener server(
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", "HTTP/1.1 500 Oops\r\nContent-Length: 10\r\n\r\n0123456789"});
  hostfs::Put("drives/D/dl/keep", "");
  CCurlHttpFile file(L"D:\\dl\\e.bin", server.url("/e"), "", 0, 0, false);
  EXPECT_FALSE(file.request());
  EXPECT_EQ(file.getLastCode(), CURLE_HTTP_RETURNED_ERROR);
  EXPECT_EQ(hostfs::Get("drives/D/dl/e.bin"), "");
}

TEST_F(CurlHttpFileTest, NamesStayPlain) {
  auto reply = [](const std::string& disposition) {
    return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nContent-Disposition: attachment; filename=" + disposition +
           "\r\n\r\n";
  };
  struct Case {
    const char* what;
    std::string disposition;
    std::string path;
    std::wstring name;
  } cases[] = {
      {"quoted with a semicolon", "\"a.zip\";", "/x/y", L"a.zip"},
      {"climbing", "../../x", "/x/y", L""},
      {"drive letter", "C:\\x", "/x/y", L""},
      {"url with a blank and a query", "", "/x/a%20b.iso?x=1", L"a b.iso"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawListener server(
        {c.disposition.empty() ? std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") : reply(c.disposition)});
    std::wstring name = L"stale";
    EXPECT_EQ(CCurlHttpFile::getFileNameFromHeader(server.url(c.path), nullptr, name), !c.name.empty());
    EXPECT_EQ(name, c.name);
  }
}

TEST_F(CurlHttpFileTest, CancelBeforeHasNoEffectAndDuringStops) {
  CCurlHttpFile before(L"D:\\dl\\b.bin", Url("/files/a.bin"), "", 0, 0, false);
  before.setCancel(true);
  EXPECT_TRUE(before.request());

  CCurlHttpFile during(L"D:\\dl\\d.bin", Url("/files/a.bin?slow=500000"), "", 0, 0, false);
  Reports reports;
  during.setCallback(&reports);
  std::thread canceller([&] {
    qx::test::Until(reports.seen_);
    during.setCancel(true);
  });
  EXPECT_FALSE(during.request());
  canceller.join();
  EXPECT_EQ(during.getLastCode(), CURLE_ABORTED_BY_CALLBACK);
}

TEST_F(CurlHttpFileTest, PauseAndResumeAreTakenAndTheFileCompletes) {
  CCurlHttpFile file(L"D:\\dl\\p.bin", Url("/files/a.bin?slow=2000000"), "", 0, 0, false);
  Reports reports;
  file.setCallback(&reports);
  EXPECT_FALSE(file.pause());
  std::atomic<bool> paused{false}, resumed{false};
  std::thread user([&] {
    qx::test::Until(reports.seen_);
    paused = file.pause();
    resumed = file.resume();
  });
  EXPECT_TRUE(file.request());
  user.join();
  EXPECT_TRUE(paused);
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(ReadHost(Host("dl/p.bin")) == Source());
}

class Owner : public CCurlHttpFileMgrInterface2 {
 public:
  int onMgrProgress(CCurlHttpFileMgr*, CCurlHttpFile* file, int64_t downloaded, int64_t) override {
    if (downloaded > 0) started_.insert(file);
    return 0;
  }
  void onMgrFinish(CCurlHttpFileMgr*, CCurlHttpFile* file, bool success) override {
    if (finished_ == 0) startedAtFirstFinish_ = started_.size();
    results_[file] = success;
    ++finished_;
  }
  bool onMgrRetry(CCurlHttpFileMgr*, CCurlHttpFile*, uint64_t attempt) override {
    retries_.push_back(attempt);
    return stopAt_ >= 0 && attempt == static_cast<uint64_t>(stopAt_);
  }
  std::set<CCurlHttpFile*> started_;
  std::map<CCurlHttpFile*, bool> results_;
  std::atomic<int> finished_{0};
  size_t startedAtFirstFinish_ = 0;
  std::vector<uint64_t> retries_;
  int stopAt_ = -1;
};

TEST_F(CurlHttpFileTest, RetriesMakeFourRequestsUnlessTheOwnerStopsThem) {
  struct Case {
    const char* what;
    int stopAt;
    size_t requests;
  } cases[] = {{"three retries", -1, 4}, {"owner stops at the second", 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = std::string("/files/none-") + std::to_string(c.stopAt) + ".bin";
    Owner owner;
    owner.stopAt_ = c.stopAt;
    {
      CCurlHttpFileMgr mgr;
      mgr.setOwner(&owner);
      mgr.setRetryCount(3);
      mgr.addDownload(Url(target), L"D:\\dl\\r.bin", nullptr);
      mgr.start();
      qx::test::Until([&] { return owner.finished_.load() == 1; });
    }
    auto count = [&] {
      size_t n = 0;
      for (const auto& entry : server_->log()) n += entry["target"] == target;
      return n;
    };
    // The server writes its log after the answer: wait for the last line, then check no more came.
    server_->await_log([&](const nlohmann::json&) { return count() >= c.requests; });
    EXPECT_EQ(count(), c.requests);
  }
}

TEST_F(CurlHttpFileTest, TenQueuedFilesRunAtOnceAndAnIdleFileIsReused) {
  Owner owner;
  CCurlHttpFileMgr mgr;
  mgr.setOwner(&owner);
  hostfs::Put("drives/D/q/keep", "");
  std::vector<CCurlHttpFile*> files;
  for (int i = 0; i < 10; ++i)
    files.push_back(mgr.addDownload(Url("/files/a.bin?slow=1000000"), L"D:\\q\\" + std::to_wstring(i), nullptr));
  EXPECT_EQ(mgr.getWaitingCount(), 10u);
  mgr.start();
  qx::test::Until([&] { return owner.finished_.load() == 10; });
  EXPECT_EQ(owner.startedAtFirstFinish_, 10u);
  for (auto* file : files) EXPECT_TRUE(owner.results_[file]);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(ReadHost(Host("q/" + std::to_string(i))) == Source());
  EXPECT_EQ(mgr.getRunningCount(), 10u);
  CCurlHttpFile* again = mgr.addDownload(Url("/files/a.bin"), L"D:\\q\\again", nullptr);
  EXPECT_NE(std::find(files.begin(), files.end(), again), files.end());
  qx::test::Until([&] { return owner.finished_.load() == 11; });
  EXPECT_TRUE(ReadHost(Host("q/again")) == Source());
}

}  // namespace
