// The plug-in module's start, events and teardown, with the user module over the maker's server.
#include "HotPlug.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "BLLUserMgr.h"
#include "ProductConfig.h"
#include "ServiceSettings.h"
#include "maker_fixture.h"
#include "qx/testing.h"

namespace {

TEST(JoinPath, JoinsWithOneBackslash) {
  struct Case {
    const wchar_t *first, *second, *joined;
  } cases[] = {{L"C:\\ProgramData\\App", L"Plug", L"C:\\ProgramData\\App\\Plug"},
               {L"C:\\ProgramData\\App\\", L"Plug", L"C:\\ProgramData\\App\\Plug"},
               {L"", L"Plug", L"Plug"},
               {L"C:\\A", L"", L"C:\\A"},
               {L"C:\\A", L"\\Plug", L"C:\\A\\Plug"},
               {L"C:/A/", L"Plug", L"C:/A/\\Plug"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.joined);
    EXPECT_EQ(JoinPath(c.first, c.second), c.joined);
  }
}

class HotPlug : public qx::test::WithMakerServer {
 protected:
  void Start(const std::string& loadInfo) {
    nlohmann::json config = {{"code", 200}, {"data", {{"LoadInfo", loadInfo}, {"ReportSwitch", "0"}}}};
    server_->put_data("config.json", config.dump());
    qx::test::InstallProduct(machine_.Root(), server_);
    std::ofstream(machine_.Root() + "/drives/C/ProgramData/QXReNewSystem/usermodule.json")
        << R"({"values":{"package_name":"栖云"}})";
    ServiceSettings::Reset();
    CBLLUserMgr::Release();
    ASSERT_TRUE(InitUserMgrFromSettings());
    ASSERT_TRUE(CBLLUserMgr::Instance()->Start(nullptr, CBLLUserMgr::Instance()->Texts(), false, false));
  }
  void TearDown() override {
    WvHotPlugExportHolder::Reset(WvHotPlugExportHolder::Instance());
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
  }
  std::vector<nlohmann::json> Calls() { return qx::test::JsonLines(machine_.Path("out/hotplug.jsonl")); }
  qx::test::TempMachine machine_;
};

TEST_F(HotPlug, StartHandsTheModuleTheClientJsonAndEventsFollow) {
  Start(R"({"res":{"a":[1,"二"]}})");
  auto& slot = WvHotPlugExportHolder::Instance();
  WvHotPlugExportHolder::Notify(slot, 0, nullptr);  // before the start: dropped
  EXPECT_TRUE(Calls().empty());
  StartHotPlugModuleWithConfig(slot);
  WvHotPlugExportHolder::Notify(slot, 0, nullptr);
  WvHotPlugExportHolder::Reset(slot);
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0]["call"], "GetHotPlugExport");
  EXPECT_EQ(calls[1]["call"], "Start");
  EXPECT_EQ(calls[1]["args"][0], ServiceSettings::Load().content_base);
  std::string json = calls[1]["args"][1];
  EXPECT_EQ(json.rfind(R"({"doloadinfo":{"a":[1,"二"]},"key":")", 0), 0u) << json;
  EXPECT_NE(json.find(R"("package_name":"栖云")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("savedir":"C:\\ProgramData\\QXReNewSystem\\Plug")"), std::string::npos) << json;
  EXPECT_EQ(calls[2]["args"], nlohmann::json::array({0, ""}));
  EXPECT_EQ(calls[3]["call"], "Release");
  EXPECT_EQ(calls[4]["args"], nlohmann::json::array({true}));
  struct stat st {};
  EXPECT_EQ(stat((machine_.Root() + "/drives/C/ProgramData/QXReNewSystem/Plug").c_str(), &st), 0);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(HotPlug, LoadInformationThatIsNotJsonLeavesDoloadinfoOut) {
  Start("not json");
  EXPECT_EQ(BuildHotPlugStartJson(GetConfigIniPath()).rfind(L"{\"key\":", 0), 0u);
  EXPECT_NE(BuildHotPlugStartJson(L"config.ini").find(L"\"savedir\":\"Plug\""), std::wstring::npos);
}

TEST_F(HotPlug, TheNodeFileTheFakeAndOneMessageBox) {
  Start("{}");
  struct Case {
    const char* what;
    const char* modules;
    bool moduleCalls;
    size_t boxes;
  } cases[] = {
      {".node when the .dll is missing", R"([{"name": "WvHotPlug.dll", "missing": true}])", true, 0},
      {"a hidden export gives the fake",
       R"([{"name": "WvHotPlug.dll", "hide": ["GetHotPlugExport"]}, {"name": "WvHotPlug.node", "missing": true}])",
       false, 0},
      {"neither file: the fake and one message box",
       R"([{"name": "WvHotPlug.dll", "missing": true}, {"name": "WvHotPlug.node", "missing": true}])", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_.Set("modules", nlohmann::json::parse(c.modules));
    std::remove(machine_.Path("out/hotplug.jsonl").c_str());
    size_t before = qx::test::JsonLines(machine_.Path("out/messageboxes.jsonl")).size();
    auto& slot = WvHotPlugExportHolder::Instance();
    StartHotPlugModuleWithConfig(slot);
    WvHotPlugExportHolder::Notify(slot, 6, L"");
    WvHotPlugExportHolder::Reset(slot);
    auto calls = Calls();
    bool started = false, freedFake = false;
    for (const auto& call : calls) {
      started |= call["call"] == "Start";
      freedFake |= call["call"] == "FreeHotPlugExport" && call["args"][0] == false;
    }
    EXPECT_EQ(started, c.moduleCalls);
    EXPECT_FALSE(freedFake);
    EXPECT_EQ(qx::test::JsonLines(machine_.Path("out/messageboxes.jsonl")).size() - before, c.boxes);
  }
}

}  // namespace
