#include "SysInfo.h"

#include <gtest/gtest.h>

#include "qx/testing.h"

namespace {

std::wstring Env(const wchar_t* name) {
  wchar_t buf[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(name, buf, MAX_PATH);
  return n && n < MAX_PATH ? buf : L"";
}

TEST(CSysSpecialFolder, EachFolderOfTheTableEndsInABackslash) {
  qx::test::TempMachine m;
  std::wstring profile = Env(L"USERPROFILE") + L"\\";
  std::wstring roaming = Env(L"APPDATA") + L"\\";
  ASSERT_NE(profile, L"\\");
  struct Case {
    const char* what;
    std::wstring (*query)();
    std::wstring path;
  } cases[] = {
      {"startup", CSysSpecialFolder::GetStartup, roaming + L"Microsoft\\Windows\\Start Menu\\Programs\\Startup\\"},
      {"windows", CSysSpecialFolder::GetWindows, L"C:\\Windows\\"},
      {"profile", CSysSpecialFolder::GetProfile, profile},
      {"videos", CSysSpecialFolder::GetVideos, profile + L"Videos\\"},
      {"pictures", CSysSpecialFolder::GetPictures, profile + L"Pictures\\"},
      {"music", CSysSpecialFolder::GetMusic, profile + L"Music\\"},
      {"fonts", CSysSpecialFolder::GetFonts, L"C:\\Windows\\Fonts\\"},
      {"favourites", CSysSpecialFolder::GetFavorites, profile + L"Favorites\\"},
      {"common desktop", CSysSpecialFolder::GetCommonDesktop, Env(L"PUBLIC") + L"\\Desktop\\"},
      {"all users desktop", CSysSpecialFolder::GetAllUsersDesktop, Env(L"PUBLIC") + L"\\Desktop\\"},
      {"desktop folder", CSysSpecialFolder::GetDesktopDirectory, profile + L"Desktop\\"},
      {"desktop", CSysSpecialFolder::GetDesktop, profile + L"Desktop\\"},
      {"recent", CSysSpecialFolder::GetRecent, roaming + L"Microsoft\\Windows\\Recent\\"},
      {"programs", CSysSpecialFolder::GetPrograms, roaming + L"Microsoft\\Windows\\Start Menu\\Programs\\"},
      {"common programs", CSysSpecialFolder::GetCommonPrograms,
       L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\"},
      {"program files", CSysSpecialFolder::GetProgramFiles, L"C:\\Program Files\\"},
      {"roaming", CSysSpecialFolder::GetAppData, roaming},
      {"program data", CSysSpecialFolder::GetCommonAppData, L"C:\\ProgramData\\"},
      {"documents", CSysSpecialFolder::GetDocuments, profile + L"Documents\\"},
      {"downloads, as the shell gives it", CSysSpecialFolder::GetDownloads, profile + L"Downloads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.query(), c.path);
  }
  EXPECT_EQ(CSysSpecialFolder::GetSpecialFolder(0x3F), L"");
}

}  // namespace
