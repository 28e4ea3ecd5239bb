// Loading over the maker's server (its CA in the machine's trust/): callback order, failures,
// refusals, stops, cancels, redirects, local files and cookies.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <fstream>
#include <memory>

#include "maker_server.h"
#include "qx/draw.h"
#include "qx/testing.h"
#include "qx/trust.h"
#include "raw_listener.h"
#include "run_tool.h"
#include "wke_test.h"

namespace {

using qx::test::MakerServer;
using qx::test::Recorder;
using qx::test::TempMachine;
using qx::test::Wke;
using Lines = std::vector<std::string>;

// `path` with every character a query value cannot hold as it stands %-escaped.
std::string EscapeQuery(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_') {
      escaped += static_cast<char>(c);
    } else {
      escaped += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return escaped;
}

// The path of a page that redirects to `location`.
std::string RedirectTo(const std::string& location) {
  return "/files/plain.html?status=302&location=" + EscapeQuery(location);
}

// The path of a plain page reached after `hops` redirects.
std::string Redirects(int hops) {
  std::string path = "/files/plain.html";
  for (int i = 0; i < hops; ++i) path = RedirectTo(path);
  return path;
}

std::string Png() {
  uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
  std::vector<uint8_t> bytes;
  qx::draw::EncodePng(pixels, 2, 2, &bytes);
  return std::string(bytes.begin(), bytes.end());
}

class Loading : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    server_->put_file("page.html",
                      "<html><head><title>T</title><link rel=stylesheet href=site.css>"
                      "<script src=a.js></script></head><body><p>hello<img src=i.png></p></body></html>");
    server_->put_file("site.css", "p { color: red }");
    server_->put_file("a.js", "var a = 1;");
    server_->put_file("i.png", Png());
    server_->put_file("plain.html", "<p>plain</p>");
    server_->put_file("link.html", "<body style='margin:0'><a href='file:///C:/x.html'>local</a></body>");
    server_->put_file("locate.html",
                      "<p>x</p><script>location.href = 'file:///C:/secret.html'</script>"
                      "<script>setTimeout(function () { location = 'file:///C:/secret.html' }, 10)</script>");
    server_->put_file("big.html", std::string(9u << 20, 'x'));
    server_->put_file("local.html",
                      "<img src='file:///C:/pages/x.png'><link rel=stylesheet href='file:///C:/a.css'>"
                      "<img src=i.png>");
  }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override {
    std::string error;
    ASSERT_EQ(qx::trust::Add(machine_.Root(), server_->ca_file(), &error), qx::trust::AddResult::kAdded) << error;
    ASSERT_TRUE(wke_.Load());
    view_ = wke_.wkeCreateWebView();
    ASSERT_NE(view_, nullptr);
    wke_.wkeResize(view_, 200, 100);
    rec_ = std::make_unique<Recorder>(wke_, view_);
  }
  void TearDown() override {
    rec_.reset();
    wke_.wkeDestroyWebView(view_);
  }

  std::string U(const std::string& path) const { return server_->url() + path; }
  Lines Load(const std::string& url) {
    rec_->Reset();
    wke_.wkeLoadURL(view_, url.c_str());
    EXPECT_TRUE(rec_->Wait()) << url;
    return rec_->lines;
  }
  long Requests(const std::string& target) const {
    auto log = server_->log();
    return std::count_if(log.begin(), log.end(), [&](const auto& e) { return e.value("target", "") == target; });
  }

  static MakerServer* server_;
  TempMachine machine_;
  Wke wke_;
  wkeWebView view_ = nullptr;
  std::unique_ptr<Recorder> rec_;
};
MakerServer* Loading::server_ = nullptr;

TEST_F(Loading, ThePageThenItsResourcesInDocumentOrderThenTheFinish) {
  const std::string page = U("/files/page.html");
  Lines expected{"begin " + page,
                 "url-changed " + page,
                 "end " + page,
                 "begin " + U("/files/site.css"),
                 "end " + U("/files/site.css"),
                 "begin " + U("/files/a.js"),
                 "end " + U("/files/a.js"),
                 "begin " + U("/files/i.png"),
                 "end " + U("/files/i.png"),
                 "finish ok"};
  EXPECT_EQ(Load(page), expected);
  EXPECT_TRUE(wke_.wkeIsLoadingSucceeded(view_));
  EXPECT_EQ(std::string(wke_.wkeGetURL(view_)), page);
  EXPECT_EQ(std::string(wke_.wkeGetTitle(view_)), "T");
}

