// node.dll's exports: every name of the list resolves, in the families' counts and order.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "qx/testing.h"
#include "wke.h"

namespace {

template <class F>
F* Proc(HMODULE h, const char* name) {
  return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(h, name)));
}

std::vector<std::string> Names(void (*fill)(std::vector<std::string>&)) {
  std::vector<std::string> names;
  fill(names);
  return names;
}

#define WKE_NAME(ret, name, params) out.push_back(#name);
void Table(std::vector<std::string>& out) { WKE_FOR_EACH_FUNCTION(WKE_NAME) }
void Exports(std::vector<std::string>& out) { WKE_FOR_EACH_EXPORT(WKE_NAME) }
void Library(std::vector<std::string>& out) { WKE_LIBRARY_FUNCTIONS(WKE_NAME) }
void On(std::vector<std::string>& out) { WKE_ON_FUNCTIONS(WKE_NAME) }
void Net(std::vector<std::string>& out) { WKE_NET_FUNCTIONS(WKE_NAME) }
void Fire(std::vector<std::string>& out) { WKE_FIRE_FUNCTIONS(WKE_NAME) }
void Editor(std::vector<std::string>& out) { WKE_EDITOR_FUNCTIONS(WKE_NAME) }
void DragTarget(std::vector<std::string>& out) { WKE_DRAG_TARGET_FUNCTIONS(WKE_NAME) }
void Util(std::vector<std::string>& out) { WKE_UTIL_FUNCTIONS(WKE_NAME) }
void PluginList(std::vector<std::string>& out) { WKE_PLUGIN_LIST_FUNCTIONS(WKE_NAME) }
void Js(std::vector<std::string>& out){WKE_JS_FUNCTIONS(WKE_NAME)}
#undef WKE_NAME

TEST(Exports, TheTableRunsFromShutdownToCallstackInItsFamilies) {
  auto table = Names(Table);
  ASSERT_EQ(table.size(), 366u);
  EXPECT_EQ(table.front(), "wkeShutdown");
  EXPECT_EQ(table.back(), "jsGetCallstack");
  struct Family {
    const char* prefix;
    void (*fill)(std::vector<std::string>&);
    size_t count;
  } families[] = {{"wke", Library, 203},
                  {"wkeOn", On, 31},
                  {"wkeNet", Net, 32},
                  {"wkeFire", Fire, 7},
                  {"wkeEditor", Editor, 8},
                  {"wkeDragTarget", DragTarget, 5},
                  {"wkeUtil", Util, 9},
                  {"wkePluginListBuilder", PluginList, 3},
                  {"js", Js, 68}};
  for (const auto& f : families) {
    SCOPED_TRACE(f.prefix);
    auto names = Names(f.fill);
    EXPECT_EQ(names.size(), f.count);
    for (const auto& n : names) EXPECT_EQ(n.rfind(f.prefix, 0), 0u) << n;
  }
  // The library family holds none of the other families' names.
  for (const auto& n : Names(Library))
    for (const char* other : {"wkeOn", "wkeNet", "wkeFire", "wkeEditor", "wkeDragTarget", "wkeUtil", "wkePlugin"})
      EXPECT_NE(n.rfind(other, 0), 0u) << n;
}

TEST(Exports, EveryNameResolvesInTheLoadedModuleOnce) {
  qx::test::TempMachine machine;
  HMODULE module = LoadLibraryW(L"node.dll");
  ASSERT_NE(module, nullptr);
  auto exports = Names(Exports);
  ASSERT_EQ(exports.size(), 367u);
  EXPECT_EQ(exports.front(), "wkeInitializeEx");
  std::set<std::string> unique(exports.begin(), exports.end());
  EXPECT_EQ(unique.size(), exports.size());
  for (const auto& name : exports) EXPECT_NE(GetProcAddress(module, name.c_str()), nullptr) << name;
  EXPECT_EQ(GetProcAddress(module, "wkeNoSuchFunction"), nullptr);
}

TEST(Exports, FunctionsNoPartOfTheEngineDefinesAnswerNothing) {
  qx::test::TempMachine machine;
  HMODULE module = LoadLibraryW(L"node.dll");
  ASSERT_NE(module, nullptr);
  auto volume = Proc<decltype(wkeVolumeGet)>(module, "wkeVolumeGet");
  auto favicon = Proc<decltype(wkeNetFaviconGet)>(module, "wkeNetFaviconGet");
  auto mhtml = Proc<decltype(wkeUtilPageArchive)>(module, "wkeUtilPageArchive");
  ASSERT_TRUE(volume && favicon && mhtml);
  EXPECT_EQ(volume(nullptr), 0);
  EXPECT_EQ(favicon(nullptr), 0);
  EXPECT_EQ(mhtml(nullptr), nullptr);
}

}  // namespace
