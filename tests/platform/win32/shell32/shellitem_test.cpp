#include <gtest/gtest.h>
#include <propsys.h>
#include <shobjidl.h>
#include <windows.h>

#include <filesystem>

#include "qx/testing.h"

namespace {

TEST(ShellItems, AVolumesBitLockerProtectionComesFromItsDrive) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"D": {"bitlocker": true},
      "E": {"type": "removable"}, "F": {"bitlocker": true, "locked": true}}})"));
  ASSERT_TRUE(CreateDirectoryW(L"C:\\data", nullptr));
  for (const char* drive : {"drives/E", "drives/F"}) std::filesystem::create_directories(machine.Path(drive));
  PROPERTYKEY key{};
  ASSERT_EQ(PSGetPropertyKeyFromName(L"system.volume.BITLOCKERPROTECTION", &key), S_OK);
  struct Case {
    const char* what;
    const wchar_t* path;
    VARTYPE vt;
    LONG value;
  } cases[] = {
      {"protected", L"D:\\", VT_I4, 1},
      {"not protected", L"C:\\", VT_I4, 2},
      {"a removable drive", L"E:\\", VT_I4, 2},
      {"locked: nothing to read", L"F:\\", VT_EMPTY, 0},
      {"a folder is no volume", L"C:\\data", VT_EMPTY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IShellItem2* item = nullptr;
    ASSERT_EQ(SHCreateItemFromParsingName(c.path, nullptr, IID_IShellItem2, reinterpret_cast<void**>(&item)), S_OK);
    PROPVARIANT v;
    v.vt = VT_BSTR;
    ASSERT_EQ(item->GetProperty(key, &v), S_OK);
    EXPECT_EQ(v.vt, c.vt);
    if (c.vt == VT_I4) {
      EXPECT_EQ(v.lVal, c.value);
    }
    PropVariantClear(&v);
    item->Release();
  }
  void* item = reinterpret_cast<void*>(1);
  EXPECT_EQ(SHCreateItemFromParsingName(L"C:\\missing", nullptr, IID_IShellItem2, &item),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(PSGetPropertyKeyFromName(L"System.Size", &key), TYPE_E_ELEMENTNOTFOUND);
}

}  // namespace
