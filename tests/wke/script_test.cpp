// Page scripts in views, through node.dll's exports as the product calls them: a page's endless
// loop, bindings by name, the value calls on a page's objects, timers on the layer clock.
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "qx/clock.h"
#include "qx/testing.h"
#include "wke_test.h"

namespace {

using qx::test::Recorder;
using qx::test::TempMachine;
using qx::test::Wke;

Wke* g_wke = nullptr;  // for the bound natives, which get no parameter of ours

// The message loop until done() holds or ms of real time passed; it never waits on the layer
// clock, which a manual-clock test holds still.
bool Pump(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class PageScripts : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wke_.Load());
    g_wke = &wke_;
    view_ = wke_.wkeCreateWebView();
    ASSERT_NE(view_, nullptr);
    wke_.wkeResize(view_, 200, 100);
    rec_ = std::make_unique<Recorder>(wke_, view_);
  }
  void TearDown() override {
    rec_.reset();
    wke_.wkeDestroyWebView(view_);
  }

  void LoadHtml(const wchar_t* html) {
    rec_->Reset();
    wke_.wkeLoadHTMLW(view_, html);
    ASSERT_TRUE(Pump([this] { return rec_->ended; }));
  }
  std::string Run(const wchar_t* script) {
    jsExecState es = wke_.wkeGlobalExec(view_);
    return wke_.jsToTempString(es, wke_.wkeRunJSW(view_, script));
  }
  bool Heard(const std::string& part) const {
    for (const std::string& line : rec_->console)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  TempMachine machine_;
  Wke wke_;
  wkeWebView view_ = nullptr;
  std::unique_ptr<Recorder> rec_;
};

// The machine's limits, when it sets them, stop a loop and an allocation sooner.
TEST_F(PageScripts, AnEndlessLoopIsStoppedAndThePageStillFinishes) {
  LoadHtml(L"<p>x</p><script>while (true) {}</script><script>console.log('after the loop')</script>");
  EXPECT_EQ(rec_->lines.back(), "finish ok");
  EXPECT_TRUE(Heard("stopped after 3000 ms"));
  EXPECT_TRUE(Heard("after the loop"));
  EXPECT_EQ(Run(L"1 + 1"), "2");
  machine_.Set("web.script_budget_ms", 50);
  machine_.Set("web.script_heap_mb", 8);
  LoadHtml(
      L"<script>while (true) {}</script><script>var a = new Uint8Array(16 << 20); console.log('made')</script>"
      L"<script>console.log('after the loop', new Uint8Array(4 << 20).length)</script>");
  EXPECT_EQ(rec_->lines.back(), "finish ok");
  EXPECT_TRUE(Heard("stopped after 50 ms"));
  EXPECT_TRUE(Heard("alloc failed"));
  EXPECT_FALSE(Heard("made"));
  EXPECT_TRUE(Heard("after the loop 4194304"));
}

jsValue AddInts(jsExecState es) {
  return g_wke->jsInt(g_wke->jsToInt(es, g_wke->jsArg(es, 0)) + g_wke->jsToInt(es, g_wke->jsArg(es, 1)));
}
jsValue Doubled(jsExecState es) { return g_wke->jsInt(2 * g_wke->jsToInt(es, g_wke->jsArg(es, 0))); }
jsValue Greet(jsExecState es, void* param) {
  std::string text = static_cast<const char*>(param);
  text += g_wke->jsToTempString(es, g_wke->jsArg(es, 0));
  return g_wke->jsString(es, text.c_str());
}
jsValue WhichView(jsExecState es) { return g_wke->jsBoolean(g_wke->jsGetWebView(es) != nullptr); }
jsValue Refuse(jsExecState es) { return g_wke->jsThrowException(es, "refused"); }

TEST_F(PageScripts, BoundFunctionsTakeIntsTextAndTheirParameter) {
  LoadHtml(L"<p>page</p>");
  static char prefix[] = "你好，";
  wke_.jsBindFunction("tAdd", AddInts, 2);
  wke_.wkeJsBindFunction("tGreet", Greet, prefix, 1);
  wke_.jsBindFunction("tWhichView", WhichView, 0);
  wke_.jsBindFunction("tRefuse", Refuse, 0);
  EXPECT_EQ(Run(L"tAdd(2, 40)"), "42");
  jsExecState es = wke_.wkeGlobalExec(view_);
  EXPECT_STREQ(wke_.jsToTempStringW(es, wke_.wkeRunJSW(view_, L"tGreet('世界')")), L"你好，世界");
  EXPECT_EQ(Run(L"tWhichView()"), "true");
  EXPECT_EQ(Run(L"try { tRefuse() } catch (e) { e.message }"), "refused");
  // Rebinding replaces the function in pages already shown and in new views.
  wke_.jsBindFunction("tAdd", Doubled, 1);
  EXPECT_EQ(Run(L"tAdd(21)"), "42");
  wkeWebView other = wke_.wkeCreateWebView();
  EXPECT_EQ(std::string(wke_.jsToTempString(wke_.wkeGlobalExec(other), wke_.wkeRunJS(other, "tAdd(5)"))), "10");
  wke_.wkeDestroyWebView(other);
}

