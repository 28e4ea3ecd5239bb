// qxdev toolbox against the maker's server: the list's lines, a file fetched with its size and its
// signature check, and a failed list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maker_server.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

using qx::test::MakerServer;
using qx::test::RunTool;
using Lines = std::vector<std::string>;

class QxdevToolbox : public qx::test::OnMakerServer<testing::Test> {
 protected:
  void SetUp() override {
    server_->put_data("config.json", R"({"code":200,"msg":"ok","data":{"downloadToken":"T0K3N"}})");
    server_->put_data("faults.json", "[]");
    qx::test::InstallProduct(machine_.Root(), server_);
  }
  qx::test::TempMachine machine_;
};

TEST_F(QxdevToolbox, ListPrintsTheTypesAndToolsInReplyOrder) {
  server_->put_data("tools.json", R"({"code":200,"msg":"ok","result":{"types":[{"id":2,"name":"效率提升"}],
    "tools":[{"id":104,"tool_name":"驱动资料包","tool_type":2,"click_type":4,"is_recommend":0},
             {"id":101,"tool_name":"青岫笔记","tool_type":1,"click_type":2,"is_recommend":1,"config":"QXNotes"}]}})");
  auto r = RunTool("qxdev", {"toolbox", "list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.OutLines(), (Lines{"status=200 code=200 types=1 tools=2", "type 2 效率提升",
                                 "tool 104 驱动资料包 cat=2 click=4 rec=0 config=",
                                 "tool 101 青岫笔记 cat=1 click=2 rec=1 config=QXNotes"}));
  server_->put_data("faults.json", R"([{"path":"/Index/Driver/toolList","status":500}])");
  r = RunTool("qxdev", {"toolbox", "list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.OutLines(), Lines{"status=500 code=0 types=0 tools=0"});
}

TEST_F(QxdevToolbox, GetPrintsThePathSizeAndSignatureCheck) {
  server_->put_file("plain.exe", std::string(5000, 'p'));
  auto r = RunTool("qxdev", {"toolbox", "get", server_->url() + "/files/plain.exe", "C:\\t", "b.exe"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.OutLines().back(), "path=C:\\t\\b.exe size=5000 trust=0x800B0100");
  r = RunTool("qxdev", {"toolbox", "get", server_->url() + "/files/none.exe", "C:\\t", "c.exe"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.OutLines().back(), "path=C:\\t\\c.exe size=-1 trust=0x80070002");
  EXPECT_EQ(RunTool("qxdev", {"toolbox", "get", "u", "C:\\t"}).exitCode, 2);
}

}  // namespace
