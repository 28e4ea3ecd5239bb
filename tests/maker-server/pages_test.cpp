// The maker's pages as the server answers them (signed account pages, unsigned support and
// static files, DIR/pages) and the login form, through curl, md5sum and Python's PBKDF2; then as
// the engine shows them: no console line, and the login form used by clicks and keys.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <chrono>
#include <functional>
#include <thread>

#include "maker_server.h"
#include "md5sum.h"
#include "qx/clock.h"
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
      {"/support/2046.html", "200", "text/html; charset=utf-8"},
      {"/support/2817.html", "200", "text/html; charset=utf-8"},
      {"/support/3611.html", "200", "text/html; charset=utf-8"},
      {"/support/4068.html", "200", "text/html; charset=utf-8"},
      {"/support/4521.html", "200", "text/html; charset=utf-8"},
      {"/support/5159.html", "200", "text/html; charset=utf-8"},
      {"/support/6203.html", "200", "text/html; charset=utf-8"},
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

// A feedback report is kept only when it comes with the feedback page's own signed query and a
// description: one line in DIR/feedback.jsonl with the user of the query's data.
TEST_F(Pages, AFeedbackReportIsKeptOnlyFromItsSignedPageWithADescription) {
  const std::string signKey = server_->keys()["sign_key"], appKey = server_->keys()["app_key"];
  const std::string report = R"({"content":"程序打不开","system":{"m_id":"M1","platform":"x64"}})";
  struct Case {
    const char* what;
    std::string url;
    std::string body;
    const char* status;
    const char* answer;
  } cases[] = {
      {"blank", SignedUrl("/QuestionAdvice/submit", signKey), R"({"content":" \n","system":{}})", "200",
       R"({"code":1,"msg":"请填写问题描述"})"},
      {"not JSON", SignedUrl("/QuestionAdvice/submit", signKey), "content=x", "200",
       R"({"code":1,"msg":"请填写问题描述"})"},
      {"signed with the other key", SignedUrl("/QuestionAdvice/submit", appKey), report, "403", nullptr},
      {"unsigned", server_->url() + "/QuestionAdvice/submit", report, "403", nullptr},
      {"too long", SignedUrl("/QuestionAdvice/submit", signKey),
       R"({"content":")" + std::string(70 * 1024, 'x') + R"("})", "413", nullptr},
      {"good", SignedUrl("/QuestionAdvice/submit", signKey), report, "200", R"({"code":0,"msg":"ok"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = server_->data_dir() + "/report.json";
    std::ofstream(file, std::ios::binary) << c.body;
    auto [status, body] = Get({"-H", "Content-Type: application/json", "--data-binary", "@" + file, c.url});
    EXPECT_EQ(status, c.status);
    if (c.answer) {
      EXPECT_EQ(body, c.answer);
    }
  }
  const auto lines = qx::test::JsonLines(server_->data_dir() + "/feedback.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].dump(), R"({"content":"程序打不开","system":{"m_id":"M1","platform":"x64"},"u_id":""})");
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
      server_->url() + "/support/2046.html",
      server_->url() + "/support/2817.html",
      server_->url() + "/support/3611.html",
      server_->url() + "/support/4068.html",
      server_->url() + "/support/4521.html",
      server_->url() + "/support/5159.html",
      server_->url() + "/support/6203.html",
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

// The feedback page used as a user would: the system information shown as a list of names and
// values, a report without a description refused on the page, then one sent and kept.
jsValue SystemInfo(jsExecState es) {
  return g_wke->jsString(
      es, R"({"m_id":"M1","version":"350","version_information":"3.5.0.0","channel":"001","platform":"x64"})");
}

TEST_F(PagesInEngine, TheFeedbackPageListsTheSystemInformationAndSendsAReport) {
  g_wke = &wke_;
  wke_.jsBindFunction("jsGetSystemInfo", SystemInfo, 0);
  Load(SignedUrl("/QuestionAdvice/questionAdvice", server_->keys()["sign_key"]));
  Click("fb_sysinfo");
  EXPECT_EQ(Js("[].map.call(document.querySelectorAll('#fb_info .kv'), function (r) { return r.textContent; })"
               ".join('|')"),
            "机器码M1|软件版本350|版本信息3.5.0.0|渠道001|平台x64");
  const std::string message = "document.getElementById('fb_msg').textContent";
  Click("fb_submit");
  EXPECT_EQ(Js(message), "请填写问题描述");
  Click("fb_text");
  Type("It stops at 50%");
  Click("fb_submit");
  EXPECT_TRUE(qx::test::PumpUntil([&] { return Js(message) == "提交成功，感谢您的反馈"; })) << Js(message);
  const auto lines = qx::test::JsonLines(server_->data_dir() + "/feedback.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["content"], "It stops at 50%");
  EXPECT_EQ(lines[0]["system"]["m_id"], "M1");
  EXPECT_EQ(Js("document.getElementById('fb_text').value"), "");
}

// Every link of the pages leads to the article its label names: the program is handed the address
// (by the page function each page calls), and that page's title is the label; the help centre's
// own links likewise.
std::vector<std::vector<std::string>> g_calls;  // the text of each argument, call by call
jsValue RecordCall(jsExecState es) {
  std::vector<std::string> args;
  for (int i = 0; i < g_wke->jsArgCount(es); ++i) args.push_back(g_wke->jsToTempString(es, g_wke->jsArg(es, i)));
  g_calls.push_back(args);
  return g_wke->jsUndefined();
}

TEST_F(PagesInEngine, EveryLinkLeadsToTheArticleItsLabelNames) {
  g_wke = &wke_;
  const std::string appKey = server_->keys()["app_key"], signKey = server_->keys()["sign_key"];
  const std::string video = server_->url() + "/Index/Ad/videoAd?dev=soui&theme=default&sign=" +
                            UpperMd5(R"({"dev":"soui","theme":"default"})" + signKey);
  struct Case {
    std::string page;
    const char* function;  // what the page calls with the address
    std::string link;      // the element clicked
    size_t argument;       // which of the call's arguments is the address
  };
  std::vector<Case> cases = {
      {SignedUrl("/Index/UserLogin/About", appKey), "jsAboutDlgNotify", "about_link", 1},
      {SignedUrl("/Index/UserLogin/UserCenterMid", appKey), "UserinfoDlgNotify", "uc_link", 1},
      {SignedUrl("/QuestionAdvice/questionAdvice", signKey), "fb_OpenUrl", "fb_link", 0},
  };
  for (int n = 1; n <= 4; ++n)
    cases.push_back({SignedUrl("/Index/Ad/newClientAd", appKey), "adClick", "ad_item_" + std::to_string(n), 0});
  for (int n = 1; n <= 8; ++n) cases.push_back({video, "adClick", "ad_item_" + std::to_string(n), 2});
  std::vector<std::pair<std::string, std::string>> links;  // label, address
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link + " of " + c.page);
    wke_.jsBindFunction(c.function, RecordCall, 2);
    Load(c.page);
    g_calls.clear();
    Click(c.link);
    ASSERT_EQ(g_calls.size(), 1u);
    ASSERT_GT(g_calls[0].size(), c.argument);
    links.emplace_back(Js("document.getElementById('" + c.link + "').textContent"), g_calls[0][c.argument]);
  }
  Load(server_->url() + "/support/2046.html");
  const std::string centre =
      Js("[].map.call(document.querySelectorAll('.article a'), function (a) {"
         " return a.textContent + '\\n' + a.href; }).join('\\n')");
  std::istringstream lines(centre);
  for (std::string label, href; std::getline(lines, label) && std::getline(lines, href);)
    links.emplace_back(label, href.rfind("/", 0) == 0 ? server_->url() + href : href);
  EXPECT_EQ(links.size(), 15u + 7u);
  for (const auto& [label, address] : links) {
    SCOPED_TRACE(label + " -> " + address);
    ASSERT_EQ(address.rfind(server_->url() + "/support/", 0), 0u);
    Load(address);
    EXPECT_EQ(rec_->lines.back(), "finish ok");
    EXPECT_EQ(std::string(wke_.wkeGetTitle(view_)), label);
  }
}

// The bottom bar's advert strip: the bar's own background, each status of an action as a line (a
// progress bar in its track while downloading), the text as sent kept aside, and a finished action's line gone
// after five seconds.
TEST_F(PagesInEngine, TheAdvertStripShowsEachStatusAsALineInTheBarsColours) {
  wke_.wkeResize(view_, 700, 40);
  Load(SignedUrl("/Index/Ad/newClientAd", server_->keys()["app_key"]));
  struct Case {
    const char* status;
    const char* shown;
    const char* fill;  // the progress bar's width, in tenths of a pixel (its track is 96 wide)
    const char* look;  // the classes of the line's first text
  } cases[] = {
      {"waiting", "正在准备…", "", "st_text"},
      {"downloading;40", "正在下载40%", "384", "st_text"},
      {"downloading;250", "下载完成", "", "st_text st_ok"},
      {"7;downloading;5", "正在下载5%", "48", "st_text"},
      {"finish;打开成功", "打开成功", "", "st_text st_ok"},
      {"3;finish;打开失败", "打开失败", "", "st_text st_fail"},
      {"it's <b>", "it's <b>", "", "st_text"},
  };
  const std::string status = "document.getElementById('ad_status')";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Js("adStatus(" + nlohmann::json(c.status).dump() + ")");
    EXPECT_EQ(Js(status + ".textContent"), c.shown);
    EXPECT_EQ(Js(status + ".getAttribute('data-status')"), c.status);
    EXPECT_EQ(Js("(function(){var f=document.querySelector('#ad_status .st_fill');"
                 "return f?String(Math.round(f.getBoundingClientRect().width*10)):''})()"),
              c.fill);
    EXPECT_EQ(Js("document.querySelector('#ad_status span').className"), c.look);
    if (*c.fill) {  // the bar fills its track from the left, not a line of its own
      EXPECT_EQ(Js("(function(){var f=document.querySelector('#ad_status .st_fill').getBoundingClientRect(),"
                   "t=document.querySelector('#ad_status .st_track').getBoundingClientRect();"
                   "return [f.left-t.left,f.top-t.top,f.bottom-t.bottom].join(' ')})()"),
                "0 0 0");
    }
  }
  HDC dc = wke_.wkeGetViewDC(view_);
  BITMAP bm{};
  GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm);
  ASSERT_TRUE(bm.bmBits);
  EXPECT_EQ(static_cast<const uint32_t*>(bm.bmBits)[20 * bm.bmWidth + 690], 0xFFE6F3FDu);  // the bar's blue
  // The page's timer on a clock the test moves; the loop then waits in real time.
  machine_.Set("clock.mode", "manual");
  auto pump = [](const std::function<bool()>& done) {
    for (int turns = 0; turns < 2000; ++turns) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  Js("adStatus('downloading;100')");
  // Each call into the page sets the view's timer again, at least 10 ms ahead as Windows does.
  qx::clock::Advance(4990);
  pump([] { return true; });  // the queue drained once: a timer due by now would have run
  EXPECT_EQ(Js(status + ".textContent"), "下载完成");
  qx::clock::Advance(10);
  EXPECT_TRUE(pump([&] { return Js(status + ".textContent").empty(); }));
}

}  // namespace
