// The maker's server, seen through independent clients: curl, openssl, md5sum, dd, a TLS client of
// our own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "maker_server.h"
#include "md5sum.h"
#include "run_tool.h"

namespace {

using qx::test::MakerServer;
using qx::test::Md5sum;
using qx::test::RunProgram;
using qx::test::ToolResult;

constexpr size_t kSize = 300000;

class MakerServerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    file_ = qx::test::RandomBytes(kSize, 7);
    server_->put_file("a.bin", file_);
    server_->put_file("sub/b.bin", "bee");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // curl with the test CA; the body is on out, the headers (-D) on err when `headers` is set.
  static ToolResult Curl(std::vector<std::string> args, bool headers = false) {
    if (headers) args.insert(args.begin(), {"-D", "/dev/stderr"});
    return server_->curl(args);
  }
  static std::string Url(const std::string& path) { return server_->url() + path; }

  static MakerServer* server_;
  static std::string file_;
};

MakerServer* MakerServerTest::server_ = nullptr;
std::string MakerServerTest::file_;

std::string Dd(const std::string& path, size_t skip, size_t count) {
  return RunProgram("/usr/bin/dd", {"if=" + path, "bs=1", "skip=" + std::to_string(skip),
                                    "count=" + std::to_string(count), "status=none"})
      .out;
}

TEST_F(MakerServerTest, GetServesTheWholeFile) {
  auto r = Curl({Url("/files/a.bin")}, true);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, file_);
  EXPECT_NE(r.err.find("Content-Length: 300000\r\n"), std::string::npos);
  EXPECT_NE(r.err.find("Accept-Ranges: bytes\r\n"), std::string::npos);
  EXPECT_NE(r.err.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
  EXPECT_EQ(Curl({Url("/files/sub/b.bin")}).out, "bee");
  auto entry = server_->await_log_target("/files/a.bin");
  EXPECT_EQ(entry["method"], "GET");
  EXPECT_EQ(entry["status"], 200);
  EXPECT_EQ(entry["sent"], kSize);
  EXPECT_EQ(entry["result"], "ok");
  EXPECT_EQ(entry["range"], "");
}

