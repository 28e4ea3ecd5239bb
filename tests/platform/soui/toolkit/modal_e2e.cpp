// A modal dialog end to end: opened from a host's button, ended by the driver's click.
#include <gtest/gtest.h>

#include "host_support.h"

namespace toolkittest {
namespace {

TEST_F(HostTest, ModalRunsInsideAClickAndRestoresTheOwner) {
  Owner owner;
  Show(owner, "<button name='btn_open' pos='10,10' size='80,30'/>");
  SetActiveWindow(owner.m_hWnd);
  INT_PTR result = -1;
  bool ownerEnabledInside = true;
  HWND dialogHwnd = nullptr;
  owner.onOpen = [&] {
    Dialog dlg;
    dlg.Layout();
    dlg.onOk = [&](Dialog* d) {
      ownerEnabledInside = IsWindowEnabled(owner.m_hWnd);
      dialogHwnd = d->m_hWnd;
      d->EndDialog(1);
    };
    result = dlg.DoModal(owner.m_hWnd);
  };
  drv::RunSteps({[] { drv::Click(L"btn_open"); }, [] { drv::Click(L"btn_ok"); }});
  drv::PumpUntilIdle();
  EXPECT_FALSE(drv::StepsPending());
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
  EXPECT_EQ(GetActiveWindow(), owner.m_hWnd);
  EXPECT_EQ(GetFocus(), owner.m_hWnd);
  ASSERT_NE(dialogHwnd, nullptr);
  EXPECT_FALSE(IsWindow(dialogHwnd));
}

}  // namespace
}  // namespace toolkittest
