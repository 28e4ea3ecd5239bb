#include "script_values.h"

#include <gtest/gtest.h>

#include <cmath>

#include "script_support.h"

namespace qx::wke::script {
namespace {

using test::RecordingHost;

class ScriptValues : public ::testing::Test {
 protected:
  ExecState* es() { return heap.GlobalExec(); }
  Value Run(const std::string& source) { return heap.Run(source, "test"); }

  RecordingHost host;
  Heap heap{&host};
};

TEST_F(ScriptValues, ImmediatesConvertWithoutAHeap) {
  struct Case {
    const char* what;
    Value value;
    Type type;
    int32_t asInt;
    const wchar_t* text;
  } cases[] = {
      {"undefined is zero", 0, Type::Undefined, 0, L"undefined"},
      {"null", MakeNull(), Type::Null, 0, L"null"},
      {"true", MakeBool(true), Type::Boolean, 1, L"true"},
      {"int", MakeInt(-7), Type::Number, -7, L"-7"},
      {"int limit", MakeInt(INT32_MIN), Type::Number, INT32_MIN, L"-2147483648"},
      {"whole double", MakeDouble(12.0), Type::Number, 12, L"12"},
      {"fraction truncates", MakeDouble(-3.9), Type::Number, -3, L"-3.9"},
      {"past 2^32 wraps", MakeDouble(4294967301.0), Type::Number, 5, L"4294967301"},
      {"NaN", MakeDouble(NAN), Type::Number, 0, L"NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TypeOf(nullptr, c.value), c.type);
    EXPECT_EQ(ToInt(nullptr, c.value), c.asInt);
    EXPECT_EQ(ToWide(nullptr, c.value), c.text);
  }
  EXPECT_EQ(MakeUndefined(), 0);
  EXPECT_DOUBLE_EQ(ToDouble(nullptr, MakeDouble(2.5)), 2.5);
}

TEST_F(ScriptValues, PageValuesKeepTheirTypesAndConvert) {
  struct Case {
    const char* source;
    Type type;
    int32_t asInt;
    bool asBool;
    const char* text;
  } cases[] = {
      {"'42'", Type::String, 42, true, "42"},
      {"''", Type::String, 0, false, ""},
      {"1.5", Type::Number, 1, true, "1.5"},
      {"[1, 2]", Type::Array, 0, true, "1,2"},
      {"({})", Type::Object, 0, true, "[object Object]"},
      {"(function () {})", Type::Function, 0, true, "function () { [ecmascript code] }"},
      {"({ valueOf: function () { return 9 } })", Type::Object, 9, true, "[object Object]"},
      {"({ toString: function () { throw 1 } })", Type::Object, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Value value = Run(c.source);
    EXPECT_EQ(TypeOf(nullptr, value), c.type);
    EXPECT_EQ(ToInt(es(), value), c.asInt);
    EXPECT_EQ(ToBool(es(), value), c.asBool);
    EXPECT_EQ(ToUtf8(es(), value), c.text);
  }
}

TEST_F(ScriptValues, TextCrossesAsUtf8AndUtf16) {
  Value cjk = MakeString(es(), std::string("中文测试"));
  Value astral = MakeString(es(), std::wstring(L"a\U0001D11Eb"));
  Value global = GlobalObject(es());
  Set(es(), global, "cjk", cjk);
  Set(es(), global, "astral", astral);
  EXPECT_EQ(ToUtf8(es(), Run("cjk.length + ':' + astral.length + ':' + astral.charCodeAt(1).toString(16)")),
            "4:4:d834");
  EXPECT_EQ(ToWide(es(), cjk), L"中文测试");
  EXPECT_EQ(ToWide(es(), astral), L"a\U0001D11Eb");
  EXPECT_EQ(ToUtf8(es(), Run("'\\ud834\\udd1e' + '\\ud800'")), "\U0001D11E\uFFFD");
  EXPECT_EQ(ToWide(es(), MakeString(es(), std::string("bad \xff byte"))), L"bad \uFFFD byte");
}

TEST_F(ScriptValues, ObjectsReadWriteAndCallThroughHandles) {
  Value json = Get(es(), GlobalObject(es()), "JSON");
  Value parse = Get(es(), json, "parse");
  Value text = MakeString(es(), std::string("{\"user\":{\"name\":\"李\",\"vip\":3},\"list\":[5,6]}"));
  Value parsed = Call(es(), parse, json, &text, 1);
  ASSERT_EQ(TypeOf(es(), parsed), Type::Object);
  EXPECT_EQ(ToUtf8(es(), Get(es(), Get(es(), parsed, "user"), "name")), "李");
  Value list = Get(es(), parsed, "list");
  EXPECT_EQ(GetLength(es(), list), 2);
  EXPECT_EQ(ToInt(es(), GetAt(es(), list, 1)), 6);
  SetAt(es(), list, 2, MakeInt(7));
  EXPECT_EQ(Keys(es(), parsed), (std::vector<std::string>{"user", "list"}));
  EXPECT_TRUE(DeleteProperty(es(), parsed, "user"));
  Set(es(), GlobalObject(es()), "parsed", parsed);
  EXPECT_EQ(ToUtf8(es(), Run("JSON.stringify(parsed)")), "{\"list\":[5,6,7]}");
  Value add = Run("(function (a, b) { return a + b })");
  Value args[] = {MakeInt(2), MakeDouble(0.5)};
  EXPECT_DOUBLE_EQ(ToDouble(es(), CallGlobal(es(), add, args, 2)), 2.5);
  EXPECT_TRUE(host.lines.empty());
}

TEST_F(ScriptValues, ACallThatThrowsIsLoggedAndAnswersUndefined) {
  Value thrower = Run("(function () { throw new TypeError('nope') })");
  Value result = CallGlobal(es(), thrower, nullptr, 0);
  EXPECT_EQ(result, MakeUndefined());
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_NE(host.lines[0].text.find("TypeError: nope"), std::string::npos);
  EXPECT_EQ(CallGlobal(es(), MakeInt(3), nullptr, 0), MakeUndefined());  // not a function
  EXPECT_EQ(Get(es(), MakeUndefined(), "x"), MakeUndefined());
  EXPECT_EQ(ToUtf8(es(), Eval(es(), "'ev' + 'al'")), "eval");
}

TEST_F(ScriptValues, HandlesLiveUntilTheHeapReleasesThem) {
  Value kept = Run("({ a: 1 })");
  Value fraction = MakeDouble(0.25);
  EXPECT_EQ(host.heldCalls, 1);
  EXPECT_TRUE(IsValid(es(), kept));
  const wchar_t* text = heap.KeepText(std::wstring(L"temp"));
  EXPECT_STREQ(text, L"temp");
  heap.ReleaseValues();
  EXPECT_FALSE(IsValid(es(), kept));
  EXPECT_FALSE(IsValid(es(), fraction));
  Value next = Run("({ b: 2 })");  // takes the released slot
  EXPECT_EQ(host.heldCalls, 2);
  EXPECT_EQ(ToUtf8(es(), Get(es(), kept, "b")), "undefined");
  EXPECT_EQ(ToInt(es(), Get(es(), next, "b")), 2);
}

TEST_F(ScriptValues, HandlesOfAnotherOrAGoneHeapAnswerNothing) {
  Value foreign;
  {
    Heap other(nullptr);
    foreign = other.Run("({ x: 1 })", "t");
    EXPECT_EQ(ToInt(other.GlobalExec(), Get(other.GlobalExec(), foreign, "x")), 1);
    EXPECT_FALSE(heap.Owns(foreign));
  }
  EXPECT_FALSE(IsValid(es(), foreign));
  EXPECT_EQ(TypeOf(es(), foreign), Type::Undefined);
  EXPECT_EQ(ToUtf8(es(), foreign), "undefined");
}

TEST_F(ScriptValues, ArgumentsExistOnlyInsideABoundCall) {
  EXPECT_EQ(ArgCount(es()), 0);
  EXPECT_EQ(Arg(es(), 0), MakeUndefined());
  EXPECT_EQ(Arg(nullptr, 0), MakeUndefined());
  EXPECT_EQ(MakeString(nullptr, std::string("x")), MakeUndefined());
}

}  // namespace
}  // namespace qx::wke::script
