// A tool file from the maker's server: the size probe, the progress on the manual clock, and
// every transfer that does not end whole leaving no file.
#include "ToolDownload.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host_files.h"
#include "manual_clock.h"
#include "qx/clock.h"
#include "toolbox_fixture.h"

namespace {

using Json = nlohmann::json;

class ToolDownload : public qx::test::WithToolServer {
 protected:
  std::string Url(const std::string& name) const { return server_->url() + "/files/" + name; }
};

// A kept file is the same file; a fetched one arrives under another name and is renamed.
ino_t Inode(const std::string& relative) {
  struct stat st {};
  return stat(hostfs::Path(relative).c_str(), &st) == 0 ? st.st_ino : 0;
}

struct Report {
  int32_t percent;
  int32_t speed;
  uint64_t at;
};

TEST_F(ToolDownload, AFileOfTheAnnouncedSizeIsKeptAndAnotherReplaced) {
  Start();
  std::string body = qx::test::RandomBytes(300000, 1);
  server_->put_file("a.bin", body);
  EXPECT_EQ(DownloadToolFile(L"C:\\dl\\x", L"a.exe", Url("a.bin"), nullptr), L"C:\\dl\\x\\a.exe");
  EXPECT_TRUE(hostfs::Get("drives/C/dl/x/a.exe") == body);
  ino_t first = Inode("drives/C/dl/x/a.exe");
  DownloadToolFile(L"C:\\dl\\x", L"a.exe", Url("a.bin"), nullptr);
  EXPECT_EQ(Inode("drives/C/dl/x/a.exe"), first);
  hostfs::Put("drives/C/dl/x/a.exe", std::string(400000, 'z'));
  DownloadToolFile(L"C:\\dl\\x", L"a.exe", Url("a.bin"), nullptr);
  EXPECT_TRUE(hostfs::Get("drives/C/dl/x/a.exe") == body);
  EXPECT_FALSE(hostfs::Exists("drives/C/dl/x/a.exe.part"));
}

// The clock is moved on by `stepMs` per real millisecond, `steps` times at most, while the
// transfer runs; the reports with the clock's time of each.
std::vector<Report> Fetch(const std::string& url, uint64_t stepMs, int steps) {
  std::vector<Report> reports;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    DownloadToolFile(L"C:\\dl", L"s.exe", url, [&reports](int32_t percent, int32_t speed) {
      reports.push_back({percent, speed, qx::clock::TickMs()});
      return true;
    });
    done = true;
  });
  for (int i = 0; i < steps && !done; ++i) {
    qx::clock::Advance(stepMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  return reports;
}

TEST_F(ToolDownload, ReportsComeEvery100ClockMsWithTheLastWholeSecondsSpeed) {
  Start(qx::test::ManualClock());
  server_->put_file("s.bin", qx::test::RandomBytes(200000, 2));
  uint64_t start = qx::clock::TickMs();
  EXPECT_TRUE(Fetch(Url("s.bin?slow=400000"), 5, 10).empty());  // 50 ms
  DeleteFileW(L"C:\\dl\\s.exe");
  start = qx::clock::TickMs();
  std::vector<Report> reports = Fetch(Url("s.bin?slow=100000"), 10, 1000000);
  ASSERT_GE(reports.size(), 3u);
  EXPECT_GE(reports[0].at - start, 100u);
  for (size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    if (reports[i].at - start < 1000) {
      EXPECT_EQ(reports[i].speed, 0);
    }
    if (i > 0) {
      EXPECT_GE(reports[i].at - reports[i - 1].at, 100u);
      EXPECT_GE(reports[i].percent, reports[i - 1].percent);
    }
    EXPECT_LE(reports[i].percent, 100);
  }
  EXPECT_GT(reports.back().speed, 0);
  EXPECT_EQ(hostfs::Get("drives/C/dl/s.exe").size(), 200000u);
}

TEST_F(ToolDownload, TransfersThatDoNotEndWholeLeaveNoFile) {
  struct Case {
    const char* what;
    std::string query;
  } cases[] = {
      {"404", "none.bin"},
      {"cut", "f.bin?cut=70000"},
      {"chunked, no size", "f.bin?chunked=1"},
      {"write fails", "f.bin"},
  };
  Start(Json::parse(R"({"faults": [{"path": "C:\\full\\*", "write_fails_after": 50000}]})"));
  server_->put_file("f.bin", qx::test::RandomBytes(150000, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring folder = std::string(c.what) == "write fails" ? L"C:\\full" : L"C:\\dl";
    std::string host = std::string(c.what) == "write fails" ? "drives/C/full/f.exe" : "drives/C/dl/f.exe";
    DownloadToolFile(folder, L"f.exe", Url(c.query), nullptr);
    EXPECT_FALSE(hostfs::Exists(host));
    EXPECT_FALSE(hostfs::Exists(host + ".part"));
  }
}

TEST_F(ToolDownload, OneAddressTwiceAtOnceGivesOneWholeFile) {
  Start();
  std::string body = qx::test::RandomBytes(500000, 4);
  server_->put_file("t.bin", body);
  std::thread a([this] { DownloadToolFile(L"C:\\dl", L"t.exe", Url("t.bin?slow=2000000"), nullptr); });
  std::thread b([this] { DownloadToolFile(L"C:\\dl", L"t.exe", Url("t.bin?slow=2000000"), nullptr); });
  a.join();
  b.join();
  EXPECT_TRUE(hostfs::Get("drives/C/dl/t.exe") == body);
  EXPECT_FALSE(hostfs::Exists("drives/C/dl/t.exe.part"));
}

}  // namespace