TEST_F(Loading, AFailedDocumentGivesOneFailAndNoFinish) {
  struct Case {
    const char* what;
    std::string url;
  } cases[] = {
      {"404", U("/files/missing.html")},
      {"status 500", U("/files/plain.html?status=500")},
      {"cut transfer", U("/files/page.html?cut=20")},
      {"another address than the certificate's",
       "https://127.0.0.2:" + server_->url().substr(server_->url().rfind(':') + 1) + "/files/plain.html"},
      {"over 8 MiB", U("/files/big.html")},
      {"six redirects", U(Redirects(6))},
      {"redirect to a local file", U("/files/plain.html?status=302&location=file:///C:/a.html")},
      {"unsupported scheme", "ftp://127.0.0.1/a.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lines lines = Load(c.url);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "fail " + c.url);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("fail ", 0) == 0; }), 1);
    EXPECT_FALSE(wke_.wkeIsLoadingSucceeded(view_));
    // Nothing more comes for it.
    EXPECT_FALSE(qx::test::PumpUntil([&] { return rec_->lines.size() > lines.size(); }, 200));
  }
}

TEST_F(Loading, AnUntrustedServerFails) {
  TempMachine untrusted;  // no CA in this one's trust/
  const std::string page = U("/files/plain.html");
  EXPECT_EQ(Load(page), (Lines{"begin " + page, "fail " + page}));
}

TEST_F(Loading, ARemotePageReadsNoLocalFile) {
  const std::string page = U("/files/local.html");
  Lines lines = Load(page);
  EXPECT_EQ(lines.back(), "finish ok");
  for (const auto& line : lines) EXPECT_EQ(line.find("file:"), std::string::npos) << line;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "end " + U("/files/i.png")), lines.end());
  EXPECT_FALSE(rec_->console.empty());
}

TEST_F(Loading, ARemotePagesLinkToALocalFileGoesNowhere) {
  EXPECT_EQ(Load(U("/files/link.html")).back(), "finish ok");
  rec_->Reset();
  wke_.wkeFireMouseEvent(view_, WM_LBUTTONDOWN, 3, 5, 0);
  wke_.wkeFireMouseEvent(view_, WM_LBUTTONUP, 3, 5, 0);
  EXPECT_TRUE(qx::test::PumpUntil([&] { return !rec_->console.empty(); }, 5000));
  EXPECT_TRUE(rec_->lines.empty());  // neither asked about nor begun
}

TEST_F(Loading, ARemotePagesScriptCannotSendItToALocalFile) {
  std::ofstream(machine_.Path("drives/C/secret.html")) << "<p>local</p>";
  EXPECT_EQ(Load(U("/files/locate.html")).back(), "finish ok");
  auto refusals = [&] {
    return std::count_if(rec_->console.begin(), rec_->console.end(),
                         [](const auto& l) { return l.find("file:///C:/secret.html") != std::string::npos; });
  };
  EXPECT_TRUE(qx::test::PumpUntil([&] { return refusals() == 2; }, 5000));
  EXPECT_EQ(rec_->lines.back(), "finish ok");  // neither asked about nor begun
  EXPECT_EQ(std::string(wke_.wkeGetURL(view_)), U("/files/locate.html"));
}

TEST_F(Loading, AnHttpsPageTakesNoHttpResources) {
  RawListener http({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\np{color:0}"});
  server_->put_file("mixed.html", "<link rel=stylesheet href='" + http.url("/a.css") + "'><img src=i.png>");
  Lines lines = Load(U("/files/mixed.html"));
  EXPECT_EQ(lines.back(), "finish ok");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "end " + U("/files/i.png")), lines.end());
  for (const auto& line : lines) EXPECT_EQ(line.find("http:"), std::string::npos) << line;
  EXPECT_TRUE(http.requests().empty());
}

TEST_F(Loading, ABeginAnsweredTrueCancelsThatRequestOnly) {
  const std::string page = U("/files/page.html");
  rec_->cancel.insert(U("/files/site.css"));
  const long before = Requests("/files/site.css");
  Lines lines = Load(page);
  EXPECT_EQ(lines.back(), "finish ok");
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "end " + U("/files/site.css")), lines.end());
  EXPECT_TRUE(server_->await_log_target("/files/i.png").is_object());
  EXPECT_EQ(Requests("/files/site.css"), before);
}

