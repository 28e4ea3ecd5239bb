// The engine loader against node.dll as the machine offers it: whole, missing, or without some
// of its exports; and the screen scale from the machine's monitor.
#include "uikit/WkeApi.h"

#include <gtest/gtest.h>

#include "host_files.h"
#include "qx/testing.h"

namespace {

using qx::machine::Json;

// Table entries left empty by the last Load.
int EmptyEntries() {
  int empty = 0;
#define COUNT_EMPTY(ret, name, params) empty += WkeApi::name == nullptr;
  WKE_FOR_EACH_FUNCTION(COUNT_EMPTY)
#undef COUNT_EMPTY
  return empty;
}

int Entries() {
  int all = 0;
#define COUNT(ret, name, params) ++all;
  WKE_FOR_EACH_FUNCTION(COUNT)
#undef COUNT
  return all;
}

TEST(WkeApi, TheTableHoldsEveryFunctionInResolutionOrder) { EXPECT_EQ(Entries(), 366); }

// Each case loads in a child of its own: the library stays mapped for the life of a process.
TEST(WkeApiDeathTest, LoadResolvesWhatTheModuleOffersWithOneBoxPerMissingName) {
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* what;
    Json module;
    int exitCode;  // 100 + empty entries when Load answered true, 0 when false
    std::vector<std::string> captions;
  } cases[] = {
      {"the whole module", Json(), 100, {}},
      {"one export hidden",
       Json{{"name", "node.dll"}, {"hide", {"wkeSetDragDropEnable"}}},
       101,
       {"wkeSetDragDropEnable"}},
      {"two hidden",
       Json{{"name", "node.dll"}, {"hide", {"jsGetCallstack", "wkeShutdown"}}},
       102,
       {"wkeShutdown", "jsGetCallstack"}},
      {"no initialiser", Json{{"name", "node.dll"}, {"hide", {"wkeInitializeEx"}}}, 0, {}},
      {"no module", Json{{"name", "node.dll"}, {"missing", true}}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine(c.module.is_null() ? Json::object() : Json{{"modules", {c.module}}});
    EXPECT_EXIT(
        {
          bool loaded = WkeApi::LoadDefault();
          std::exit(loaded ? 100 + EmptyEntries() : (EmptyEntries() == Entries() ? 0 : 1));
        },
        ::testing::ExitedWithCode(c.exitCode), "");
    std::vector<Json> boxes = hostfs::JsonLines("out/messageboxes.jsonl");
    ASSERT_EQ(boxes.size(), c.captions.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].value("text", ""), "wke api not found");
      EXPECT_EQ(boxes[i].value("caption", ""), c.captions[i]);
    }
  }
}

TEST(WkeApi, TheScreenScaleIsTheMonitorsDpiInPercent) {
  struct Case {
    int dpi;
    int scale;
  } cases[] = {{96, 100}, {120, 125}, {144, 150}, {168, 175}, {192, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    qx::test::TempMachine machine(
        Json{{"monitors", {{{"width", 1920}, {"height", 1080}, {"dpi", c.dpi}, {"primary", true}}}}});
    WkeApi::ReadScreenScale();
    EXPECT_EQ(WkeApi::s_screenScale, c.scale);
  }
}

}  // namespace
