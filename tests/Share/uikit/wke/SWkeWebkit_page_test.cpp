// The web view control in a host over the real engine and the maker's server (/p/ pages): loads
// and their reports, the watchdog on the manual clock, the caption band, keys, cursors, the DPI
// ratio, the pixels in the host's back buffer and the input method's place.
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "host_files.h"
#include "host_support.h"
#include "maker_server.h"
#include "manual_clock.h"
#include "qx/mouse.h"
#include "qx/testing.h"
#include "qx/trust.h"
#include "ServiceSettings.h"
#include "uikit/SWkeWebkit.h"
#include "wke_page.h"

namespace toolkittest {
namespace {

using drawtest::Near;
using qx::machine::Json;
using qx::test::MakerServer;
using qx::test::PumpDriverUntil;

// Records what the control posts and sends to its host, and its notifications from its creation on
// (a page can load while the host is being shown, before a subscriber could join).
class WebHost : public SHostWnd {
 public:
  std::vector<int> results;      // WM_WKE_LOAD_RESULT's wParam
  std::vector<WPARAM> commands;  // WM_SYSCOMMAND's wParam
  std::vector<EventWkeNotify::NotifyNum> notifies;
  BOOL _HandleEvent(EventArgs* e) override {
    if (e->GetID() == EventWkeNotify::EventID) notifies.push_back(static_cast<EventWkeNotify*>(e)->notify);
    return SHostWnd::_HandleEvent(e);
  }
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (uMsg == WM_WKE_LOAD_RESULT) results.push_back(static_cast<int>(wParam));
    if (uMsg == WM_SYSCOMMAND) commands.push_back(wParam);
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  }
};

constexpr char kColours[] =
    "<body style='margin:0'><div style='width:100px;height:50px;background-color:#0000ff'></div>"
    "<div style='width:100px;height:50px;background-color:#00ff00'></div></body>";
constexpr char kHalves[] =
    "<body style='margin:0'><div style='width:200px;height:100px;background-color:#ff0000'>"
    "<div style='width:100px;height:100px;background-color:#0000ff'></div></div></body>";
constexpr char kHalfRed[] =
    "<body style='margin:0'><div style='width:200px;height:100px;background-color:rgba(255,0,0,0.5)'></div></body>";
// A text box in the caption band and a button below it, each noting its press (focus) and click.
constexpr char kBand[] =
    "<body style='margin:0'><input id='top' style='display:block;width:200px;height:30px'>"
    "<div style='height:40px'></div><button id='low' style='display:block;width:200px;height:20px'>b</button>"
    "<script>var log = [];['top', 'low'].forEach(function (id) {var e = document.getElementById(id);"
    "e.addEventListener('focus', function () { log.push(id + ' down'); });"
    "e.addEventListener('click', function () { log.push(id + ' click'); });});</script></body>";
constexpr char kCursors[] =
    "<body style='margin:0'><div style='height:30px;cursor:pointer'>a</div><div style='height:30px;cursor:text'>b</div>"
    "<div style='height:30px'>c</div></body>";
// A link within the maker's origin, one to another web site and one to another scheme.
constexpr char kLinks[] =
    "<body style='margin:0'><a href='/p/colours.html' style='display:block;height:30px'>in</a>"
    "<a href='https://example.test/x' style='display:block;height:30px'>out</a>"
    "<a href='ftp://example.test/y' style='display:block;height:30px'>ftp</a></body>";
constexpr char kCaret[] =
    "<body style='margin:0'><div style='height:30px'></div><input id='i' style='margin-left:40px'>"
    "<script>document.getElementById('i').focus();</script></body>";

class WkePage : public HostTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    const std::pair<const char*, const char*> pages[] = {
        {"colours.html", kColours}, {"halves.html", kHalves}, {"halfred.html", kHalfRed}, {"band.html", kBand},
        {"cursors.html", kCursors}, {"caret.html", kCaret},   {"links.html", kLinks}};
    std::filesystem::create_directories(server_->data_dir() + "/pages");
    for (const auto& [name, html] : pages) server_->put_data(std::string("pages/") + name, html);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    HostTest::SetUp();
    app_->RegisterWindowClass<SWkeWebkit>();
    // The scaled path draws through GDI+, which the program starts before any window.
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override {
    Close();
    HostTest::TearDown();
    machine_.reset();
    Gdiplus::GdiplusShutdown(gdiplus_);
  }

