#include "script_heap.h"

#include <gtest/gtest.h>

#include "qx/clock.h"
#include "qx/testing.h"
#include "script_support.h"
#include "script_values.h"

namespace qx::wke::script {
namespace {

using test::RecordingHost;

class ScriptHeap : public ::testing::Test {
 protected:
  void TearDown() override { SetRunBudget(kRunBudgetMs); }
  std::string Text(Value value) { return ToUtf8(heap.GlobalExec(), value); }
  std::string RunText(const std::string& source) { return Text(heap.Run(source, "test")); }

  RecordingHost host;
  Heap heap{&host};
};

TEST_F(ScriptHeap, RunAnswersTheCompletionValue) {
  struct Case {
    const char* what;
    const char* source;
    const char* text;
  } cases[] = {
      {"arithmetic", "1 + 2", "3"},
      {"text", "'a' + 'b'", "ab"},
      {"JSON round trip", "JSON.stringify(JSON.parse('{\"a\":[1,2,\"\\u4e2d\"]}'))", "{\"a\":[1,2,\"中\"]}"},
      {"window is the global object", "window === this && typeof window.setTimeout", "function"},
      {"a declared function", "function f(x) { return x * 2 } f(21)", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = false;
    EXPECT_EQ(Text(heap.Run(c.source, "test", &ok)), c.text);
    EXPECT_TRUE(ok);
  }
  EXPECT_TRUE(host.lines.empty());
}

TEST_F(ScriptHeap, AnExceptionIsOneConsoleErrorAndAnswersUndefined) {
  const char* sources[] = {"throw new Error('boom')", "x y", "missing()", "throw 7"};
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    host.lines.clear();
    bool ok = true;
    Value result = heap.Run(source, "page.js", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TypeOf(heap.GlobalExec(), result), Type::Undefined);
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0].level, Host::Level::Error);
    EXPECT_EQ(host.lines[0].text.rfind("Uncaught ", 0), 0u) << host.lines[0].text;
  }
  EXPECT_NE(host.lines[0].text.find("7"), std::string::npos);
}

