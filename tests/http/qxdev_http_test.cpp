// qxdev http get: the client's outcome as one line, against the maker's server.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "maker_server.h"
#include "md5sum.h"
#include "qx/testing.h"
#include "run_tool.h"
#include "thread_wait.h"
#include "test_paths.h"

extern char** environ;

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

std::string HostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(QxdevHttp, DownloadPrintsTheDigestInCapitalsAndFailuresTheirText) {
  qx::test::TempMachine machine;
  const std::string ca = server_->ca_file();
  auto r =
      RunTool("qxdev", {"http", "download", Url("/files/a.bin"), "D:\\dl", "a.bin", "--size", "3000000", "--ca", ca});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string upper = qx::test::Md5sum(path_);
  for (auto& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(r.out, "code=0 md5=" + upper + " progress=100\n");
  r = RunTool("qxdev", {"http", "download", Url("/files/a.bin?status=500"), "D:\\dl", "x.bin", "--ca", ca});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "code=500 error=网页访问失败\n");
}

TEST_F(QxdevHttp, EnginePrintsItsStatesAndTrustsOnlyTheMachinesRoots) {
  qx::test::TempMachine machine;
  const std::vector<std::string> args = {"http", "engine", "dlengine.dll", Url("/files/a.bin"), "D:\\dl", "e.bin"};
  auto r = RunTool("qxdev", args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("state=2\nfailed\nreleased\n"), std::string::npos) << r.out;
  ASSERT_EQ(RunTool("qxmachine", {"trust", "add", machine.Root(), server_->ca_file()}).exitCode, 0);
  r = RunTool("qxdev", args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("created\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("state=4\nfinished\nreleased\n"), std::string::npos) << r.out;
  EXPECT_TRUE(HostFile(machine.Path("drives/D/dl/e.bin")) == HostFile(path_));
}

TEST_F(QxdevHttp, AFileKilledMidTransferIsResumedWithOneRangedRequest) {
  qx::test::TempMachine machine;
  const std::string ca = server_->ca_file();
  const std::string target = machine.Path("drives/D/dl/f.bin");
  std::filesystem::create_directories(machine.Path("drives/D/dl"));
  std::string program = qx::test::BinDir() + "/qxdev";
  std::string slow = Url("/files/a.bin?slow=300000");
  std::vector<const char*> argv = {program.c_str(), "http", "file",     slow.c_str(), "D:\\dl\\f.bin",
                                   "--resume",      "--ca", ca.c_str(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv.data()), environ), 0);
  qx::test::Until([&] { return std::filesystem::exists(target) && std::filesystem::file_size(target) > 0; });
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  const uintmax_t partial = std::filesystem::file_size(target);
  ASSERT_LT(partial, 3000000u);
  auto r = RunTool("qxdev", {"http", "file", Url("/files/a.bin"), "D:\\dl\\f.bin", "--resume", "--ca", ca});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok=1 downloaded=3000000 total=3000000\n");
  EXPECT_TRUE(HostFile(target) == HostFile(path_));
  auto ranged = server_->await_log([](const nlohmann::json& e) { return e["range"] != ""; });
  EXPECT_EQ(ranged["range"], "bytes=" + std::to_string(partial) + "-");
  EXPECT_EQ(ranged["status"], 206);
}

TEST_F(QxdevHttp, QueueAndAsyncPrintALinePerFile) {
  qx::test::TempMachine machine;
  const std::string ca = server_->ca_file();
  auto r = RunTool("qxdev", {"http", "queue", "D:\\q", Url("/files/a.bin"), "--ca", ca});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "finish " + Url("/files/a.bin") + " ok=1\n");
  EXPECT_TRUE(HostFile(machine.Path("drives/D/q/a.bin")) == HostFile(path_));
  r = RunTool("qxdev", {"http", "async", Url("/files/a.bin"), Url("/files/none"), "--ca", ca});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("done " + Url("/files/a.bin") + " code=0 status=200 bytes=3000000\n"), std::string::npos);
  EXPECT_NE(r.out.find("done " + Url("/files/none") + " code=0 status=404"), std::string::npos);
}

}  // namespace