TEST_F(PageScripts, AnUncaughtThrowFromABindingIsAConsoleLineAndThePageGoesOn) {
  wke_.jsBindFunction("tRefuse", Refuse, 0);
  LoadHtml(
      L"<script>tRefuse(); console.log('not reached')</script><script>console.log('next script')</script>"
      L"<script>function viaPage() { tRefuse() }</script>");
  EXPECT_EQ(rec_->lines.back(), "finish ok");
  EXPECT_TRUE(Heard("refused"));
  EXPECT_FALSE(Heard("not reached"));
  EXPECT_TRUE(Heard("next script"));
  // Called from the product, the throw ends in undefined and a console line, not in the caller.
  rec_->console.clear();
  jsExecState es = wke_.wkeGlobalExec(view_);
  EXPECT_TRUE(
      wke_.jsIsUndefined(wke_.jsCallGlobal(es, wke_.jsGet(es, wke_.jsGlobalObject(es), "viaPage"), nullptr, 0)));
  EXPECT_TRUE(Heard("refused"));
  EXPECT_TRUE(wke_.jsIsUndefined(wke_.wkeRunJSW(view_, L"tRefuse()")));
  EXPECT_EQ(Run(L"1 + 2"), "3");
}

TEST_F(PageScripts, ThePageAnswersThroughGetAndCallWithJsonParse) {
  LoadHtml(L"<script>function reply(text) { return JSON.parse(text) }</script>");
  jsExecState es = wke_.wkeGlobalExec(view_);
  jsValue global = wke_.jsGlobalObject(es);
  jsValue json = wke_.jsGet(es, global, "JSON");
  jsValue text = wke_.jsString(es, "{\"code\":0,\"msg\":\"成功\",\"list\":[3,4]}");
  jsValue parsed = wke_.jsCall(es, wke_.jsGet(es, json, "parse"), json, &text, 1);
  EXPECT_EQ(wke_.jsTypeOf(parsed), JSTYPE_OBJECT);
  EXPECT_EQ(wke_.jsToInt(es, wke_.jsGet(es, parsed, "code")), 0);
  EXPECT_STREQ(wke_.jsToTempStringW(es, wke_.jsGet(es, parsed, "msg")), L"成功");
  jsValue viaPage = wke_.jsCallGlobal(es, wke_.jsGet(es, global, "reply"), &text, 1);
  EXPECT_EQ(wke_.jsGetLength(es, wke_.jsGet(es, viaPage, "list")), 2);
  EXPECT_TRUE(wke_.jsIsArray(wke_.jsGet(es, viaPage, "list")));
  // An exception is a console line and an undefined answer.
  jsValue bad = wke_.jsString(es, "{oops");
  EXPECT_TRUE(wke_.jsIsUndefined(wke_.jsCall(es, wke_.jsGet(es, json, "parse"), json, &bad, 1)));
  EXPECT_TRUE(Heard("SyntaxError"));
  EXPECT_TRUE(wke_.jsIsUndefined(wke_.jsCallGlobal(es, wke_.jsInt(1), nullptr, 0)));
}

TEST_F(PageScripts, ValuesLastUntilTheThreadIsBackInItsLoop) {
  LoadHtml(L"<p>page</p>");
  jsExecState es = wke_.wkeGlobalExec(view_);
  jsValue object = wke_.wkeRunJS(view_, "({ a: 1 })");
  EXPECT_TRUE(wke_.jsIsJsValueValid(es, object));
  EXPECT_TRUE(Pump([&] { return !wke_.jsIsJsValueValid(es, object); }, 5000));
  EXPECT_EQ(wke_.jsTypeOf(object), JSTYPE_UNDEFINED);
  EXPECT_FALSE(wke_.jsIsValidExecState(nullptr));
  EXPECT_TRUE(wke_.jsIsValidExecState(es));
}

TEST_F(PageScripts, NoViewMeansNoScript) {
  EXPECT_EQ(wke_.wkeGlobalExec(nullptr), nullptr);
  EXPECT_TRUE(wke_.jsIsUndefined(wke_.wkeRunJSW(nullptr, L"1")));
  EXPECT_TRUE(wke_.jsIsUndefined(wke_.jsString(nullptr, "x")));
  EXPECT_EQ(wke_.jsToInt(nullptr, wke_.jsInt(7)), 7);
}

