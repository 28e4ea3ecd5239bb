// The maker's pages as the server answers them (signed account pages, unsigned support and
// static files, DIR/pages) and the login form, through curl, md5sum and Python's PBKDF2; then as
// the engine shows them: no console line, and the login form used by clicks and keys.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "maker_server.h"
#include "md5sum.h"
#include "qx/draw.h"
#include "qx/testing.h"
#include "qx/trust.h"
#include "run_tool.h"
#include "wke_test.h"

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

std::string Accounts(const std::string& phone, const std::string& password) {
  return qx::test::AccountsFile(phone, password, "20001");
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
  static std::vector<std::string> Signed(const std::string& path, const std::string& key, bool good = true,
                                         const std::string& user = "") {
    std::string data = R"({"u_id":")" + user + R"(","theme":"default","dev":"soui"})";
    std::string sign = UpperMd5("data=" + data + "&nonce_str=N1&key=" + key);
    if (!good) sign[0] = sign[0] == 'A' ? 'B' : 'A';
    return {"-G",           "--data-urlencode", "data=" + data, "--data-urlencode",
            "nonce_str=N1", "--data-urlencode", "sign=" + sign, server_->url() + path};
  }
  // The same address as one URL, its data percent-encoded.
  static std::string SignedUrl(const std::string& path, const std::string& key) {
    std::vector<std::string> args = Signed(path, key);
    std::string url = args.back() + "?";
    for (size_t i = 2; i < args.size(); i += 2) {
      std::string pair = args[i];
      size_t eq = pair.find('=');
      url += (i > 2 ? "&" : "") + pair.substr(0, eq + 1);
      for (unsigned char c : pair.substr(eq + 1)) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        url += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
      }
    }
    return url;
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

// A machine is one visitor to the server, kept by its machine id; a visitor's user centre is the
// page that sends it to the login, a user's is the user centre.
TEST_F(Pages, AMachineIsOneVisitorWhoseUserCentreSendsItToTheLogin) {
  const std::string appKey = server_->keys()["app_key"];
  auto visitor = [&](const std::string& machine, bool good = true) {
    std::string pairs = (machine.empty() ? "" : "m_id=" + machine + "&") + "nonce_str=N1";
    std::string sign = UpperMd5(pairs + "&key=" + appKey);
    if (!good) sign[0] = sign[0] == 'A' ? 'B' : 'A';
    return Get({server_->url() + "/Index/UserLogin/visitor?" + pairs + "&sign=" + sign});
  };
  auto [status, body] = visitor("m-1");
  EXPECT_EQ(status, "200");
  auto answer = nlohmann::json::parse(body, nullptr, false);
  const std::string uid = answer["data"].value("u_id", "");
  EXPECT_EQ(answer["code"], 200);
  EXPECT_EQ(answer["data"]["login_type"], "visitor");
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(nlohmann::json::parse(visitor("m-1").second)["data"]["u_id"], uid) << "kept";
  const std::string other = nlohmann::json::parse(visitor("m-2").second)["data"].value("u_id", "");
  EXPECT_FALSE(other.empty());
  EXPECT_NE(other, uid);
  EXPECT_EQ(visitor("m-3", false).second, R"({"code":401,"msg":"sign error"})");
  EXPECT_EQ(visitor("").first, "400");
  std::ifstream in(server_->data_dir() + "/visitors.json");
  auto visitors = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(visitors.size(), 2u);
  EXPECT_EQ(visitors["m-1"], uid);

  const std::string centre = "/Index/UserLogin/UserCenterMid";
  auto [visitorStatus, visitorPage] = Get(Signed(centre, appKey, true, uid));
  EXPECT_EQ(visitorStatus, "200");
  EXPECT_NE(visitorPage.find("id=\"vc_login\""), std::string::npos) << visitorPage;
  EXPECT_NE(Get(Signed(centre, appKey, true, "10086")).second.find("id=\"uc_relogin\""), std::string::npos);
  EXPECT_EQ(Get(Signed(centre, appKey, false, uid)).first, "403");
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

// The title bars' logo is the product's mark, white on the bar's blue: a dot inside a ring, with
// the bar showing between them and around the ring.
TEST_F(Pages, TheLogoIsTheProductsRingAndDot) {
  std::string png = Curl({server_->url() + "/static/logo.png"}).out;
  qx::draw::Decoded logo = qx::draw::DecodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  ASSERT_TRUE(logo.ok());
  ASSERT_EQ(logo.width, logo.height);
  const int c = logo.width / 2;
  auto alpha = [&](int x, int y) { return logo.frames[0].pixels[static_cast<size_t>(y) * logo.width + x] >> 24; };
  EXPECT_EQ(logo.frames[0].pixels[static_cast<size_t>(c) * logo.width + c], 0xFFFFFFFFu);  // the dot
  EXPECT_EQ(alpha(c + logo.width * 2 / 10, c), 0u);                                        // between
  EXPECT_EQ(alpha(c + logo.width * 3 / 10, c), 0xFFu);                                     // the ring
  EXPECT_EQ(alpha(1, 1), 0u);                                                              // around it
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

// The pages in the engine, its trust in the server's CA given to the machine.
class PagesInEngine : public Pages {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_EQ(qx::trust::Add(machine_.Root(), server_->ca_file(), &error), qx::trust::AddResult::kAdded) << error;
    ASSERT_TRUE(wke_.Load());
    view_ = wke_.wkeCreateWebView();
    ASSERT_NE(view_, nullptr);
    wke_.wkeResize(view_, 800, 700);
    rec_ = std::make_unique<qx::test::Recorder>(wke_, view_);
  }
  void TearDown() override {
    rec_.reset();
    wke_.wkeDestroyWebView(view_);
  }
  std::vector<std::string> Load(const std::string& url) {
    rec_->Reset();
    wke_.wkeLoadURL(view_, url.c_str());
    EXPECT_TRUE(rec_->Wait()) << url;
    return rec_->lines;
  }
  std::string Js(const std::string& script) {
    return wke_.jsToTempString(wke_.wkeGlobalExec(view_), wke_.wkeRunJS(view_, script.c_str()));
  }
  // Presses and releases the mouse at the element's centre (CSS pixels are view pixels here).
  void Click(const std::string& id) {
    std::string at = Js("(function(){var r=document.getElementById('" + id +
                        "').getBoundingClientRect();return (r.left+r.width/2)+' '+(r.top+r.height/2);})()");
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(at.c_str(), "%lf %lf", &x, &y), 2) << id;
    wke_.wkeFireMouseEvent(view_, WM_LBUTTONDOWN, static_cast<int>(x), static_cast<int>(y), 0);
    wke_.wkeFireMouseEvent(view_, WM_LBUTTONUP, static_cast<int>(x), static_cast<int>(y), 0);
  }
  void Type(const std::string& text) {
    for (char c : text) wke_.wkeFireKeyPressEvent(view_, static_cast<unsigned char>(c), 0, false);
  }

  qx::test::TempMachine machine_;
  qx::test::Wke wke_;
  wkeWebView view_ = nullptr;
  std::unique_ptr<qx::test::Recorder> rec_;
};

TEST_F(PagesInEngine, EveryPageLoadsWithoutAConsoleLine) {
  std::string appKey = server_->keys()["app_key"], signKey = server_->keys()["sign_key"];
  std::string ad = UpperMd5(R"({"dev":"soui","theme":"default"})" + signKey);
  const std::string urls[] = {
      SignedUrl("/UserLogin/DoMergeLoginNew", appKey),
      SignedUrl("/Index/UserLogin/DoRegister", appKey),
      SignedUrl("/Index/UserLogin/UserCenterMid", appKey),
      SignedUrl("/Index/UserLogin/About", appKey),
      SignedUrl("/QuestionAdvice/questionAdvice", signKey),
      SignedUrl("/Index/Ad/newClientAd", appKey),
      server_->url() + "/Index/Ad/videoAd?dev=soui&theme=default&sign=" + ad,
      server_->url() + "/qqlogin",
      server_->url() + "/support/3611.html",
      server_->url() + "/support/4068.html",
      server_->url() + "/support/5159.html",
      server_->url() + "/support/7395.html",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    auto lines = Load(url);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "finish ok");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "fail " + url), 0);
    EXPECT_TRUE(rec_->console.empty()) << rec_->console.front();
    // The site's sheet applied: no margin around the body.
    EXPECT_EQ(Js("String(document.body.getBoundingClientRect().left)"), "0");
  }
}

