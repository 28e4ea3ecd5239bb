// The tool list against the maker's server: the signed query, the reply read in its order, and
// every unusable reply an empty list.
#include "ToolList.h"

#include <gtest/gtest.h>

#include "DlgOwnerStack.h"
#include "toolbox_fixture.h"

namespace {

using Json = nlohmann::json;

class ToolList : public qx::test::WithToolServer {};

const char kList[] = R"({"code":200,"msg":"ok","result":{
  "types":[{"id":2,"name":"效率提升","module":1,"order":1},{"id":1,"name":"装机必备","module":3,"order":2}],
  "tools":[{"id":102,"tool_name":"青岫看图","tool_type":1,"logo_url":"{base}/l.png","click_type":3,
            "click_url":"u3","is_recommend":1,"description":"d","order":9,"config":"QXView"},
           {"id":101,"tool_name":"青岫笔记","tool_type":2,"click_type":2,"order":1}]}})";

TEST_F(ToolList, TheSignedQueryBringsTheListInReplyOrder) {
  Start();
  server_->put_data("tools.json", kList);
  UiStyleNames::Set(L"dark", L"");
  ToolListResult list = GetToolList();
  UiStyleNames::Set(L"default", L"");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.code, 200);
  EXPECT_EQ(list.msg, "ok");
  ASSERT_EQ(list.types.size(), 2u);
  EXPECT_EQ(list.types[0].id, 2);
  EXPECT_EQ(list.types[0].name, "效率提升");
  EXPECT_EQ(list.types[1].module, 3);
  ASSERT_EQ(list.tools.size(), 2u);
  const ToolInfo& view = list.tools[0];
  EXPECT_EQ(view.id, 102);
  EXPECT_EQ(view.tool_name, "青岫看图");
  EXPECT_EQ(view.logo_url, server_->url() + "/l.png");
  EXPECT_EQ(view.click_type, 3);
  EXPECT_EQ(view.is_recommend, 1);
  EXPECT_EQ(view.config, "QXView");
  EXPECT_EQ(list.tools[1].id, 101);
  EXPECT_EQ(list.tools[1].is_recommend, 0);  // absent
  EXPECT_EQ(list.tools[1].logo_url, "");
  std::string target = server_->await_log([](const nlohmann::json& e) {
    return e["target"].get<std::string>().rfind("/Index/Driver/toolList?", 0) == 0;
  })["target"];
  EXPECT_EQ(target.rfind("/Index/Driver/toolList?dev=soui&m_id=", 0), 0u) << target;
  EXPECT_NE(target.find("&theme=dark&version_information="), std::string::npos) << target;
}

TEST_F(ToolList, UnusableRepliesGiveNoTools) {
  struct Case {
    const char* what;
    std::string faults;
    std::string body;
    int32_t status;
    size_t types;
    int32_t code;
  } cases[] = {
      {"500", R"([{"path":"/Index/Driver/toolList","status":500}])", kList, 500, 0, 0},
      {"dropped", R"([{"path":"/Index/Driver/toolList","drop":1}])", kList, -1, 0, 0},
      {"not JSON", "[]", "<html>", 200, 0, 0},
      {"not an object", "[]", "[1,2]", 200, 0, 0},
      {"result an array", "[]", R"({"code":7,"result":[{"tools":[]}]})", 200, 0, 7},
      {"no tools", "[]", R"({"code":200,"result":{"types":[{"id":1,"name":"a"}]}})", 200, 1, 200},
      {"tools not an array", "[]", R"({"code":200,"result":{"tools":{"id":1}}})", 200, 0, 200},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_->put_data("faults.json", c.faults);
    server_->put_data("tools.json", c.body);
    ToolListResult list = GetToolList();
    EXPECT_EQ(list.status, c.status);
    EXPECT_EQ(list.code, c.code);
    EXPECT_EQ(list.types.size(), c.types);
    EXPECT_TRUE(list.tools.empty());
  }
}

TEST_F(ToolList, MembersOfAnotherKindKeepTheirDefaults) {
  Start();
  server_->put_data("tools.json", R"({"code":"200","msg":5,"result":{"types":[{"id":"1","name":2},3],
    "tools":[{"id":"101","tool_name":7,"tool_type":1.5,"click_type":2,"config":null},"x",
             {"id":4294967296,"tool_name":"b"}]}})");
  ToolListResult list = GetToolList();
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.msg, "");
  ASSERT_EQ(list.types.size(), 1u);
  EXPECT_EQ(list.types[0].id, 0);
  EXPECT_EQ(list.types[0].name, "");
  ASSERT_EQ(list.tools.size(), 2u);
  EXPECT_EQ(list.tools[0].id, 0);
  EXPECT_EQ(list.tools[0].tool_name, "");
  EXPECT_EQ(list.tools[0].tool_type, 0);
  EXPECT_EQ(list.tools[0].click_type, 2);
  EXPECT_EQ(list.tools[1].id, 0);  // beyond 32 bits
  EXPECT_EQ(list.tools[1].tool_name, "b");
}

TEST_F(ToolList, WithoutTheUserModuleTheTokenIsMissing) {
  Start(Json::parse(R"({"modules": [{"name": "WvUser.dll", "missing": true}]})"));
  server_->put_data("tools.json", kList);
  ToolListResult list = GetToolList();
  EXPECT_EQ(list.status, 403);
  EXPECT_TRUE(list.tools.empty());
}

}  // namespace
