// The message filter of elevated windows: every message already reaches them, so adding and
// removing succeed and anything else is a bad parameter.
#include <gtest/gtest.h>
#include <windows.h>

#include "untouched.h"

namespace {

using qx::test::kUntouched;

TEST(ChangeWindowMessageFilter, AddAndRemoveSucceedOtherFlagsAreRefused) {
  struct Case {
    DWORD flag;
    BOOL result;
    DWORD error;
  } cases[] = {{MSGFLT_ADD, TRUE, kUntouched},
               {MSGFLT_REMOVE, TRUE, kUntouched},
               {0, FALSE, ERROR_INVALID_PARAMETER},
               {3, FALSE, ERROR_INVALID_PARAMETER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    SetLastError(kUntouched);
    EXPECT_EQ(ChangeWindowMessageFilter(WM_COPYDATA, c.flag), c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace
