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

namespace toolkittest {
namespace {

// The same inside the application's loop, the dialog's steps given by OnModal; a quit after it
// ends Run.
TEST_F(HostTest, OnModalInsideTheApplicationLoop) {
  Owner owner;
  Show(owner, "<button name='btn_open' pos='10,10' size='80,30'/>", 300, 300);
  SetActiveWindow(owner.m_hWnd);
  INT_PTR result = -1;
  owner.onOpen = [&] {
    Dialog dlg;
    dlg.Layout("Confirm");
    dlg.onOk = [](Dialog* d) { d->EndDialog(1); };
    result = dlg.DoModal(owner.m_hWnd);
  };
  bool ownerEnabledInside = true, shot = false;
  SIZE screen{};
  drv::OnModal(L"Confirm", {[&] {
                              ownerEnabledInside = IsWindowEnabled(owner.m_hWnd);
                              shot = drv::ScreenShot(OwnTempFile("soui_modal_screen.png"), &screen);
                            },
                            [] { EXPECT_TRUE(drv::Click(L"btn_ok")); }});
  drv::RunSteps({[] { EXPECT_TRUE(drv::Click(L"btn_open")); }, [] { PostQuitMessage(4); }});
  EXPECT_EQ(app_->Run(owner.m_hWnd), 4);
  EXPECT_FALSE(drv::StepsPending());
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(shot);
  EXPECT_GT(screen.cx, 0);
  EXPECT_EQ(GetActiveWindow(), owner.m_hWnd);
}

}  // namespace
}  // namespace toolkittest
