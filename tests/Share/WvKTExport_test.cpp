#include "WvKTExport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host_files.h"
#include "qx/testing.h"

namespace {

// The calls wvkt.dll saw, as "GetExport", "export 5", "inner 11"...
std::vector<std::string> Calls() {
  std::vector<std::string> calls;
  for (const qx::machine::Json& line : hostfs::JsonLines("out/wvkt.jsonl"))
    calls.push_back(line["call"].get<std::string>() +
                    (line.contains("op") ? " " + std::to_string(line["op"].get<int>()) : std::string()));
  return calls;
}

bool Loaded() { return GetModuleHandleW(L"wvkt.dll") != nullptr; }

TEST(WvKTExport, TheManagerLoadsOnFirstUseAndReleasesInOrder) {
  qx::test::TempMachine machine;
  {
    CWvKTExportMgr manager;
    EXPECT_EQ(CWvKTExportMgr::Instance(), &manager);
    EXPECT_FALSE(Loaded());
    EXPECT_NE(manager.GetInnerInterface(), nullptr);
    EXPECT_TRUE(Loaded());
    EXPECT_EQ(manager.QueryExportValue(), 0);
    EXPECT_EQ(manager.GetModule(), manager.GetModule());
  }
  EXPECT_EQ(CWvKTExportMgr::Instance(), nullptr);
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GetExport", "export 5", "GetExport", "export 6", "GetExport",
                                               "export 5", "inner 11", "FreeExport"}));
}

TEST(WvKTExport, AMissingExportGivesNoInterfaceAndReleaseCallsWhatResolved) {
  struct Case {
    const char* what;
    const char* hidden;
    bool interface;
    std::vector<std::string> calls;
  } cases[] = {
      {"no GetExport", "GetExport", false, {"FreeExport"}},
      {"no FreeExport", "FreeExport", true, {"GetExport", "GetExport", "export 5", "inner 11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine(qx::machine::Json{{"modules", {{{"name", "wvkt.dll"}, {"hide", {c.hidden}}}}}});
    {
      CWvKTExportModule module;
      EXPECT_EQ(module.GetExportInterface() != nullptr, c.interface);
    }
    EXPECT_FALSE(Loaded());
    EXPECT_EQ(Calls(), c.calls);
  }
}

TEST(WvKTExportDeathTest, AMissingModuleEndsTheProcessAfterAMessage) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child records into this machine
  qx::test::TempMachine machine(qx::machine::Json{{"modules", {{{"name", "wvkt.dll"}, {"missing", true}}}}});
  EXPECT_EXIT(CWvKTExportModule(), testing::ExitedWithCode(255), "");
  std::vector<qx::machine::Json> boxes = hostfs::JsonLines("out/messageboxes.jsonl");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].value("text", ""), "can't load wvkt");
  EXPECT_EQ(boxes[0].value("caption", ""), "Tip");
}

}  // namespace
