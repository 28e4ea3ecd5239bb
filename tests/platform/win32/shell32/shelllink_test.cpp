#include <gtest/gtest.h>
#include <objidl.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>

#include "qx/testing.h"
#include "run_tool.h"

namespace {

// The link's fields as Debian's lnkinfo reads them from the host file, narrow texts in the
// machine's ANSI code page (936).
std::string LnkInfo(const std::string& hostPath) {
  auto r = qx::test::RunProgram("/usr/bin/lnkinfo", {"-c", "windows-936", hostPath});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

IShellLinkW* NewLink() {
  IShellLinkW* link = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<void**>(&link)),
            S_OK);
  return link;
}

HRESULT Save(IShellLinkW* link, const wchar_t* file) {
  IPersistFile* persist = nullptr;
  HRESULT hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  if (FAILED(hr)) return hr;
  hr = persist->Save(file, TRUE);
  persist->Release();
  return hr;
}

class ShellLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ShellLinkTest, SavedFieldsReadBackByLnkinfo) {
  qx::test::TempMachine machine(
      qx::machine::Json::parse(R"({"drives": {"D": {"label": "数据", "serial": 305441741}}})"));
  ASSERT_TRUE(CreateDirectoryW(L"D:\\工具", nullptr));
  IShellLinkW* link = NewLink();
  ASSERT_NE(link, nullptr);
  link->SetPath(L"D:\\工具\\tool.exe");
  link->SetDescription(L"My tool");
  link->SetWorkingDirectory(L"C:\\links");
  link->SetArguments(L"/quiet \"a b\"");
  link->SetIconLocation(L"D:\\工具\\tool.ico", 2);
  ASSERT_EQ(Save(link, L"D:\\tool.lnk"), S_OK);
  link->Release();

  const std::string info = LnkInfo(machine.Path("drives/D/tool.lnk"));
  for (const char* expected :
       {"Local path\t\t\t: D:\\工具\\tool.exe", "Description\t\t\t: My tool", "Working directory\t\t: C:\\links",
        "Command line arguments\t\t: /quiet \"a b\"", "Icon location\t\t\t: D:\\工具\\tool.ico",
        "Drive type\t\t\t: Fixed (3)", "Drive serial number\t\t: 0x1234abcd", "Volume label\t\t\t: 数据"}) {
    SCOPED_TRACE(expected);
    EXPECT_NE(info.find(expected), std::string::npos) << info;
  }
}

TEST_F(ShellLinkTest, FieldsReadBackAndSaveFailuresAreReported) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"D": {"locked": true}}})"));
  IShellLinkW* link = NewLink();
  ASSERT_NE(link, nullptr);
  link->SetPath(L"C:\\Windows\\notepad.exe");
  link->SetIconLocation(L"C:\\icon.ico", 4);
  wchar_t text[8] = {};
  EXPECT_EQ(link->GetPath(text, 8, nullptr, 0), S_OK);
  EXPECT_STREQ(text, L"C:\\Wind") << "cut to the buffer";
  int index = 0;
  EXPECT_EQ(link->GetIconLocation(text, 8, &index), S_OK);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(Save(link, L"C:\\missing\\x.lnk"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Save(link, L"D:\\x.lnk"), FVE_E_LOCKED_VOLUME);
  link->Release();
}

}  // namespace