  // A machine of its own trusting the server, the engine loaded as start-up loads it.
  void Machine(const Json& patch = Json::object()) {
    Close();
    machine_.reset();  // back to the machine before it, then the new one
    machine_ = std::make_unique<qx::test::TempMachine>(patch);
    std::string error;
    ASSERT_EQ(qx::trust::Add(machine_->Root(), server_->ca_file(), &error), qx::trust::AddResult::kAdded) << error;
    WkeApi::Initialize();
  }
  static Json Dpi(int dpi) {
    return Json{{"monitors", {{{"width", 1280}, {"height", 800}, {"dpi", dpi}, {"primary", true}}}}};
  }
  // The host (white, 400 x 300 at 100,100) with a 200 x 100 control "web" at its origin.
  SWkeWebkit* Show(const std::string& attrs) {
    Close();
    host_ = std::make_unique<WebHost>();
    ShowXml(*host_,
            "<SOUI width='400' height='300'><root colorBkgnd='#ffffff'><wkeWebkit name='web' pos='0,0' "
            "size='200,100' " +
                attrs + "/></root></SOUI>");
    web_ = static_cast<SWkeWebkit*>(host_->FindChildByName(L"web"));
    return web_;
  }
  void Close() {
    if (host_ && ::IsWindow(host_->m_hWnd)) host_->DestroyWindow();
    drv::PumpUntilIdle();
    host_.reset();
    web_ = nullptr;
  }
  std::vector<int>& Results() { return host_->results; }
  static SStringW W(const std::string& ascii) { return SStringW(std::wstring(ascii.begin(), ascii.end()).c_str()); }
  std::string Url(const std::string& rel) const { return server_->url() + "/p/" + rel; }
  // Shows a page of the server and waits for it to load.
  SWkeWebkit* ShowLoaded(const std::string& rel, const std::string& attrs = "") {
    Show("url='" + Url(rel) + "' " + attrs);
    EXPECT_TRUE(PumpDriverUntil([&] { return !Results().empty(); })) << rel;
    EXPECT_EQ(Results(), std::vector<int>{0}) << rel;
    drv::PumpUntilIdle();
    return web_;
  }
  int Count(EventWkeNotify::NotifyNum n) const {
    return static_cast<int>(std::count(host_->notifies.begin(), host_->notifies.end(), n));
  }
  long Requests(const std::string& target) const {
    auto log = server_->log();
    return std::count_if(log.begin(), log.end(), [&](const auto& e) { return e.value("target", "") == target; });
  }
  std::wstring Js(const wchar_t* script) {
    return WkeApi::jsToTempStringW(WkeApi::wkeGlobalExec(web_->GetWebView()),
                                   WkeApi::wkeRunJSW(web_->GetWebView(), script));
  }
  uint32_t Pixel(int x, int y) { return drv::Pixel(host_->m_hWnd, x, y); }

  static MakerServer* server_;
  ULONG_PTR gdiplus_ = 0;
  std::unique_ptr<qx::test::TempMachine> machine_;
  std::unique_ptr<WebHost> host_;
  SWkeWebkit* web_ = nullptr;
};
MakerServer* WkePage::server_ = nullptr;