TEST_F(MakerServerTest, HeadGivesTheLengthAndNoBody) {
  auto r = Curl({"-I", Url("/files/a.bin")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("Content-Length: 300000\r\n"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "\r\n\r\n");
  auto entry = server_->await_log([](const nlohmann::json& e) { return e["method"] == "HEAD"; });
  EXPECT_EQ(entry["sent"], 0);
}

TEST_F(MakerServerTest, OneRangeGivesPartialContent) {
  std::string path = server_->files_dir() + "/a.bin";
  struct Case {
    std::string range;
    size_t first, count;
  } cases[] = {{"bytes=100-199", 100, 100},
               {"bytes=299990-", 299990, 10},
               {"bytes=-5", kSize - 5, 5},
               {"bytes=299999-400000", 299999, 1},
               {"bytes=-400000", 0, kSize}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto r = Curl({"-H", "Range: " + c.range, Url("/files/a.bin")}, true);
    EXPECT_NE(r.err.find("HTTP/1.1 206 Partial Content\r\n"), std::string::npos);
    std::string contentRange =
        "Content-Range: bytes " + std::to_string(c.first) + "-" + std::to_string(c.first + c.count - 1) + "/300000\r\n";
    EXPECT_NE(r.err.find(contentRange), std::string::npos) << r.err;
    EXPECT_EQ(r.out, Dd(path, c.first, c.count));
  }
  EXPECT_EQ(server_->await_log([](const nlohmann::json& e) { return e["range"] == "bytes=100-199"; })["sent"], 100);
}

TEST_F(MakerServerTest, RangeOutsideTheFileGives416) {
  for (std::string range : {"bytes=300000-", "bytes=300000-300010", "bytes=-0"}) {
    SCOPED_TRACE(range);
    auto r = Curl({"-H", "Range: " + range, Url("/files/a.bin")}, true);
    EXPECT_NE(r.err.find("HTTP/1.1 416 "), std::string::npos);
    EXPECT_NE(r.err.find("Content-Range: bytes */300000\r\n"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(MakerServerTest, SeveralRangesOrAMalformedOneGiveTheWholeFile) {
  for (std::string range : {"bytes=0-1,5-6", "bytes=abc", "bytes=9-2", "items=0-1", "bytes=-"}) {
    SCOPED_TRACE(range);
    auto r = Curl({"-H", "Range: " + range, Url("/files/a.bin?m=" + range)}, true);
    EXPECT_NE(r.err.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.size(), kSize);
    EXPECT_TRUE(r.out == file_);
  }
  // Faults still apply where the library itself refused the header.
  auto r = Curl({"-H", "Range: bytes=abc", Url("/files/a.bin?cut=10")});
  EXPECT_EQ(r.exitCode, 18);
  EXPECT_EQ(r.out, file_.substr(0, 10));
}

TEST_F(MakerServerTest, PathsOutsideTheFilesFolderAre404) {
  std::filesystem::create_symlink(server_->data_dir() + "/tls", server_->files_dir() + "/out");
  for (std::string path : {"/files/../tls/server.key", "/files/%2e%2e/tls/server.key", "/files/sub/../a.bin",
                           "/files/./a.bin", "/files//a.bin", "/files/sub%5cb.bin", "/files/a.bin%00",
                           "/files/out/server.key", "/files/", "/files/sub", "/files/missing"}) {
    SCOPED_TRACE(path);
    auto r = Curl({"--path-as-is", "-o", "/dev/null", "-w", "%{http_code}", Url(path)});
    EXPECT_EQ(r.out, "404");
  }
}

TEST_F(MakerServerTest, StatusFaultAnswersWithItsCodeAndLocation) {
  auto r = Curl({Url("/files/a.bin?status=302&location=/files/sub/b.bin")}, true);
  EXPECT_NE(r.err.find("HTTP/1.1 302 "), std::string::npos);
  EXPECT_NE(r.err.find("Location: /files/sub/b.bin\r\n"), std::string::npos);
  EXPECT_EQ(r.out, "status 302\n");
  EXPECT_EQ(Curl({Url("/no/such/route?status=503")}).out, "status 503\n");
  EXPECT_EQ(server_->await_log_target("/no/such/route?status=503")["status"], 503);
}

TEST_F(MakerServerTest, CutSendsTheFullLengthThenCloses) {
  auto r = Curl({Url("/files/a.bin?cut=1000")}, true);
  EXPECT_EQ(r.exitCode, 18);  // partial file
  EXPECT_NE(r.err.find("Content-Length: 300000\r\n"), std::string::npos);
  EXPECT_EQ(r.out, file_.substr(0, 1000));
  auto entry = server_->await_log_target("/files/a.bin?cut=1000");
  EXPECT_EQ(entry["result"], "cut");
  EXPECT_EQ(entry["sent"], 1000);
}

TEST_F(MakerServerTest, CorruptInvertsOneByteAtItsFileOffset) {
  auto r = Curl({Url("/files/a.bin?corrupt=70000")});
  ASSERT_EQ(r.out.size(), kSize);
  std::string expected = file_;
  expected[70000] = static_cast<char>(~expected[70000]);
  EXPECT_TRUE(r.out == expected);
  // In a range the offset stays the file's.
  r = Curl({"-r", "69990-70009", Url("/files/a.bin?corrupt=70000")});
  EXPECT_EQ(r.out, expected.substr(69990, 20));
}

TEST_F(MakerServerTest, SlowAndDelayStillDeliverEverything) {
  auto r = Curl({Url("/files/sub/b.bin?slow=30&delay_ms=20")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "bee");
  EXPECT_EQ(server_->await_log_target("/files/sub/b.bin?slow=30&delay_ms=20")["result"], "ok");
}

TEST_F(MakerServerTest, ChunkedSendsNoLength) {
  auto r = Curl({Url("/files/a.bin?chunked=1")}, true);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err.find("Content-Length"), std::string::npos);
  EXPECT_NE(r.err.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_TRUE(r.out == file_);
}

TEST_F(MakerServerTest, DropClosesWithoutAnswer) {
  auto r = Curl({Url("/files/a.bin?drop=1")}, true);
  EXPECT_EQ(r.exitCode, 52);  // empty reply
  EXPECT_EQ(r.err, "");
  auto entry = server_->await_log_target("/files/a.bin?drop=1");
  EXPECT_EQ(entry["result"], "dropped");
  EXPECT_EQ(entry["sent"], 0);
}

using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;

// What the client does while it checks the server's certificate, as a busy machine would.
std::function<void()> g_whileChecking;

int WhileChecking(int ok, X509_STORE_CTX* store) {
  if (X509_STORE_CTX_get_error_depth(store) == 0 && g_whileChecking) g_whileChecking();
  return ok;
}

// A TLS connection to the server, doing g_whileChecking in its handshake; null when the handshake
// fails.
Ssl Handshake(const MakerServer& server) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  SSL_CTX_load_verify_locations(context.get(), server.ca_file().c_str(), nullptr);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, WhileChecking);
  Ssl ssl(SSL_new(context.get()), SSL_free);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(std::stoi(server.url().substr(server.url().rfind(':') + 1))));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  BIO* socket = BIO_new_socket(fd, BIO_CLOSE);  // closed with the connection
  SSL_set_bio(ssl.get(), socket, socket);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || SSL_connect(ssl.get()) != 1) ssl.reset();
  return ssl;
}

// A server that hung up fails a write, not the test.
struct QuietBrokenPipes {
  QuietBrokenPipes() : old(signal(SIGPIPE, SIG_IGN)) {}
  ~QuietBrokenPipes() {
    signal(SIGPIPE, old);
    g_whileChecking = nullptr;
  }
  void (*old)(int);
};

// The server waits for a client slow in the middle of its handshake (here longer than the TLS
// library's own 5 s for one read) instead of hanging up.
TEST_F(MakerServerTest, AClientSlowToCheckTheCertificateIsStillServed) {
  QuietBrokenPipes quiet;
  g_whileChecking = [] { std::this_thread::sleep_for(std::chrono::seconds(6)); };
  Ssl ssl = Handshake(*server_);
  ASSERT_TRUE(ssl);
  const std::string request = "GET /files/sub/b.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
  std::string reply;
  char buffer[4096];
  for (int n; (n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\nbee")) << reply;
}

TEST_F(MakerServerTest, FaultKeysNeverReachTheRoute) {
  auto r = Curl({Url("/echo?a=1&slow=100000&corrupt=99999")});
  auto echo = nlohmann::json::parse(r.out);
  EXPECT_EQ(echo["target"], "/echo?a=1&slow=100000&corrupt=99999");
  EXPECT_EQ(Curl({Url("/files/a.bin?cut=x")}, true).err.find("HTTP/1.1 400 "), 0u);
}

TEST_F(MakerServerTest, FaultsFileRuleCountsItsTimes) {
  server_->put_file("rule.bin", file_);
  std::ofstream(server_->data_dir() + "/faults.json") << R"([{"path": "/files/rule.bin", "cut": 1000, "times": 1},
             {"path": "/files/other.bin", "drop": 1}])";
  auto first = Curl({Url("/files/rule.bin")});
  auto second = Curl({Url("/files/rule.bin")});
  std::filesystem::remove(server_->data_dir() + "/faults.json");
  EXPECT_EQ(first.exitCode, 18);
  EXPECT_EQ(first.out.size(), 1000u);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_TRUE(second.out == file_);
}

TEST_F(MakerServerTest, EchoDescribesBodiesAndParts) {
  std::string part = server_->files_dir() + "/a.bin";
  auto r = Curl({"-F", "meta=hello", "-F", "blob=@" + part + ";type=application/x-blob", Url("/echo")});
  auto echo = nlohmann::json::parse(r.out);
  EXPECT_EQ(echo["method"], "POST");
  ASSERT_EQ(echo["parts"].size(), 2u);
  EXPECT_EQ(echo["parts"][0]["name"], "meta");
  EXPECT_EQ(echo["parts"][0]["length"], 5);
  EXPECT_EQ(echo["parts"][1]["name"], "blob");
  EXPECT_EQ(echo["parts"][1]["filename"], "a.bin");
  EXPECT_EQ(echo["parts"][1]["content_type"], "application/x-blob");
  EXPECT_EQ(echo["parts"][1]["length"], kSize);
  EXPECT_EQ(echo["parts"][1]["md5"], Md5sum(part));

  r = Curl({"-X", "PUT", "--data-binary", "@" + part, Url("/echo")});
  echo = nlohmann::json::parse(r.out);
  EXPECT_EQ(echo["method"], "PUT");
  EXPECT_EQ(echo["body"]["length"], kSize);
  EXPECT_EQ(echo["body"]["md5"], Md5sum(part));
}

TEST_F(MakerServerTest, LogKeepsNoOtherHeaderValue) {
  Curl({"-H", "X-Vorlane-Token: secret-token-value", "-H", "Cookie: c=secret-cookie", Url("/echo?logged=1")});
  server_->await_log_target("/echo?logged=1");
  std::ifstream in(server_->data_dir() + "/requests.log");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("secret"), std::string::npos);
  auto entry = server_->await_log_target("/echo?logged=1");
  std::vector<std::string> keys;
  for (auto& [k, v] : entry.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"method", "range", "result", "sent", "status", "target", "time"}));
  EXPECT_EQ(entry["time"].get<std::string>().size(), 24u);  // 2024-01-02T03:04:05.678Z
}

