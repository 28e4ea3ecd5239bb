#include "JsonCpp.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include "shell_pipe.h"

namespace {

// python3's JSON module reads the text back and writes it again with the keys sorted.
std::string PythonRoundTrip(const std::string& text) {
  return qx::test::ShellPipe(
      "python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin), ensure_ascii=False, "
      "sort_keys=True, separators=(\",\", \":\")), end=\"\")'",
      text);
}

TEST(CqJsonCpp, WritesCompactSortedUtf8) {
  CqJsonCpp doc;
  EXPECT_EQ(doc.ToString(), "null");
  doc.SetText(L"b", L"2").SetText(L"a", L"中文").SetText(L"B", L"3");
  EXPECT_EQ(doc.ToString(), "{\"B\":\"3\",\"a\":\"中文\",\"b\":\"2\"}");
  EXPECT_EQ(doc.ToUnicode(), L"{\"B\":\"3\",\"a\":\"中文\",\"b\":\"2\"}");

  CqJsonCpp nested;
  nested.SetText(L"x", L"1");
  CqJsonCpp item;
  item.SetText(L"n", L"v");
  CqJsonCpp full;
  full.SetText(L"t", L"text")
      .SetStringList(L"list", {L"a", L"b"})
      .SetStringList(L"none", {})
      .SetObject(L"obj", nested)
      .SetObject(L"empty", CqJsonCpp())
      .SetObjectList(L"items", {item, CqJsonCpp()})
      .SetObjectList(L"noitems", {});
  full.AppendString(L"list", L"c");
  const std::string text = full.ToString();
  EXPECT_EQ(text,
            "{\"empty\":null,\"items\":[{\"n\":\"v\"},null],\"list\":[\"a\",\"b\",\"c\"],\"obj\":{\"x\":\"1\"},"
            "\"t\":\"text\"}");
  EXPECT_EQ(PythonRoundTrip(text), text);
}

TEST(CqJsonCpp, ListUnderTheEmptyKeyMakesAnArray) {
  CqJsonCpp a, b;
  a.SetText(L"k", L"1");
  b.SetText(L"k", L"2");
  CqJsonCpp doc;
  doc.SetObjectList(L"", {a, b});
  EXPECT_EQ(doc.ToString(), "[{\"k\":\"1\"},{\"k\":\"2\"}]");
  // A key in two maps, or an array beside members, is refused by jsoncpp.
  CqJsonCpp clash;
  clash.SetText(L"k", L"1").SetStringList(L"k", {L"x"});
  EXPECT_THROW(clash.ToString(), std::exception);
  doc.SetText(L"k", L"1");
  EXPECT_THROW(doc.ToString(), std::exception);
}

class Event : public CqJsonCpp {
 public:
  std::string ToString() override { return "event:" + CqJsonCpp::ToString(); }
};

TEST(CqJsonCpp, AssignCopiesTheMapsAndKeepsTheTarget) {
  CqJsonCpp source;
  source.SetText(L"a", L"1").SetStringList(L"l", {L"x"});
  Event event;
  event.SetText(L"old", L"gone");
  CqJsonCpp& same = event.Assign(source);
  EXPECT_EQ(&same, &event);
  EXPECT_EQ(event.ToUnicode(), L"event:{\"a\":\"1\",\"l\":[\"x\"]}");
  CqJsonCpp copy = source;
  EXPECT_EQ(copy.ToString(), source.ToString());
  copy.Text(L"a") = L"2";
  copy.StringList(L"l").push_back(L"y");
  copy.Object(L"o").SetText(L"z", L"3");
  EXPECT_EQ(copy.ToString(), "{\"a\":\"2\",\"l\":[\"x\",\"y\"],\"o\":{\"z\":\"3\"}}");
  EXPECT_EQ(source.ToString(), "{\"a\":\"1\",\"l\":[\"x\"]}");
}

TEST(CqJsonCpp, QueryStringIsUnescaped) {
  CqJsonCpp doc;
  EXPECT_EQ(doc.ToQueryString(), L"");
  doc.SetTexts({{L"b", L"x y"}, {L"a", L"1"}});
  EXPECT_EQ(doc.ToQueryString(), L"a=1&b=x y");
}

TEST(CJsonCppData, WritesWhatWasSet) {
  CJsonCppData empty;
  EXPECT_EQ(empty.ToJsonString(), L"");

  CJsonCppData data;
  data.SetValue(L"b", L"2");
  data.SetValue(L"a", L"1");
  data.SetValue(L"B", L"3");
  data.SetValue(L"b", L"4");
  data.SetValue(L"名", L"值");
  EXPECT_EQ(data.ToJsonString(), L"{\"B\":\"3\",\"a\":\"1\",\"b\":\"4\",\"名\":\"值\"}");

  CJsonCppData lists;
  lists.AddListString(L"s", L"x");
  lists.AddListString(L"s", L"y");
  lists.AddListObject(L"o", {{L"k", L"v"}});
  lists.AddListObject(L"o", {});
  lists.AddListObject(L"emptyonly", {});
  lists.SetObject(L"obj", {{L"z", L"1"}, {L"y", L"2"}});
  lists.SetObject(L"emptyobj", {});
  const std::wstring text = lists.ToJsonString();
  EXPECT_EQ(text, L"{\"emptyonly\":[],\"o\":[{\"k\":\"v\"}],\"obj\":{\"y\":\"2\",\"z\":\"1\"},\"s\":[\"x\",\"y\"]}");

  CJsonCppData items;
  items.AddArrayItem({{L"a", L"1"}});
  items.AddArrayItem({});
  items.AddArrayItem({{L"b", L"2"}});
  EXPECT_EQ(items.ToJsonString(), L"[{\"a\":\"1\"},{\"b\":\"2\"}]");
  items.SetValue(L"k", L"v");
  EXPECT_THROW(items.ToJsonString(), std::exception);
}

TEST(CJsonCppData, EscapesAsJsoncppDoes) {
  // Pinned: request signatures cover this exact text.
  CJsonCppData data;
  data.SetValue(L"k", std::wstring(L"q\"b\\s/\b\f\n\r\t\x01\x1f\x7f中😀"));
  const std::wstring expected = L"{\"k\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f中😀\"}";
  EXPECT_EQ(data.ToJsonString(), expected);
  Json::Value value;
  value["k"] = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xE4\xB8\xAD\xF0\x9F\x98\x80");
  const std::string text = JsonValueToText(value, false);
  EXPECT_EQ(text, "{\"k\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xE4\xB8\xAD\xF0\x9F\x98\x80\"}");
  EXPECT_EQ(PythonRoundTrip(text), text);
}

TEST(JsonValueToText, CompactOrStyled) {
  Json::Value value;
  value["b"].append(1);
  value["b"].append(2);
  value["a"] = "中";
  EXPECT_EQ(JsonValueToText(value, false), "{\"a\":\"中\",\"b\":[1,2]}");
  EXPECT_EQ(JsonValueToText(value, true), "{\n\t\"a\" : \"中\",\n\t\"b\" : \n\t[\n\t\t1,\n\t\t2\n\t]\n}");
  EXPECT_EQ(JsonValueToTextW(value, false), L"{\"a\":\"中\",\"b\":[1,2]}");
  EXPECT_EQ(JsonValueToText(Json::Value(), false), "null");
}

}  // namespace
