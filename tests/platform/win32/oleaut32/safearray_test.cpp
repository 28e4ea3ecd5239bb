// One-dimensional safe arrays: bounds, elements, texts copied in and out, locks.
#include <gtest/gtest.h>
#include <oleauto.h>

namespace {

TEST(SafeArray, BoundsElementsAndLocks) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I2, 5, 3);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(SafeArrayGetDim(array), 1u);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
  EXPECT_EQ(vt, VT_I2);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 5);
  EXPECT_EQ(upper, 7);
  EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);
  struct Case {
    LONG index;
    HRESULT hr;
  } cases[] = {{4, DISP_E_BADINDEX}, {5, S_OK}, {7, S_OK}, {8, DISP_E_BADINDEX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    SHORT in = static_cast<SHORT>(-c.index), out = 0;
    LONG index = c.index;
    EXPECT_EQ(SafeArrayPutElement(array, &index, &in), c.hr);
    EXPECT_EQ(SafeArrayGetElement(array, &index, &out), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(out, in);
    }
  }
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  EXPECT_EQ(static_cast<SHORT*>(data)[0], -5);
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  EXPECT_EQ(SafeArrayCreateVector(VT_DISPATCH, 0, 1), nullptr);
}

TEST(SafeArray, TextsAreCopiedInAndOutAndFreedWithTheVariant) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(array, nullptr);
  BSTR text = SysAllocString(L"中文");
  LONG index = 1;
  ASSERT_EQ(SafeArrayPutElement(array, &index, text), S_OK);
  SysFreeString(text);  // the array holds its own copy
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
  EXPECT_STREQ(out, L"中文");
  SysFreeString(out);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = array;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

}  // namespace