TEST_F(MakerServerTest, CertificatesAreMadeForLoopbackNames) {
  std::string tls = server_->data_dir() + "/tls/";
  auto verify = RunProgram("/usr/bin/openssl", {"verify", "-CAfile", tls + "ca.pem", tls + "server.pem"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  auto san = RunProgram("/usr/bin/openssl", {"x509", "-noout", "-ext", "subjectAltName", "-in", tls + "server.pem"});
  EXPECT_NE(san.out.find("DNS:localhost"), std::string::npos);
  EXPECT_NE(san.out.find("IP Address:127.0.0.1"), std::string::npos);
  EXPECT_NE(san.out.find("IP Address:0:0:0:0:0:0:0:1"), std::string::npos);
  auto ca = RunProgram("/usr/bin/openssl",
                       {"x509", "-noout", "-subject", "-ext", "basicConstraints,keyUsage", "-in", tls + "ca.pem"});
  EXPECT_NE(ca.out.find("CN = QX Test CA"), std::string::npos);
  EXPECT_NE(ca.out.find("critical\n    CA:TRUE"), std::string::npos) << ca.out;
  EXPECT_NE(ca.out.find("Certificate Sign, CRL Sign"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((tls + "server.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((tls + "ca.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(std::filesystem::exists(tls + "ca.key"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tls), std::filesystem::directory_iterator()), 3);
}

// Writes a self-signed certificate that expired a minute ago as all three TLS files.
void WriteExpiredTls(const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  X509_set_version(cert.get(), 2);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -7200);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), -60);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("old"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  X509_set_pubkey(cert.get(), key.get());
  X509_sign(cert.get(), key.get(), EVP_sha256());
  for (const char* name : {"ca.pem", "server.pem"}) {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
    PEM_write_X509(f, cert.get());
    std::fclose(f);
  }
  FILE* f = std::fopen((dir + "/server.key").c_str(), "w");
  PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

class MakerServerStart : public testing::Test {
 protected:
  void SetUp() override {
    std::string base = std::filesystem::temp_directory_path().string() + "/qxstart-XXXXXX";
    ASSERT_TRUE(mkdtemp(base.data()));
    dir_ = base;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Runs a server that is expected to refuse to start: exit 2, one stderr line, no stdout.
  std::string Refusal(const std::vector<std::string>& args) {
    auto r = qx::test::RunTool("maker-server", args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    return r.err;
  }
  std::string dir_;
};

TEST_F(MakerServerStart, ListensOnLoopbackOnly) {
  for (std::string listen :
       {"0.0.0.0:0", "10.0.0.1:0", "localhost:0", "[::]:0", "127.0.0.1", "127.0.0.1:x", "127.0.0.1:70000"}) {
    SCOPED_TRACE(listen);
    Refusal({"--data", dir_, "--listen", listen});
  }
  Refusal({"--listen", "127.0.0.1:0"});
  Refusal({"--data", dir_ + "/missing", "--listen", "127.0.0.1:0"});
}

TEST_F(MakerServerStart, ThePlainListenerAnswersOkOnLoopbackAndLogsIt) {
  MakerServer server("127.0.0.1:0", "", "127.0.0.1:0");
  const std::string& url = server.http_url();
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  ASSERT_EQ(url.back(), '/');
  auto ok = RunProgram("/usr/bin/curl", {"-s", "-w", " %{http_code}", url});
  EXPECT_EQ(ok.out, "ok 200");
  auto other = RunProgram("/usr/bin/curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", url + "files/a.bin"});
  EXPECT_EQ(other.out, "404");
  auto entry = server.await_log_target("/");
  EXPECT_EQ(entry["method"], "GET");
  EXPECT_EQ(entry["status"], 200);
  EXPECT_EQ(entry["sent"], 2);
  // The HTTPS side is unchanged beside it.
  EXPECT_EQ(server.curl({"-o", "/dev/null", "-w", "%{http_code}", server.url() + "/files/none"}).out, "404");
  EXPECT_EQ(server.stop(), 0);
  for (std::string http : {"0.0.0.0:0", "10.0.0.1:0", "127.0.0.1"}) {
    SCOPED_TRACE(http);
    EXPECT_NE(Refusal({"--data", dir_, "--listen", "127.0.0.1:0", "--http", http}).find("--http"), std::string::npos);
  }
}

TEST_F(MakerServerStart, BusyPortIsRefused) {
  MakerServer running;
  std::string port = running.url().substr(running.url().rfind(':') + 1);
  EXPECT_NE(Refusal({"--data", dir_, "--listen", "127.0.0.1:" + port}).find("cannot listen"), std::string::npos);
  EXPECT_NE(Refusal({"--data", dir_, "--listen", "127.0.0.1:0", "--http", "127.0.0.1:" + port}).find("cannot listen"),
            std::string::npos);
}

TEST_F(MakerServerStart, UnusableTlsFilesAreRefused) {
  std::filesystem::create_directories(dir_ + "/part");
  std::ofstream(dir_ + "/part/ca.pem") << "x";
  EXPECT_NE(Refusal({"--data", dir_, "--listen", "127.0.0.1:0", "--tls", dir_ + "/part"}).find("lacks server.pem"),
            std::string::npos);
  WriteExpiredTls(dir_ + "/old");
  EXPECT_NE(Refusal({"--data", dir_, "--listen", "127.0.0.1:0", "--tls", dir_ + "/old"}).find("ca.pem has expired"),
            std::string::npos);
}

TEST_F(MakerServerStart, ExistingTlsFilesAreUsed) {
  MakerServer first;
  std::ifstream in(first.ca_file());
  std::string ca((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MakerServer second("127.0.0.1:0", first.tls_dir());
  std::ifstream again(first.ca_file());
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), ca);
  auto r = RunProgram("/usr/bin/curl", {"-s", "--cacert", first.ca_file(), "-o", "/dev/null", "-w", "%{http_code}",
                                        second.url() + "/files/none"});
  EXPECT_EQ(r.out, "404");
}

TEST_F(MakerServerStart, StopsOnTermAndInt) {
  for (int sig : {SIGTERM, SIGINT}) {
    MakerServer server;
    EXPECT_EQ(server.stop(sig), 0);
  }
}

// A stop does not wait for a client that is still checking the certificate.
TEST_F(MakerServerStart, StopsWhileAClientIsInItsHandshake) {
  QuietBrokenPipes quiet;
  MakerServer server;
  int code = -2;
  g_whileChecking = [&] { code = server.stop(); };
  Handshake(server);
  EXPECT_EQ(code, 0);  // not -1: killed after its grace
}

}  // namespace