TEST_F(Loading, StoppingMidLoadFailsOnceAndFinishesNothing) {
  const std::string slow = U("/files/plain.html?delay_ms=3000");
  rec_->Reset();
  wke_.wkeLoadURL(view_, slow.c_str());
  ASSERT_EQ(rec_->lines, (Lines{"begin " + slow}));
  wke_.wkeStopLoading(view_);
  EXPECT_EQ(rec_->lines, (Lines{"begin " + slow, "fail " + slow}));
  // A later load runs alone: the stopped one sends nothing after it.
  const std::string plain = U("/files/plain.html");
  EXPECT_EQ(Load(plain), (Lines{"begin " + plain, "url-changed " + plain, "end " + plain, "finish ok"}));
  wke_.wkeStopLoading(view_);  // nothing under way: no fail
  EXPECT_EQ(rec_->lines.back(), "finish ok");
}

TEST_F(Loading, ACallbackMayDestroyItsView) {
  struct Owner {
    Wke* wke;
    bool gone = false;
  } owner{&wke_};
  wkeWebView doomed = wke_.wkeCreateWebView();
  wke_.wkeOnLoadUrlFail(
      doomed,
      [](wkeWebView view, void* p, const char*, wkeNetJob) {
        auto* o = static_cast<Owner*>(p);
        o->wke->wkeDestroyWebView(view);
        o->gone = true;
      },
      &owner);
  wke_.wkeLoadURL(doomed, U("/files/missing.html").c_str());
  ASSERT_TRUE(qx::test::PumpUntil([&] { return owner.gone; }));
  wke_.wkeStopLoading(doomed);  // a dead handle is refused, not used
  EXPECT_EQ(wke_.wkeGetURL(doomed), nullptr);
}

TEST_F(Loading, ARedirectShowsWhereItEnded) {
  const std::string start = U("/files/page.html?status=302&location=/files/plain.html");
  Lines lines = Load(start);
  const std::string plain = U("/files/plain.html");
  EXPECT_EQ(lines, (Lines{"begin " + start, "url-changed " + plain, "end " + plain, "finish ok"}));
  EXPECT_EQ(std::string(wke_.wkeGetURL(view_)), plain);
  EXPECT_EQ(Load(U(Redirects(5))).back(), "finish ok");
}

// A script's request is redirected inside the page's origin as the page's own load is; a redirect
// to another origin, at any hop, ends in onerror as a request named there directly does, and
// the other server is never asked.
TEST_F(Loading, AScriptsRequestFollowsRedirectsOnlyInsideThePagesOrigin) {
  MakerServer other("127.0.0.1:0", server_->tls_dir());
  server_->put_file("data.txt", "mine");
  other.put_file("data.txt", "theirs");
  const std::string away = other.url() + "/files/data.txt";
  struct Case {
    const char* what;
    std::string target;
    std::string heard;
  } cases[] = {
      {"no redirect", "/files/data.txt", "xhr load 200 mine"},
      {"redirected inside the origin", RedirectTo("/files/data.txt"), "xhr load 200 mine"},
      {"redirected twice inside the origin", RedirectTo(RedirectTo("/files/data.txt")), "xhr load 200 mine"},
      {"six redirects", Redirects(6), "xhr error 0"},
      {"another origin named directly", away, "xhr error 0"},
      {"redirected to another origin", RedirectTo(away), "xhr error 0"},
      {"redirected inside, then away", RedirectTo(RedirectTo(away)), "xhr error 0"},
      {"away and back", RedirectTo(other.url() + RedirectTo(U("/files/data.txt"))), "xhr error 0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = "xhr" + std::to_string(++n) + ".html";
    server_->put_file(page,
                      "<script>var x = new XMLHttpRequest();"
                      "x.onload = function () { console.log('xhr load ' + x.status + ' ' + x.responseText) };"
                      "x.onerror = function () { console.log('xhr error ' + x.status) };"
                      "x.open('GET', '" +
                          c.target + "'); x.send();</script>");
    ASSERT_EQ(Load(U("/files/" + page)).back(), "finish ok");
    auto heard = [&] {
      return std::find_if(rec_->console.begin(), rec_->console.end(),
                          [](const std::string& l) { return l.rfind("xhr ", 0) == 0; });
    };
    ASSERT_TRUE(qx::test::PumpUntil([&] { return heard() != rec_->console.end(); }, 20000));
    EXPECT_EQ(*heard(), c.heard);
  }
  EXPECT_TRUE(other.log().empty());
}

TEST_F(Loading, LocalFilesLoadWithTheirOwnResources) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\pages", nullptr));
  std::ofstream(machine_.Path("drives/C/pages/a.html")) << "<link rel=stylesheet href=a.css><p>local</p>";
  std::ofstream(machine_.Path("drives/C/pages/a.css")) << "p { color: blue }";
  rec_->Reset();
  wke_.wkeLoadFileW(view_, L"C:\\pages\\a.html");
  ASSERT_TRUE(rec_->Wait());
  const std::string page = "file:///C:/pages/a.html", css = "file:///C:/pages/a.css";
  EXPECT_EQ(rec_->lines,
            (Lines{"begin " + page, "url-changed " + page, "end " + page, "begin " + css, "end " + css, "finish ok"}));
  rec_->Reset();
  wke_.wkeLoadFileW(view_, L"C:\\pages\\missing.html");
  ASSERT_TRUE(rec_->Wait());
  EXPECT_EQ(rec_->lines.back(), "fail file:///C:/pages/missing.html");
}

