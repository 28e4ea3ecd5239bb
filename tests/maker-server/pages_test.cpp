// The maker's pages as the server answers them (signed account pages, unsigned support and
// static files, DIR/pages) and the login form, through curl, md5sum and Python's PBKDF2.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "maker_server.h"
#include "md5sum.h"
#include "run_tool.h"

namespace {

using qx::test::MakerServer;
using qx::test::RunProgram;
using qx::test::ToolResult;

// The signatures' upper-case MD5, by md5sum.
std::string UpperMd5(const std::string& bytes) {
  std::string hex = qx::test::Md5sumOf(bytes);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// accounts.json with one account, hashed by Python, not by the server's code.
std::string Accounts(const std::string& phone, const std::string& password) {
  auto r = RunProgram("/usr/bin/python3",
                      {"-c",
                       "import hashlib,json,sys; s=bytes.fromhex('00112233445566778899aabbccddeeff'); "
                       "k=hashlib.pbkdf2_hmac('sha256', sys.stdin.buffer.read(), s, 1000); "
                       "print(json.dumps({sys.argv[1]: {'u_id': '20001', 'nickname': 'n', 'salt': s.hex(), "
                       "'iterations': 1000, 'hash': k.hex()}}))",
                       phone},
                      {}, password);
  return r.out;
}

class Pages : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new MakerServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static ToolResult Curl(const std::vector<std::string>& args) { return server_->curl(args); }
  // Status line number and body, separated by a newline.
  static std::pair<std::string, std::string> Get(std::vector<std::string> args) {
    args.insert(args.begin(), {"-w", "\n%{http_code}"});
    std::string out = Curl(args).out;
    size_t cut = out.rfind('\n');
    return {out.substr(cut + 1), out.substr(0, cut)};
  }
  // A page address as the account facade signs it: data and nonce_str, MD5 of the pairs and key.
  static std::vector<std::string> Signed(const std::string& path, const std::string& key, bool good = true) {
    std::string data = R"({"u_id":"","theme":"default","dev":"soui"})";
    std::string sign = UpperMd5("data=" + data + "&nonce_str=N1&key=" + key);
    if (!good) sign[0] = sign[0] == 'A' ? 'B' : 'A';
    return {"-G",           "--data-urlencode", "data=" + data, "--data-urlencode",
            "nonce_str=N1", "--data-urlencode", "sign=" + sign, server_->url() + path};
  }
  static std::pair<std::string, std::string> Login(const std::string& form, const std::string& headers = "") {
    return Get({"-D", headers.empty() ? "/dev/null" : headers, "--data", form, server_->url() + "/UserLogin/doLogin"});
  }
  static MakerServer* server_;
};
MakerServer* Pages::server_ = nullptr;

TEST_F(Pages, SignedAccountPagesAnswerTheirPageAndABadSignatureGets403) {
  std::string appKey = server_->keys()["app_key"], signKey = server_->keys()["sign_key"];
  struct Case {
    const char* path;
    std::string key;
    const char* control;
  } cases[] = {
      {"/UserLogin/DoMergeLoginNew", appKey, "id=\"login_submit\""},
      {"/Index/UserLogin/DoRegister", appKey, "id=\"login_close\""},
      {"/Index/UserLogin/UserCenterMid", appKey, "id=\"uc_relogin\""},
      {"/Index/UserLogin/About", appKey, "id=\"about_close\""},
      {"/QuestionAdvice/questionAdvice", signKey, "id=\"fb_sysinfo\""},
      {"/Index/Ad/newClientAd", appKey, "<html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto [status, body] = Get(Signed(c.path, c.key));
    EXPECT_EQ(status, "200");
    EXPECT_NE(body.find(c.control), std::string::npos) << body;
    EXPECT_EQ(Get(Signed(c.path, c.key, false)).first, "403");
  }
}

TEST_F(Pages, TheVideoAdvertIsSignedLikeTheCatalogue) {
  std::string sign = UpperMd5(R"({"dev":"soui","theme":"default"})" + server_->keys()["sign_key"].get<std::string>());
  auto good = Get({server_->url() + "/Index/Ad/videoAd?dev=soui&theme=default&sign=" + sign});
  EXPECT_EQ(good.first, "200");
  EXPECT_NE(good.second.find("<html>"), std::string::npos);
  EXPECT_EQ(Get({server_->url() + "/Index/Ad/videoAd?dev=soui&theme=dark&sign=" + sign}).first, "403");
}

TEST_F(Pages, UnsignedPagesAreServedWithTheirTypesAndNothingOutsideTheirFolder) {
  std::filesystem::create_directories(server_->data_dir() + "/pages/t");
  std::ofstream(server_->data_dir() + "/pages/t/a.html") << "<p>test page</p>";
  std::ofstream(server_->data_dir() + "/secret.txt") << "not served";
  struct Case {
    const char* path;
    const char* status;
    const char* type;
  } cases[] = {
      {"/support/3611.html", "200", "text/html; charset=utf-8"},
      {"/support/4068.html", "200", "text/html; charset=utf-8"},
      {"/support/5159.html", "200", "text/html; charset=utf-8"},
      {"/support/7395.html", "200", "text/html; charset=utf-8"},
      {"/support/1.html", "404", "text/plain"},
      {"/static/site.css", "200", "text/css; charset=utf-8"},
      {"/static/login.js", "200", "application/javascript; charset=utf-8"},
      {"/static/logo.png", "200", "image/png"},
      {"/static/%2E%2E/qqlogin.html", "404", "text/plain"},
      {"/qqlogin", "200", "text/html; charset=utf-8"},
      {"/p/t/a.html", "200", "text/html; charset=utf-8"},
      {"/p/%2E%2E/secret.txt", "404", "text/plain"},
      {"/p/t/../../secret.txt", "404", "text/plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = Curl({"--path-as-is", "-o", "/dev/null", "-w", "%{http_code} %{content_type}", server_->url() + c.path});
    EXPECT_EQ(r.out, std::string(c.status) + " " + c.type);
  }
  EXPECT_EQ(Get({server_->url() + "/p/t/a.html"}).second, "<p>test page</p>");
}

TEST_F(Pages, TheRightPasswordOpensASessionTheUserRouteKnows) {
  server_->put_data("accounts.json", Accounts("13900000001", "密码 right&1"));
  server_->put_data("users.json", R"({"S0":{"u_id":"1"}})");
  std::string headers = server_->data_dir() + "/headers.txt";
  auto [status, body] = Login("phone=13900000001&password=%E5%AF%86%E7%A0%81+right%261", headers);
  EXPECT_EQ(status, "200");
  EXPECT_EQ(body, R"({"code":0,"u_id":"20001"})");
  std::ifstream in(headers);
  std::string line, session;
  while (std::getline(in, line))
    if (line.rfind("Set-Cookie: session=", 0) == 0) session = line.substr(20, 32);
  ASSERT_EQ(session.size(), 32u);
  std::ifstream users(server_->data_dir() + "/users.json");
  auto all = nlohmann::json::parse(users, nullptr, false);
  EXPECT_EQ(all["S0"]["u_id"], "1");
  EXPECT_EQ(all[session]["u_id"], "20001");
  EXPECT_EQ(all[session]["login_type"], "phone");
  std::string appKey = server_->keys()["app_key"];
  std::string sign = UpperMd5("nonce_str=N1&session=" + session + "&key=" + appKey);
  auto user = Curl({server_->url() + "/Index/UserLogin/userInfo?nonce_str=N1&session=" + session + "&sign=" + sign});
  EXPECT_NE(user.out.find(R"("u_id":"20001")"), std::string::npos) << user.out;
}

TEST_F(Pages, AWrongLoginIsRefusedWithOneMessage) {
  server_->put_data("accounts.json", Accounts("13900000001", "right"));
  const std::string refused = R"({"code":1,"msg":"账号或密码错误"})";
  const char* forms[] = {"phone=13900000001&password=wrong",
                         "phone=13900000001&password=", "phone=13900000002&password=right", "password=right"};
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    auto [status, body] = Login(form);
    EXPECT_EQ(status, "200");
    EXPECT_EQ(body, refused);
  }
  server_->put_data("accounts.json", "not json");
  EXPECT_EQ(Login("phone=13900000001&password=right").second, refused);
}

}  // namespace
