#include "script_bind.h"

#include <gtest/gtest.h>

#include "script_support.h"
#include "script_values.h"

namespace qx::wke::script {
namespace {

using test::RecordingHost;

std::string RunText(Heap& heap, const std::string& source) {
  return ToUtf8(heap.GlobalExec(), heap.Run(source, "test"));
}

TEST(ScriptBindings, ABoundFunctionReadsItsArgumentsAndAnswers) {
  RecordingHost host;
  Heap heap(&host);
  ASSERT_TRUE(Bind(
      BindKind::Function, "bindAddOne",
      [](ExecState* es) { return MakeInt(ToInt(es, Arg(es, 0)) + 1 + ArgCount(es) * 100); }, 1));
  EXPECT_EQ(RunText(heap, "bindAddOne(41)"), "142");
  EXPECT_EQ(RunText(heap, "bindAddOne('9', 'extra')"), "210");
  EXPECT_EQ(RunText(heap, "typeof bindAddOne"), "function");
  EXPECT_FALSE(Bind(
      BindKind::Function, "", [](ExecState*) { return MakeUndefined(); }, 0));
  EXPECT_FALSE(Bind(BindKind::Function, "bindNothing", nullptr, 0));
}

TEST(ScriptBindings, TextCrossesBothWaysAsCjk) {
  Heap heap(nullptr);
  std::wstring seen;
  Bind(
      BindKind::Function, "bindEcho",
      [&seen](ExecState* es) {
        seen = ToWide(es, Arg(es, 0));
        return MakeString(es, std::string("回复：") + ToUtf8(es, Arg(es, 0)));
      },
      1);
  EXPECT_EQ(RunText(heap, "var r = bindEcho('你好'); r + r.length"), "回复：你好5");
  EXPECT_EQ(seen, L"你好");
}

TEST(ScriptBindings, BindingsReachEveryHeapAndRebindingReplaces) {
  Heap before(nullptr);
  int* param = new int(5);
  Bind(
      BindKind::Function, "bindParam", [param](ExecState*) { return MakeInt(*param); }, 0);
  Heap after(nullptr);
  EXPECT_EQ(RunText(before, "bindParam()"), "5");
  EXPECT_EQ(RunText(after, "bindParam()"), "5");
  before.Run("var saved = bindParam", "t");
  Bind(
      BindKind::Function, "bindParam", [](ExecState*) { return MakeInt(6); }, 0);
  EXPECT_EQ(RunText(before, "bindParam() + saved()"), "12");  // a kept reference calls the new one too
  EXPECT_EQ(RunText(after, "bindParam()"), "6");
  delete param;
}

TEST(ScriptBindings, ANativeCanThrowIntoThePage) {
  RecordingHost host;
  Heap heap(&host);
  Bind(
      BindKind::Function, "bindRefuse", [](ExecState* es) { return Throw(es, "拒绝"); }, 0);
  EXPECT_EQ(RunText(heap, "try { bindRefuse(); 'no' } catch (e) { e.message }"), "拒绝");
  heap.Run("bindRefuse()", "page.js");
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_NE(host.lines[0].text.find("Error: 拒绝"), std::string::npos);
  EXPECT_EQ(Throw(heap.GlobalExec(), "outside a call"), MakeUndefined());
}

TEST(ScriptBindings, ANativeMayCallBackIntoThePage) {
  Heap heap(nullptr);
  Bind(
      BindKind::Function, "bindApply",
      [](ExecState* es) {
        Value args[] = {MakeInt(20)};
        return Call(es, Arg(es, 0), MakeUndefined(), args, 1);
      },
      1);
  EXPECT_EQ(RunText(heap, "bindApply(function (x) { return x + 1 })"), "21");
}

TEST(ScriptBindings, GettersAndSettersMakeAGlobalProperty) {
  Heap heap(nullptr);
  static int stored = 3;
  Bind(
      BindKind::Getter, "bindStored", [](ExecState*) { return MakeInt(stored); }, 0);
  Bind(
      BindKind::Setter, "bindStored",
      [](ExecState* es) {
        stored = ToInt(es, Arg(es, 0));
        return MakeUndefined();
      },
      0);
  EXPECT_EQ(RunText(heap, "bindStored = bindStored * 4; bindStored"), "12");
  EXPECT_EQ(stored, 12);
}

}  // namespace
}  // namespace qx::wke::script