TEST_F(Loading, HtmlTextLoadsWithoutADocumentRequestAndMayUseLocalFiles) {
  rec_->Reset();
  wke_.wkeLoadHTMLW(view_, L"<p>text</p><img src='file:///C:/x.png'>");
  ASSERT_TRUE(rec_->Wait());
  EXPECT_EQ(rec_->lines, (Lines{"begin file:///C:/x.png", "end file:///C:/x.png", "finish ok"}));
  EXPECT_TRUE(wke_.wkeIsLoadingSucceeded(view_));
}

TEST_F(Loading, CookiesPersistInTheJarFileReadableByItsOwnerOnly) {
  RawListener http({"HTTP/1.1 200 OK\r\nSet-Cookie: sid=s3cr3t; Path=/\r\nContent-Length: 4\r\n\r\n<p>x",
                    "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<p>y"});
  ASSERT_TRUE(CreateDirectoryW(L"C:\\data", nullptr));
  wke_.wkeSetCookieJarFullPath(view_, L"C:\\data\\cookie.dat");
  EXPECT_EQ(Load(http.url("/set")).back(), "finish ok");
  struct stat st {};
  ASSERT_EQ(stat(machine_.Path("drives/C/data/cookie.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A new view reads the jar afresh and sends the cookie.
  wkeWebView second = wke_.wkeCreateWebView();
  Recorder rec2(wke_, second);
  wke_.wkeSetCookieJarFullPath(second, L"C:\\data\\cookie.dat");
  wke_.wkeLoadURL(second, http.url("/check").c_str());
  ASSERT_TRUE(rec2.Wait());
  wke_.wkeDestroyWebView(second);
  auto requests = http.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(HeaderLines(requests[1], "Cookie"), std::vector<std::string>{"sid=s3cr3t"});
}

// Run by the next test in a process of its own: loads QX_WKE_URL with the jar C:\\data\\cookie.dat
// of the machine at QX_TARGET_MACHINE.
TEST(Cookies, DISABLED_LoadInAnotherProcess) {
  const char* root = std::getenv("QX_TARGET_MACHINE");
  const char* url = std::getenv("QX_WKE_URL");
  ASSERT_TRUE(root && url);
  qx::machine::Switch(root);
  Wke wke;
  ASSERT_TRUE(wke.Load());
  wkeWebView view = wke.wkeCreateWebView();
  {
    Recorder rec(wke, view);
    wke.wkeSetCookieJarFullPath(view, L"C:\\data\\cookie.dat");
    wke.wkeLoadURL(view, url);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.lines.back(), "finish ok");
  }
  wke.wkeDestroyWebView(view);
}

TEST_F(Loading, CookiesSetInOneProcessGoWithTheNextProcessesRequests) {
  RawListener http({"HTTP/1.1 200 OK\r\nSet-Cookie: across=yes; Path=/\r\nContent-Length: 4\r\n\r\n<p>x",
                    "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<p>y"});
  ASSERT_TRUE(CreateDirectoryW(L"C:\\data", nullptr));
  for (const char* path : {"/set", "/check"}) {
    auto child = qx::test::RunTool(
        "wke_loader_tests", {"--gtest_also_run_disabled_tests", "--gtest_filter=Cookies.DISABLED_LoadInAnotherProcess"},
        {"QX_TARGET_MACHINE=" + machine_.Root(), "QX_WKE_URL=" + http.url(path)});
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
  }
  auto requests = http.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(HeaderLines(requests[0], "Cookie").empty());
  EXPECT_EQ(HeaderLines(requests[1], "Cookie"), std::vector<std::string>{"across=yes"});
}

}  // namespace