TEST_F(ScriptHeap, AnEndlessLoopStopsAfterThreeSecondsAndTheHeapRunsOn) {
  bool ok = true;
  heap.Run("while (true) {}", "page.js", &ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(host.Texts(Host::Level::Error).size(), 1u);
  EXPECT_NE(host.lines[0].text.find("stopped after 3000 ms"), std::string::npos) << host.lines[0].text;
  EXPECT_EQ(RunText("6 * 7"), "42");
}

TEST_F(ScriptHeap, CatchingTheStopDoesNotKeepALoopAlive) {
  SetRunBudget(100);
  const char* loops[] = {
      "for (;;) { try { for (;;) {} } catch (e) {} }",
      "function f() { try { f() } finally { for (;;) {} } } f()",
  };
  for (const char* loop : loops) {
    SCOPED_TRACE(loop);
    bool ok = true;
    heap.Run(loop, "page.js", &ok);
    EXPECT_FALSE(ok);
  }
  EXPECT_EQ(RunText("'still here'"), "still here");
}

TEST_F(ScriptHeap, AllocationsStopAtTheCeilingAndTheHeapRecovers) {
  bool ok = true;
  heap.Run("var kept = []; for (;;) kept.push(new Uint8Array(1 << 20));", "page.js", &ok);
  EXPECT_FALSE(ok);
  EXPECT_LE(heap.BytesInUse(), kHeapLimit);
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_NE(host.lines[0].text.find("alloc failed"), std::string::npos) << host.lines[0].text;
  EXPECT_EQ(RunText("kept.length > 40 && kept.length < 64"), "true");
  EXPECT_EQ(RunText("kept = null; Duktape.gc(); new Uint8Array(8 << 20).length"), "8388608");
}

TEST_F(ScriptHeap, ConsoleLinesKeepTheirLevelAndJoinTheirArguments) {
  heap.Run(
      "console.log('a', 1, null, {}); console.info('i'); console.warn('w'); console.error('e'); "
      "console.debug('中文')",
      "page.js");
  ASSERT_EQ(host.lines.size(), 5u);
  EXPECT_EQ(host.lines[0].text, "a 1 null [object Object]");
  EXPECT_EQ(host.lines[1].level, Host::Level::Info);
  EXPECT_EQ(host.lines[2].level, Host::Level::Warn);
  EXPECT_EQ(host.lines[3].level, Host::Level::Error);
  EXPECT_EQ(host.lines[4].level, Host::Level::Debug);
  EXPECT_EQ(host.lines[4].text, "中文");
}

TEST_F(ScriptHeap, PageDialogsGoToTheHostAndAnswerWhatItSays) {
  EXPECT_EQ(RunText("alert('hi'); confirm('sure?')"), "false");
  host.confirmAnswer = true;
  EXPECT_EQ(RunText("confirm('now?')"), "true");
  EXPECT_EQ(RunText("prompt('name', 'x')"), "null");
  host.promptAnswer = "张三";
  EXPECT_EQ(RunText("prompt('name')"), "张三");
  EXPECT_EQ(host.dialogs,
            (std::vector<std::string>{"alert hi", "confirm sure?", "confirm now?", "prompt name x", "prompt name "}));
}

TEST(ScriptHeapDefaults, AHeapWithoutAHostLogsAndAnswersNo) {
  Heap heap(nullptr);
  EXPECT_EQ(ToUtf8(heap.GlobalExec(), heap.Run("alert('x'); [confirm('y'), prompt('z')].join()", "t")), "false,");
}

class ScriptTimers : public ScriptHeap {
 protected:
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  Heap timed{&host};
  std::string Order() { return ToUtf8(timed.GlobalExec(), timed.Run("order.join(' ')", "t")); }
};

TEST_F(ScriptTimers, TimersRunOnTheLayerClockInDueOrder) {
  timed.Run(
      "var order = []; setTimeout(function (a, b) { order.push('late' + a + b) }, 100, 1, 2);"
      "setTimeout(\"order.push('code')\", 10); var i = setInterval(function () { order.push('tick');"
      "if (order.length > 4) clearInterval(i) }, 30);",
      "page.js");
  uint64_t start = qx::clock::TickMs();
  EXPECT_EQ(timed.NextTimerDue(), start + 10);
  timed.RunDueTimers();
  EXPECT_EQ(Order(), "");
  qx::clock::Advance(10);
  timed.RunDueTimers();
  EXPECT_EQ(Order(), "code");
  for (int step = 0; step < 10; ++step) {
    qx::clock::Advance(30);
    timed.RunDueTimers();
  }
  // An interval counts from the turn it ran in; equal ticks run in the order they were set.
  EXPECT_EQ(Order(), "code tick tick late12 tick");
  EXPECT_EQ(timed.NextTimerDue(), UINT64_MAX);
}

TEST_F(ScriptTimers, AClearedTimerNeverRunsAndAZeroDelayWaitsForTheNextTurn) {
  timed.Run(
      "var order = []; var t = setTimeout(function () { order.push('cleared') }, 5);"
      "setTimeout(function () { clearTimeout(t); order.push('first'); setTimeout(function () { "
      "order.push('next') }, 0) }, 0);",
      "page.js");
  qx::clock::Advance(5);
  timed.RunDueTimers();
  EXPECT_EQ(Order(), "first");
  timed.RunDueTimers();
  EXPECT_EQ(Order(), "first next");
}

TEST_F(ScriptTimers, AnEndlessTimerIsStoppedAndTheNextOneRuns) {
  SetRunBudget(100);
  timed.Run(
      "var order = []; setTimeout(function () { for (;;) {} }, 1); setTimeout(function () { "
      "order.push('after') }, 2);",
      "page.js");
  qx::clock::Advance(2);
  timed.RunDueTimers();
  EXPECT_EQ(Order(), "after");
  EXPECT_EQ(host.Texts(Host::Level::Error).size(), 1u);
}

TEST_F(ScriptTimers, DateReadsTheLayerClock) {
  machine.Set("clock", {{"mode", "manual"}, {"now", "2024-03-04T23:08:09.010Z"}});
  Heap dated(&host);
  EXPECT_EQ(ToUtf8(dated.GlobalExec(), dated.Run("Date.now()", "t")), "1709593689010");
  qx::clock::Advance(1000);
  EXPECT_EQ(ToUtf8(dated.GlobalExec(), dated.Run("new Date().toISOString()", "t")), "2024-03-04T23:08:10.010Z");
}

}  // namespace
}  // namespace qx::wke::script