TEST_F(WkePage, AUrlSetBeforeCreationLoadsThenHtmlSetBeforeCreationIsOnlyKept) {
  Machine();
  ShowLoaded("colours.html");
  EXPECT_EQ(Count(EventWkeNotify::NotifyLoadSucceeded), 1);
  EXPECT_TRUE(server_->await_log_target("/p/colours.html").is_object());
  Show("html='&lt;p&gt;x&lt;/p&gt;'");
  host_->notifies.clear();  // what follows the show: the kept html must not load
  EXPECT_FALSE(PumpDriverUntil([&] { return !Results().empty() || !host_->notifies.empty(); }, 300));
  const char* shown = WkeApi::wkeGetURL(web_->GetWebView());
  EXPECT_TRUE(!shown || !*shown) << shown;
  // It was kept: loading it now shows it.
  web_->LoadHtml();
  EXPECT_TRUE(PumpDriverUntil([&] { return !Results().empty(); }));
  EXPECT_EQ(Results(), std::vector<int>{0});
  EXPECT_EQ(Js(L"document.body.textContent"), L"x");
}

TEST_F(WkePage, TheSameUrlAgainReloadsUnlessChangeLoadIsSet) {
  Machine();
  for (bool changeLoad : {false, true}) {
    SCOPED_TRACE(changeLoad);
    const std::string rel = changeLoad ? "colours.html?kept" : "colours.html?again";
    ShowLoaded(rel, changeLoad ? "url_changeLoad='1'" : "");
    const long before = Requests("/p/" + rel);
    web_->SetUrl(W(Url(rel)));
    if (changeLoad) {
      EXPECT_FALSE(PumpDriverUntil([&] { return Results().size() > 1; }, 300));
    } else {
      EXPECT_TRUE(PumpDriverUntil([&] { return Results().size() == 2; }));
      EXPECT_TRUE(PumpDriverUntil([&] { return Requests("/p/" + rel) == before + 1; }, 5000));
    }
    Close();
  }
}

