// The P2SP routes of the maker's server through curl, with Python's digests as the independent view.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "maker_server.h"
#include "run_tool.h"

namespace {

using qx::test::MakerServer;
using qx::test::RunProgram;
using qx::test::ToolResult;

std::string Python(const std::string& expression, const std::string& input) {
  auto r = RunProgram("/usr/bin/python3",
                      {"-c", "import hashlib,sys; d=sys.stdin.buffer.read(); print(" + expression + ")"}, {}, input);
  return r.out.substr(0, r.out.find('\n'));
}
std::string Md5Upper(const std::string& text) { return Python("hashlib.md5(d).hexdigest().upper()", text); }
std::string SessionOf(const std::string& token) {
  return Python("hashlib.sha256(d).hexdigest()[:32]", "session:" + token);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class P2spRoutes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    source_ = qx::test::RandomBytes(100000, 26);
    server_->put_file("p.bin", source_);
    server_->put_file("q.bin", "other");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static ToolResult Curl(const std::vector<std::string>& args) { return server_->curl(args); }
  // A form signed by the application key's rule ("k=v&...&key=KEY"), unless `sign` is given.
  static nlohmann::json PostForm(const std::string& route, std::map<std::string, std::string> fields,
                                 const std::string& sign = "") {
    std::string text;
    for (const auto& [k, v] : fields) text += k + "=" + v + "&";
    fields["sign"] = sign.empty() ? Md5Upper(text + "key=" + server_->keys()["app_key"].get<std::string>()) : sign;
    std::vector<std::string> args;
    for (const auto& [k, v] : fields) args.insert(args.end(), {"--data-urlencode", k + "=" + v});
    args.push_back(server_->url() + "/XunLeiOpen/" + route);
    return nlohmann::json::parse(Curl(args).out, nullptr, false);
  }
  static std::map<std::string, std::string> Identity(const std::string& nonce) {
    return {
        {"m_id", "0a1b2c3d-0a1b2c3d-0a1b2c3d-0a1b2c3d"}, {"version_information", "119350001"}, {"nonce_str", nonce}};
  }
  static std::string LoginToken(const std::string& nonce) {
    return PostForm("getLoginToken", Identity(nonce)).value("login_token", "");
  }
  static nlohmann::json DownloadToken(const std::string& session, const std::string& url, const std::string& nonce) {
    auto fields = Identity(nonce);
    fields["session"] = session;
    fields["url"] = url;
    return PostForm("getDownloadToken", fields);
  }
  static std::string Cdn(const std::string& name) { return server_->url() + "/downs-win-ph9dhk/files/" + name; }

  static MakerServer* server_;
  static std::string source_;
};
MakerServer* P2spRoutes::server_ = nullptr;
std::string P2spRoutes::source_;

TEST_F(P2spRoutes, ALoginTokenNeedsAGoodSignAndItsSessionBuysDownloadTokens) {
  const std::string login = LoginToken("N1");
  ASSERT_EQ(login.size(), 32u);
  EXPECT_EQ(login.find_first_not_of("0123456789abcdef"), std::string::npos);
  nlohmann::json good = DownloadToken(SessionOf(login), Cdn("p.bin"), "N2");
  EXPECT_EQ(good["code"], 200);
  EXPECT_EQ(good.value("task_token", "").size(), 64u);
  // The token names the path: another query on the same path gets the same one.
  EXPECT_EQ(DownloadToken(SessionOf(login), Cdn("p.bin") + "?x=1", "N3")["task_token"], good["task_token"]);

  struct Case {
    const char* what;
    nlohmann::json reply;
    const char* msg;
  };
  const Case cases[] = {
      {"login with a bad sign", PostForm("getLoginToken", Identity("N4"), std::string(32, 'A')), "sign error"},
      {"login without a nonce", PostForm("getLoginToken", {{"m_id", "m"}, {"version_information", "v"}}), "sign error"},
      {"a session never issued", DownloadToken(SessionOf("forged"), Cdn("p.bin"), "N5"), "no such session"},
      {"the login token itself as session", DownloadToken(login, Cdn("p.bin"), "N6"), "no such session"},
      {"a URL without a path", DownloadToken(SessionOf(login), "https://host", "N7"), "no url path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.reply["code"], 401);
    EXPECT_EQ(c.reply["msg"], c.msg);
    EXPECT_FALSE(c.reply.contains("task_token"));
    EXPECT_FALSE(c.reply.contains("login_token"));
  }
  // Each request is a line with its nonce and the sign's verdict, never a token.
  server_->await_log_target("/XunLeiOpen/getDownloadToken");
  const std::string notes = Slurp(server_->data_dir() + "/p2sp.jsonl");
  EXPECT_NE(notes.find(R"({"code":200,"nonce_str":"N1","route":"getLoginToken","sign":"good"})"), std::string::npos);
  EXPECT_NE(notes.find(R"({"code":401,"nonce_str":"N4","route":"getLoginToken","sign":"bad"})"), std::string::npos);
  EXPECT_EQ(notes.find(login), std::string::npos);
  EXPECT_EQ(notes.find(good["task_token"].get<std::string>()), std::string::npos);
}

TEST_F(P2spRoutes, CdnFilesNeedTheTokenOfTheirPathWhilePlainFilesStayOpen) {
  const std::string session = SessionOf(LoginToken("M1"));
  const std::string token = DownloadToken(session, Cdn("p.bin"), "M2").value("task_token", "");
  const std::string other = DownloadToken(session, Cdn("q.bin"), "M3").value("task_token", "");
  ASSERT_FALSE(token.empty());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"its token", {"-H", "X-Task-Token: " + token, Cdn("p.bin")}, source_},
      {"its token, a range", {"-H", "X-Task-Token: " + token, "-r", "10-19", Cdn("p.bin")}, source_.substr(10, 10)},
      {"another CDN name",
       {"-H", "X-Task-Token: " + token, server_->url() + "/downs-win-xgzkya/files/p.bin"},
       "forbidden\n"},
      {"another path's token", {"-H", "X-Task-Token: " + other, Cdn("p.bin")}, "forbidden\n"},
      {"no token", {Cdn("p.bin")}, "forbidden\n"},
      {"the plain route without one", {server_->url() + "/files/p.bin"}, source_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Curl(c.args).out == c.out);
  }
  std::vector<std::string> head = {"-I", "-o", "/dev/null", "-w", "%{http_code}"};
  for (auto [header, status] :
       {std::pair<std::string, std::string>{"X-Task-Token: " + token, "200"}, {"X: y", "403"}}) {
    std::vector<std::string> args = head;
    args.insert(args.end(), {"-H", header, Cdn("p.bin")});
    EXPECT_EQ(Curl(args).out, status);
  }
  server_->await_log_target("/downs-win-ph9dhk/files/p.bin");
  EXPECT_EQ(Slurp(server_->data_dir() + "/requests.log").find(token), std::string::npos);
}

}  // namespace