TEST_F(PageScripts, ScriptsReadAndChangeTheDocument) {
  LoadHtml(
      L"<body><p id=msg class='a b'>旧</p><input id=phone>"
      L"<script>var p = document.getElementById('msg'); p.textContent = '新'; p.classList.add('c');"
      L"p.style.display = 'none'; window.addEventListener('load', function (e) { console.log('loaded ' + e.type) });"
      L"console.log('missing ' + document.getElementById('nothing'));</script></body>");
  EXPECT_TRUE(Heard("loaded load"));
  EXPECT_TRUE(Heard("missing null"));
  EXPECT_EQ(Run(L"document.getElementById('msg').textContent"), "新");
  EXPECT_EQ(Run(L"document.getElementById('msg').className"), "a b c");
  EXPECT_EQ(Run(L"document.getElementById('msg').getAttribute('style')"), "display: none");
  EXPECT_EQ(Run(L"document.getElementById('msg').style.display"), "none");
  EXPECT_EQ(Run(L"var m = document.getElementById('msg'); m.innerHTML = '<b>x</b>'; m.innerHTML"), "<b>x</b>");
  EXPECT_EQ(Run(L"document.getElementById('msg') === document.getElementById('msg')"), "true");
  EXPECT_EQ(Run(L"var f = document.getElementById('phone'); f.value = '138'; f.value + f.tagName"), "138INPUT");
  EXPECT_EQ(Run(L"typeof document.body.getBoundingClientRect().width"), "number");
  EXPECT_EQ(Run(L"document.querySelectorAll('p, input').length + document.querySelector('.c').id"), "2msg");
  EXPECT_EQ(Run(L"document.querySelector('#none')"), "null");
  EXPECT_EQ(Run(L"var f = document.getElementById('phone'), seen = ''; f.addEventListener('focus', function (e) {"
                L" seen = e.type + ':' + e.target.id }); f.focus(); seen"),
            "focus:phone");
  rec_->allowNavigation = false;
  Run(L"location.href = 'https://example.invalid/next'");
  EXPECT_TRUE(Pump(
      [this] {
        for (const std::string& line : rec_->lines)
          if (line == "navigate https://example.invalid/next") return true;
        return false;
      },
      5000));
}

TEST_F(PageScripts, AClickReachesItsListenerAndPreventDefaultKeepsTheLinkFromLeaving) {
  LoadHtml(
      L"<body style='margin: 0'><a id=out href='https://example.invalid/away' style='display: block; height: 40px'>"
      L"away</a><script>document.getElementById('out').addEventListener('click', function (e) {"
      L" e.preventDefault(); console.log('clicked ' + e.target.id) });</script></body>");
  Pump([] { return false; }, 200);  // laid out at the first paint
  const int y = std::stoi(Run(L"var r = document.getElementById('out').getBoundingClientRect(); r.top + r.height / 2"));
  ASSERT_GT(y, 0);
  wke_.wkeFireMouseEvent(view_, WM_LBUTTONDOWN, 10, y, 0);
  wke_.wkeFireMouseEvent(view_, WM_LBUTTONUP, 10, y, 0);
  EXPECT_TRUE(Pump([this] { return Heard("clicked out"); }, 5000));
  Pump([] { return false; }, 200);
  for (const std::string& line : rec_->lines) EXPECT_EQ(line.find("navigate"), std::string::npos) << line;
}

TEST_F(PageScripts, ARequestToAnotherOriginEndsInOnerror) {
  LoadHtml(
      L"<script>var x = new XMLHttpRequest(); x.onload = function () { console.log('xhr loaded') };"
      L"x.onerror = function () { console.log('xhr error ' + x.status + ' ' + x.readyState) };"
      L"x.open('GET', 'https://other.invalid/data'); x.send(); console.log('sent');</script>");
  EXPECT_TRUE(Heard("sent"));
  EXPECT_FALSE(Heard("xhr error"));  // never inside send
  EXPECT_TRUE(Pump([this] { return Heard("xhr error 0 4"); }, 5000));
  EXPECT_FALSE(Heard("xhr loaded"));
}

class PageTimers : public PageScripts {
 protected:
  TempMachine manual_{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
};

TEST_F(PageTimers, TimersFireWhenTheManualClockReachesThem) {
  LoadHtml(
      L"<script>setTimeout(function () { console.log('fired ' + Date.now()) }, 5000);"
      L"var n = 0; var i = setInterval(function () { if (++n == 2) { clearInterval(i); console.log('twice') } },"
      L" 1000);</script>");
  Pump([] { return false; }, 100);
  EXPECT_FALSE(Heard("twice"));
  qx::clock::Advance(1000);
  Pump([] { return false; }, 100);
  EXPECT_FALSE(Heard("twice"));
  qx::clock::Advance(1000);
  EXPECT_TRUE(Pump([&] { return Heard("twice"); }, 5000));
  qx::clock::Advance(2999);
  Pump([] { return false; }, 100);
  EXPECT_FALSE(Heard("fired"));
  qx::clock::Advance(1);
  EXPECT_TRUE(Pump([&] { return Heard("fired"); }, 5000));
}

}  // namespace