TEST_F(WkePage, LocalPagesAndHtmlNeverArmTheWatchdog) {
  struct Case {
    const char* what;
    const char* attrs;
  } cases[] = {
      {"file url", "url='file:///C:/pages/a.html'"},
      {"file url in capitals", "url='FILE:///C:/pages/a.html'"},
      {"html without a url", "html='&lt;p&gt;x&lt;/p&gt;'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine(qx::test::ManualClock());
    ASSERT_TRUE(CreateDirectoryW(L"C:\\pages", nullptr));
    std::ofstream(machine_->Path("drives/C/pages/a.html")) << kColours;
    Show(c.attrs);
    drv::Advance(31000);
    EXPECT_EQ(std::count(Results().begin(), Results().end(), -9998), 0);
    EXPECT_EQ(Count(EventWkeNotify::NotifyLoadTimeout), 0);
    Close();
  }
}

TEST_F(WkePage, AStalledLoadIsStoppedOnceAfter3100FramesAndItsOwnFailIsSwallowed) {
  Machine(qx::test::ManualClock());
  Show("url='" + Url("colours.html?delay_ms=60000") + "'");
  drv::Advance(30990);
  EXPECT_TRUE(Results().empty());
  drv::Advance(10);
  EXPECT_EQ(Results(), std::vector<int>{-9998});
  EXPECT_EQ(Count(EventWkeNotify::NotifyLoadTimeout), 1);
  EXPECT_FALSE(PumpDriverUntil([&] { return Results().size() > 1; }, 300));
  EXPECT_EQ(Count(EventWkeNotify::NotifyLoadFailed), 0);
  // The swallow is spent: the next failure is told.
  web_->SetUrl(W(Url("missing.html")));
  EXPECT_TRUE(PumpDriverUntil([&] { return Results().size() == 2; }));
  EXPECT_EQ(Results().back(), -9999);
}

// The host's timeline wakes its thread each 10 ms while any handler takes frames: a view takes
// them only while its watchdog runs, so a hidden one with nothing to load, one showing local
// HTML, and one whose page has loaded or failed cost no frames over a second of clock time.
TEST_F(WkePage, AViewTakesFramesOnlyWhileItsWatchdogRuns) {
  struct Case {
    const char* what;
    std::string attrs;
    int results;  // load results to wait for before the second
  } cases[] = {
      {"hidden without a page", "visible='0'", 0},
      {"local html", "html='&lt;p&gt;x&lt;/p&gt;'", 0},
      {"loaded", "url='" + Url("colours.html") + "'", 1},
      {"hidden and loaded", "visible='0' url='" + Url("colours.html") + "'", 1},
      {"failed", "url='" + Url("missing.html") + "'", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine(qx::test::ManualClock());
    Show(c.attrs);
    ASSERT_NE(web_, nullptr);
    EXPECT_TRUE(PumpDriverUntil([&] { return static_cast<int>(Results().size()) == c.results; }));
    drv::PumpUntilIdle();
    const uint64_t before = host_->GetTimelineFrames();
    drv::Advance(1000);
    EXPECT_EQ(host_->GetTimelineFrames(), before);
    Close();
  }
  // While a load is pending the watchdog counts frames, and once it has stopped the load no more.
  Machine(qx::test::ManualClock());
  Show("visible='0' url='" + Url("colours.html?delay_ms=60000") + "'");
  uint64_t before = host_->GetTimelineFrames();
  drv::Advance(100);
  EXPECT_EQ(host_->GetTimelineFrames(), before + 10);
  drv::Advance(31000);
  EXPECT_EQ(Results(), std::vector<int>{-9998});
  before = host_->GetTimelineFrames();
  drv::Advance(1000);
  EXPECT_EQ(host_->GetTimelineFrames(), before);
}

TEST_F(WkePage, AFailedLoadIsToldOnce) {
  Machine();
  for (const char* rel : {"missing.html", "colours.html?status=500", "colours.html?cut=20"}) {
    SCOPED_TRACE(rel);
    Show("url='" + Url(rel) + "'");
    EXPECT_TRUE(PumpDriverUntil([&] { return !Results().empty(); }));
    EXPECT_FALSE(PumpDriverUntil([&] { return Results().size() > 1; }, 200));
    EXPECT_EQ(Results(), std::vector<int>{-9999});
    EXPECT_EQ(Count(EventWkeNotify::NotifyLoadFailed), 1);
    EXPECT_EQ(Count(EventWkeNotify::NotifyLoadSucceeded), 0);
    Close();
  }
}

TEST_F(WkePage, APressInTheCaptionBandMovesTheHostAndThePageSeesOnlyThePress) {
  Machine();
  ShowLoaded("band.html");
  qx::mouse::Reset();
  for (int y : {10, 80}) {
    qx::mouse::Move(POINT{100 + 50, 100 + y});
    qx::mouse::Press(qx::mouse::kLeft);
    drv::PumpUntilIdle();
    qx::mouse::Release(qx::mouse::kLeft);
    drv::PumpUntilIdle();
  }
  EXPECT_EQ(host_->commands, std::vector<WPARAM>{SC_MOVE | HTCAPTION});
  EXPECT_EQ(Js(L"log.join(',')"), L"top down,low down,low click");
  qx::mouse::Reset();
}

TEST_F(WkePage, KeysThePageDoesNotUseGoOnToTheToolkit) {
  Machine();
  struct Case {
    const char* what;
    const char* page;
    const wchar_t* script;
    UINT message;
    WPARAM key;
    BOOL handled;
  } cases[] = {
      {"an arrow in the focused text box", "caret.html", L"", WM_KEYDOWN, VK_LEFT, TRUE},
      {"a character typed into it", "caret.html", L"", WM_CHAR, 'a', TRUE},
      {"tab in the text box", "caret.html", L"", WM_KEYDOWN, VK_TAB, FALSE},
      {"a key on a page without a focus", "colours.html", L"", WM_KEYDOWN, VK_LEFT, FALSE},
      {"F4 on a focused button", "band.html", L"document.getElementById('low').focus()", WM_KEYDOWN, VK_F4, FALSE},
      {"F4 that the page prevents", "band.html",
       L"var low = document.getElementById('low'); low.focus();"
       L"low.addEventListener('keydown', function (e) { e.preventDefault(); })",
       WM_KEYDOWN, VK_F4, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowLoaded(c.page);
    Js(c.script);
    BOOL handled = -1;
    web_->SSendMessage(c.message, c.key, 0, &handled);
    EXPECT_EQ(handled, c.handled);
    Close();
  }
}

TEST_F(WkePage, ThePagesCursorShowsAsTheSystemCursor) {
  Machine();
  ShowLoaded("cursors.html");
  struct Case {
    int y;
    int cursor;
  } cases[] = {{15, 32649}, {45, 32513}, {75, 32512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    // The cursor is asked for before the move reaches the page, so it follows the move before.
    qx::mouse::Move(POINT{100 + 20, 100 + c.y});
    drv::PumpUntilIdle();
    qx::mouse::Move(POINT{100 + 21, 100 + c.y});
    drv::PumpUntilIdle();
    EXPECT_EQ(qx::mouse::CursorId(GetCursor()), c.cursor);
  }
  qx::mouse::Reset();
}

TEST_F(WkePage, TheViewIsTheControlTimesTheScreenOverTheWindowScale) {
  struct Case {
    int dpi;
    int windowScale;
    int width, height;
  } cases[] = {{96, 100, 200, 100}, {144, 100, 300, 150}, {144, 150, 200, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi * 1000 + c.windowScale);
    Machine(Dpi(c.dpi));
    Show("");
    ::SendMessageW(host_->m_hWnd, UM_SETSCALE, static_cast<WPARAM>(c.windowScale), 0);
    RECT rc;
    web_->GetClientRect(&rc);
    web_->SSendMessage(WM_SIZE, 0, MAKELPARAM(rc.right - rc.left, rc.bottom - rc.top));
    EXPECT_EQ(WkeApi::wkeWidth(web_->GetWebView()), (rc.right - rc.left) * c.width / 200);
    EXPECT_EQ(WkeApi::wkeHeight(web_->GetWebView()), (rc.bottom - rc.top) * c.height / 100);
    Close();
  }
}

TEST_F(WkePage, PagePixelsLandInTheHostsBackBufferAtEachScale) {
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    Machine(Dpi(dpi));
    ShowLoaded("colours.html");
    EXPECT_TRUE(Near(Pixel(20, 20), kBlue, 2));
    EXPECT_TRUE(Near(Pixel(80, 40), kBlue, 2));
    EXPECT_TRUE(Near(Pixel(20, 70), kGreen, 2));
    EXPECT_TRUE(Near(Pixel(150, 20), kWhite, 2));
    EXPECT_TRUE(Near(Pixel(300, 200), kWhite, 2));  // outside the control
    Close();
  }
}

TEST_F(WkePage, AHalfTransparentPageBlendsOverTheHostThroughTheScaledPath) {
  Machine(Dpi(144));
  ShowLoaded("halfred.html");
  EXPECT_TRUE(Near(Pixel(100, 50), 0xFFFF8080u, 2));
  EXPECT_TRUE(Near(Pixel(10, 90), 0xFFFF8080u, 2));
}

// The control half past the host's left edge: only the part inside is painted, from the view's
// pixels of that part (blue up to CSS 100, red after it).
TEST_F(WkePage, AControlCutByItsHostShowsTheViewsPixelsOfItsVisiblePart) {
  struct Case {
    const char* what;
    const char* attrs;
    uint32_t blue, red;
  } cases[] = {{"scaled", "", kBlue, kRed},
               // The toolkit draws the window at its alpha and the blend applies it again: 1 - (200/255)².
               {"blended at 200", "alpha='200'", 0xFF6262FFu, 0xFFFF6262u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine(Dpi(144));
    ShowLoaded("halves.html", c.attrs);
    RECT past{-50, 0, 150, 100};
    web_->Move(&past);
    web_->Invalidate();
    drv::PumpUntilIdle();
    EXPECT_TRUE(Near(Pixel(20, 50), c.blue, 3));
    EXPECT_TRUE(Near(Pixel(60, 50), c.red, 3));
    EXPECT_TRUE(Near(Pixel(140, 90), c.red, 3));
    EXPECT_TRUE(Near(Pixel(160, 50), kWhite, 2));
    Close();
  }
}

TEST_F(WkePage, TheCompositionWindowSitsAtTheCaretInControlPixels) {
  std::vector<Json> spots;
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    Machine(Dpi(dpi));
    ShowLoaded("caret.html");
    web_->SSendMessage(WM_IME_STARTCOMPOSITION);
    Json last;
    for (const Json& line : hostfs::JsonLines("out/imm.jsonl"))
      if (line.value("call", "") == "ImmSetCompositionWindow") last = line;
    ASSERT_TRUE(last.is_object());
    EXPECT_EQ(last.value("style", 0), CFS_POINT);
    spots.push_back(last);
    Close();
  }
  ASSERT_EQ(spots.size(), 2u);
  const Json &at100 = spots[0], &at150 = spots[1];
  EXPECT_GE(at100["pos"][0].get<int>(), 40);
  EXPECT_GE(at100["pos"][1].get<int>(), 30);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(at150["pos"][i].get<int>(), at100["pos"][i].get<int>(), 1) << i;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(at150["area"][i].get<int>(), at100["area"][i].get<int>(), 1) << i;
}

TEST_F(WkePage, PagesNavigateOnlyWithinTheMakersOriginsAndOtherSitesOpenInTheBrowser) {
  Machine();
  qx::test::InstallProduct(machine_->Root(), server_);
  ServiceSettings::Reset();
  ShowLoaded("links.html");
  auto click = [](int y) {
    qx::mouse::Move(POINT{100 + 10, 100 + y});
    qx::mouse::Press(qx::mouse::kLeft);
    qx::mouse::Release(qx::mouse::kLeft);
    drv::PumpUntilIdle();
  };
  click(45);
  click(75);
  EXPECT_FALSE(PumpDriverUntil([&] { return Results().size() > 1; }, 300));
  EXPECT_EQ(std::string(WkeApi::wkeGetURL(web_->GetWebView())), Url("links.html"));
  std::vector<Json> opened = hostfs::JsonLines("out/shellexecute.jsonl");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].value("file", ""), "https://example.test/x");
  EXPECT_EQ(opened[0].value("verb", ""), "open");
  click(15);
  EXPECT_TRUE(PumpDriverUntil([&] { return Results().size() == 2; }));
  EXPECT_EQ(std::string(WkeApi::wkeGetURL(web_->GetWebView())), Url("colours.html"));
  EXPECT_EQ(hostfs::JsonLines("out/shellexecute.jsonl").size(), 1u);
  qx::mouse::Reset();
  ServiceSettings::Reset();
}

TEST_F(WkePage, WithoutTheEngineThereIsNoViewAndTheEngineIsLeftAlone) {
  Machine(Json{{"modules", {{{"name", "node.dll"}, {"missing", true}}}}});
#define CLEAR_ENTRY(ret, name, params) WkeApi::name = nullptr;
  WKE_FOR_EACH_FUNCTION(CLEAR_ENTRY)
#undef CLEAR_ENTRY
  WkeApi::Initialize();
  ASSERT_EQ(WkeApi::wkeCreateWebView, nullptr);
  // Creation fails, so the layout goes on without the control.
  Show("url='" + Url("colours.html") + "'");
  EXPECT_EQ(web_, nullptr);
  EXPECT_TRUE(Near(Pixel(20, 20), kWhite, 2));
  // A control that never got a view calls nothing through the empty table.
  SWkeWebkit lone;
  lone.SetUrl(W(Url("halves.html")));
  lone.SetHtml(L"<p>x</p>");
  lone.SetFile(L"C:\\a.html");
  for (UINT message : {WM_SIZE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEWHEEL, WM_KEYDOWN, WM_CHAR,
                       WM_IME_STARTCOMPOSITION, WM_SETFOCUS, WM_KILLFOCUS, WM_MOUSELEAVE, WM_DESTROY})
    lone.SSendMessage(message, 0, MAKELPARAM(5, 5));
  lone.OnNextFrame();
  EXPECT_TRUE(lone.OnSetCursor(POINT{5, 5}));
  EXPECT_EQ(lone.GetContentSize().cx, 0);
  EXPECT_TRUE(Results().empty());
}

}  // namespace
}  // namespace toolkittest
