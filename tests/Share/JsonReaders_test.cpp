#include <gtest/gtest.h>

#include "JsonCppReader.h"
#include "ObjJson.h"

namespace {

TEST(JsonValueToString, Table) {
  struct Case {
    Json::Value value;
    std::string text;
    bool ok;
  };
  Json::Value array(Json::arrayValue), object(Json::objectValue);
  const Case cases[] = {
      {Json::Value(), "null", true},
      {Json::Value(7), "7", true},
      {Json::Value(4294967295u), "4294967295", true},
      {Json::Value(Json::UInt64(4294967296ull)), "jcr_value_exception", false},
      {Json::Value(-1), "jcr_value_exception", false},
      {Json::Value(2.5), "2.500000", true},
      {Json::Value("中"), "中", true},
      {Json::Value(true), "1", true},
      {Json::Value(false), "0", true},
      {array, "jcr_value_array", false},
      {object, "jcr_value_object", false},
  };
  for (const auto& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(JsonValueToString(c.value, text), c.ok) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

TEST(JsonParseToTexts, FlattensTheRootObject) {
  std::map<std::string, std::string> texts;
  EXPECT_TRUE(JsonParseToTexts(R"({"b":2,"a":"x","c":null,"d":true})", texts));
  EXPECT_EQ(texts, (std::map<std::string, std::string>{{"a", "x"}, {"b", "2"}, {"c", "null"}, {"d", "1"}}));
  texts.clear();
  // A nested object stops the walk; the members before it in key order stay.
  EXPECT_FALSE(JsonParseToTexts(R"({"z":1,"m":{"x":1},"a":"first"})", texts));
  EXPECT_EQ(texts, (std::map<std::string, std::string>{{"a", "first"}}));
  texts.clear();
  EXPECT_TRUE(JsonParseToTexts("null", texts));
  EXPECT_TRUE(texts.empty());
  EXPECT_FALSE(JsonParseToTexts("{\"a\":", texts));
  EXPECT_THROW(JsonParseToTexts("[1,2]", texts), std::exception);
}

TEST(JsonCheckMember, ThrowsStandardExceptions) {
  Json::Value v;
  v["code"] = 1;
  EXPECT_NO_THROW(JsonCheckMember(v, "code"));
  try {
    JsonCheckMember(v, "msg");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error:json对象key不存在\r\nmsg");
  }
  try {
    JsonCheckMember(Json::Value(3), "code");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error:json 不是对象");
  }
}

TEST(CJsonCppReader, ParsesWithDefaults) {
  CJsonCppReader reader;
  EXPECT_TRUE(reader.Init());
  const std::string text = "{\"a\": [1, 2], // comment\n \"b\": \"中\"}";
  Json::Value value;
  std::string errors;
  ASSERT_TRUE(reader.GetReader()->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
  EXPECT_EQ(value["b"].asString(), "中");
  EXPECT_FALSE(reader.GetReader()->parse(text.data(), text.data() + 5, &value, &errors));
  EXPECT_FALSE(errors.empty());
  EXPECT_TRUE(reader.Release());
  EXPECT_EQ(reader.GetReader(), nullptr);
}

TEST(JsonReaders, DeepNestingIsRefusedOrParsedWithoutACrash) {
  for (const std::string& text : {std::string(100000, '['), std::string(100000, '[') + std::string(100000, ']')}) {
    CJsonCppReader reader;
    Json::Value value;
    std::string errors;
    EXPECT_FALSE(reader.GetReader()->parse(text.data(), text.data() + text.size(), &value, &errors));
    EXPECT_NE(errors, "");
    std::map<std::string, std::string> texts;
    EXPECT_FALSE(JsonParseToTexts(text, texts));
    CObjJson obj;
    bool parsed = obj.Parse(text);
    EXPECT_EQ(parsed, text.back() == ']');
  }
}

TEST(CObjJson, BuildsAndDumpsInKeyOrder) {
  CObjJson body;
  body.SetString("b", "2").SetString("a", std::string("中")).SetWString("c", L"宽").SetWString(L"键", L"值");
  CObjJson inner;
  inner.SetString("x", "1");
  body.SetObject("obj", inner);
  CObjJson list(true);
  list.Append("s").Append(inner);
  body.SetObject("list", list);
  EXPECT_EQ(body.Dump(), R"({"a":"中","b":"2","c":"宽","list":["s",{"x":"1"}],"obj":{"x":"1"},"键":"值"})");
  EXPECT_EQ(CObjJson().Dump(), "{}");
  EXPECT_EQ(CObjJson(true).Dump(), "[]");
  EXPECT_EQ(list.Size(), 2u);
  CObjJson bad;
  bad.SetString("k", "\xFF");
  EXPECT_THROW(bad.Dump(), nlohmann::json::type_error);
}

TEST(CObjJson, ReadsMembers) {
  CObjJson reply(R"({"code":200,"big":9000000000,"msg":"好","empty":"","data":{"id":7},"list":[{"n":1},2]})");
  EXPECT_TRUE(reply.HasMember("code"));
  EXPECT_FALSE(reply.HasMember("nope"));
  EXPECT_EQ(reply.GetInt("code", -1), 200);
  EXPECT_EQ(reply.GetInt("nope", -1), -1);
  EXPECT_EQ(reply.GetInt64("big", 0), 9000000000LL);
  EXPECT_EQ(reply.GetWString("msg", L"d"), L"好");
  EXPECT_EQ(reply.GetWString("empty", L"d"), L"d");
  EXPECT_EQ(reply.GetWString("nope", L"d"), L"d");
  EXPECT_EQ(reply.GetObject("data").GetInt("id", 0), 7);
  EXPECT_EQ(reply.GetObject("nope").Dump(), "{}");
  CObjJson list = reply.GetObject("list");
  EXPECT_EQ(list.Size(), 2u);
  EXPECT_EQ(list.At(0).GetInt("n", 0), 1);
  EXPECT_EQ(list.At(5).Dump(), "{}");
  EXPECT_EQ(reply.At(0).Dump(), "{}");
  // A member of another JSON type raises nlohmann's type error.
  EXPECT_THROW(reply.GetInt("msg", 0), nlohmann::json::type_error);
  EXPECT_THROW(reply.GetWString("code", L""), nlohmann::json::type_error);
  // Not JSON: an empty object. A scalar reads as holding no members.
  EXPECT_EQ(CObjJson("not json").Dump(), "{}");
  EXPECT_EQ(CObjJson(std::wstring(L"{\"w\":\"宽\"}")).GetWString("w", L""), L"宽");
  CObjJson scalar("\"text\"");
  EXPECT_FALSE(scalar.HasMember("a"));
  EXPECT_THROW(scalar.SetString("a", "b"), nlohmann::json::type_error);
}

TEST(CObjJson, AnArrayRefusesMemberAccess) {
  CObjJson obj("[1,2]");
  const std::string before = obj.Dump();
  const std::function<void()> accesses[] = {
      [&] { obj.SetString("k", "v"); },
      [&] { obj.SetString("k", std::string("v")); },
      [&] { obj.SetWString("k", L"v"); },
      [&] { obj.SetWString(L"k", L"v"); },
      [&] { obj.SetObject("k", CObjJson()); },
      [&] { obj.HasMember("k"); },
      [&] { obj.GetInt("k", 0); },
      [&] { obj.GetInt64("k", 0); },
      [&] { obj.GetWString("k", L""); },
      [&] { obj.GetObject("k"); },
  };
  for (const auto& access : accesses) {
    try {
      access();
      FAIL();
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "No Is ObjJson");
    }
  }
  EXPECT_EQ(obj.Dump(), before);
  EXPECT_EQ(obj.At(1).Dump(), "2");
  EXPECT_EQ(obj.At(2).Dump(), "{}");
  EXPECT_EQ(obj.Size(), 2u);
  obj.Append("3");
  EXPECT_EQ(obj.Dump(), "[1,2,\"3\"]");
}

TEST(CObjJson, FailedParseLeavesTheWrapper) {
  CObjJson obj;
  obj.SetString("a", "1");
  EXPECT_FALSE(obj.Parse("[1,"));
  EXPECT_EQ(obj.Dump(), "{\"a\":\"1\"}");
  EXPECT_NO_THROW(obj.SetString("b", "2"));
  EXPECT_TRUE(obj.Parse("/* c */ [3]"));
  EXPECT_THROW(obj.SetString("c", "3"), CObjJsonError);
  EXPECT_FALSE(obj.Parse(std::wstring(L"{")));
  EXPECT_THROW(obj.HasMember("c"), CObjJsonError);
  EXPECT_TRUE(obj.Parse(std::wstring(L"{\"c\":\"中\"}")));
  EXPECT_EQ(obj.GetWString("c", L""), L"中");
}

}  // namespace