// The login page used as a user would: a click into each field, the keys typed, a click on the
// button; the page's XHR to doLogin, then the program told (right) or the reason shown (wrong).
std::vector<int> g_notified;
qx::test::Wke* g_wke = nullptr;
jsValue RecordNotify(jsExecState es) {
  g_notified.push_back(g_wke->jsToInt(es, g_wke->jsArg(es, 0)));
  return g_wke->jsUndefined();
}

TEST_F(PagesInEngine, TheLoginFormSignsInWithTheRightPasswordAndSaysWhyNotWithAWrongOne) {
  server_->put_data("accounts.json", Accounts("13800000000", "Right-pass1"));
  struct Case {
    const char* password;
    std::vector<int> notified;
    const char* message;
  } cases[] = {{"Right-pass1", {1}, ""}, {"wrong-pass", {}, "账号或密码错误"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    g_notified.clear();
    g_wke = &wke_;
    wke_.jsBindFunction("jsLoginDlgNotify", RecordNotify, 2);
    Load(SignedUrl("/UserLogin/DoMergeLoginNew", server_->keys()["app_key"]));
    Click("login_phone");
    Type("13800000000");
    Click("login_password");
    Type(c.password);
    EXPECT_EQ(Js("document.getElementById('login_phone').value"), "13800000000");
    Click("login_submit");
    EXPECT_TRUE(qx::test::PumpUntil(
        [&] { return !g_notified.empty() || !Js("document.getElementById('login_msg').textContent").empty(); }));
    EXPECT_EQ(g_notified, c.notified);
    EXPECT_EQ(Js("document.getElementById('login_msg').textContent"), c.message);
  }
}

}  // namespace
