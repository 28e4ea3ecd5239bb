// The advert module as the program loads it: by its full path in the program's folder, its four
// entry points in order, and what a module that is not whole answers.
#include "AdvertiseMgr.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "qx/files.h"
#include "qx/testing.h"
#include "test_paths.h"

namespace {

using qx::machine::Json;

TEST(AdvertiseModule, IsTheProgramFoldersFileWhateverTheCurrentFolderHolds) {
  qx::test::TempMachine machine;
  std::filesystem::create_directories(machine.Path("drives/C/Planted"));
  std::filesystem::copy_file(qx::test::BinDir() + "/adv.dll", machine.Path("drives/C/Planted/adv.dll"));
  wchar_t before[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Planted"));
  AdvertiseModule adv;
  const AdvertiseLoad result = LoadAdvertiseModule(&adv);
  SetCurrentDirectoryW(before);
  ASSERT_EQ(result, AdvertiseLoad::kLoaded);
  wchar_t path[MAX_PATH] = L"";
  ASSERT_GT(GetModuleFileNameW(adv.module, path, MAX_PATH), 0u);
  EXPECT_EQ(qx::files::Fold(path), qx::files::Fold(qx::files::ProgramFolder() + L"\\adv.dll"));
  EXPECT_TRUE(adv.getMgr && adv.getMgr2 && adv.releaseMgr && adv.releaseMgr2);
  FreeLibrary(adv.module);
}

TEST(AdvertiseModule, AMissingModuleOrEntryPointIsTold) {
  struct Case {
    Json module;
    AdvertiseLoad result;
  } cases[] = {
      {{{"name", "adv.dll"}, {"missing", true}}, AdvertiseLoad::kNoModule},
      {{{"name", "adv.dll"}, {"hide", {"getBLLAdvertiseMgrDLL"}}}, AdvertiseLoad::kNoEntryPoint},
      {{{"name", "adv.dll"}, {"hide", {"getBLLAdvertiseMgrDLL2"}}}, AdvertiseLoad::kNoEntryPoint},
      {{{"name", "adv.dll"}, {"hide", {"releaseBLLAdvertiseMgrDLL"}}}, AdvertiseLoad::kNoEntryPoint},
      {{{"name", "adv.dll"}, {"hide", {"releaseBLLAdvertiseMgrDLL2"}}}, AdvertiseLoad::kNoEntryPoint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module.dump());
    qx::test::TempMachine machine(Json{{"modules", Json::array({c.module})}});
    AdvertiseModule adv;
    EXPECT_EQ(LoadAdvertiseModule(&adv), c.result);
    if (adv.module) FreeLibrary(adv.module);
  }
}

// The module's own managers: the shared one stays, an action's is nulled on release.
TEST(AdvertiseModule, TheSharedManagerIsOneAndAnActionsIsNulledOnRelease) {
  qx::test::TempMachine machine;
  AdvertiseModule adv;
  ASSERT_EQ(LoadAdvertiseModule(&adv), AdvertiseLoad::kLoaded);
  EXPECT_EQ(adv.getMgr(), adv.getMgr());
  IBLLAdvertiseMgr* first = adv.getMgr2();
  IBLLAdvertiseMgr* second = adv.getMgr2();
  EXPECT_NE(first, second);
  EXPECT_NE(first, adv.getMgr());
  adv.releaseMgr2(&first);
  adv.releaseMgr2(&second);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  adv.releaseMgr();
  FreeLibrary(adv.module);
}

}  // namespace
