// qxdev http get: the client's outcome as one line, against the maker's server.
#include <gtest/gtest.h>

#include <filesystem>

#include "maker_server.h"
#include "md5sum.h"
#include "run_tool.h"

namespace {

using qx::test::RunTool;

class QxdevHttp : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new qx::test::MakerServer();
    path_ = server_->put_file("a.bin", qx::test::RandomBytes(3000000, 21));
  }
  static void TearDownTestSuite() { delete server_; }
  static qx::test::ToolResult Get(std::vector<std::string> args) {
    args.insert(args.begin(), {"http", "get"});
    return RunTool("qxdev", args);
  }
  static std::string Url(const std::string& path) { return server_->url() + path; }

  static qx::test::MakerServer* server_;
  static std::string path_;
};

qx::test::MakerServer* QxdevHttp::server_ = nullptr;
std::string QxdevHttp::path_;

TEST_F(QxdevHttp, PrintsStatusLengthAndDigest) {
  auto r = Get({Url("/files/a.bin"), "--ca", server_->ca_file(), "--connect-timeout", "4000"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "status=200 bytes=3000000 md5=" + qx::test::Md5sum(path_) + "\n");
}

TEST_F(QxdevHttp, ResumesFromAnOffset) {
  auto r = Get({Url("/files/a.bin"), "--ca", server_->ca_file(), "--from", "2999000"});
  EXPECT_EQ(r.exitCode, 0);
  auto tail = qx::test::RunProgram("/usr/bin/tail", {"-c", "1000", path_}).out;
  EXPECT_EQ(r.out, "status=206 bytes=1000 md5=" + qx::test::Md5sumOf(tail) + "\n");
}

TEST_F(QxdevHttp, FailedTransfersPrintTheCodeAndItsText) {
  std::string other = server_->data_dir() + "/other-ca.pem";
  ASSERT_EQ(
      qx::test::RunProgram("/usr/bin/openssl",
                           {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                            server_->data_dir() + "/other.key", "-out", other, "-subj", "/CN=other", "-days", "1"})
          .exitCode,
      0);
  const std::string refused = "status=-1 bytes=0 code=60 error=SSL peer certificate or SSH remote key was not OK\n";
  for (auto args : {std::vector<std::string>{Url("/files/a.bin?ca=other"), "--ca", other},
                    std::vector<std::string>{Url("/files/a.bin?ca=none")}}) {
    auto r = Get(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, refused);
  }
  auto r = Get({Url("/files/a.bin?cut=1000"), "--ca", server_->ca_file()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "status=200 bytes=1000 code=18 error=Transferred a partial file\n");
  // Only requests past the handshake reach the server.
  EXPECT_EQ(server_->await_log_target("/files/a.bin?cut=1000")["result"], "cut");
  for (const auto& entry : server_->log()) EXPECT_NE(entry["target"], "/files/a.bin?ca=other");
}

TEST_F(QxdevHttp, StatusOutsideTwoHundredsExitsOne) {
  auto r = Get({Url("/files/missing"), "--ca", server_->ca_file()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("status=404 bytes=10 md5=", 0), 0u) << r.out;
}

TEST_F(QxdevHttp, ClientExceptionAndUsage) {
  auto r = Get({Url("/files/a.bin?x=1&")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "exception: Error Invalid url!\n");
  for (auto args :
       {std::vector<std::string>{}, {Url("/x"), "--from"}, {Url("/x"), "--from", "-1"}, {Url("/x"), "--bogus", "1"}})
    EXPECT_EQ(Get(args).exitCode, 2);
}

}  // namespace
