#include <gtest/gtest.h>
#include <oleauto.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstring>

#include "qx/com.h"

namespace {

TEST(Bstr, TheCountBeforeTheTextHoldsEmbeddedZeros) {
  const wchar_t text[] = {L'a', 0, L'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 3 * sizeof(OLECHAR));
  uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 3 * sizeof(OLECHAR));
  EXPECT_EQ(s[3], 0) << "terminated after the count";
  SysFreeString(s);

  BSTR plain = SysAllocString(L"plain");
  EXPECT_EQ(SysStringLen(plain), 5u);
  EXPECT_STREQ(plain, L"plain");
  SysFreeString(plain);
  BSTR zeros = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(zeros[0], 0);
  EXPECT_EQ(SysStringLen(zeros), 2u);
  SysFreeString(zeros);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Variant, ClearFreesTextsAndReleasesObjects) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(L"text");
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  const long before = qx::com::LiveObjects();
  v.vt = VT_UNKNOWN;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&v.punkVal)),
            S_OK);
  EXPECT_EQ(qx::com::LiveObjects(), before + 1);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(qx::com::LiveObjects(), before);
  CoUninitialize();

  v.vt = 0x7FF;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, 0x7FF);
}

}  // namespace
