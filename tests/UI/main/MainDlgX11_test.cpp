// The main window on a real display (Xvfb): the X window shows its back buffer pixel for pixel and
// carries the program's class and title. Skipped without QX_BACKEND=x11.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "main_support.h"
#include "qx/soui.h"
#include "run_tool.h"
#include "vendor_modules.h"

namespace maintest {
namespace {

std::string Tool(const std::string& path, const std::vector<std::string>& args) {
  auto r = qx::test::RunProgram(path, args);
  EXPECT_EQ(r.exitCode, 0) << path << " " << r.err;
  return r.out + r.err;
}

class MainDlgX11Test : public MainWndTest {
 protected:
  void SetUp() override {
    if (std::string(qx::soui::BackendName()) != "x11") GTEST_SKIP() << "needs a display (QX_BACKEND=x11)";
    MainWndTest::SetUp();
    machine_.Set("modules", qx::test::MissingVendorModules(true));
  }
};

TEST_F(MainDlgX11Test, TheMainWindowOnX11IsItsBackBufferWithTheProgramsClassAndTitle) {
  CMainDlg* dlg = CMainDlg::CreateMainWindow();
  ASSERT_NE(dlg->m_hWnd, nullptr);
  ShowWindow(dlg->m_hWnd, SW_SHOW);
  drv::PumpUntilIdle();
  ASSERT_TRUE(qx::soui::AwaitShown(dlg->m_hWnd));
  drv::PumpUntilIdle();
  const unsigned long xid = qx::soui::XWindowOf(dlg->m_hWnd);
  char hex[24];
  snprintf(hex, sizeof(hex), "0x%lx", xid);
  const std::string props = Tool("/usr/bin/xprop", {"-id", hex});
  EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"栖云重装助手\""), std::string::npos) << props;
  EXPECT_NE(props.find("WM_CLASS(STRING) = \"qxrenewsystem\", \"MainClsQXSysReNew\""), std::string::npos) << props;
  const std::string back = ::testing::TempDir() + "main_back.png", screen = ::testing::TempDir() + "main_x11.png";
  // The server may present the first frame a moment after the window maps.
  std::string differing;
  for (int i = 0; i < 50 && differing != "0"; ++i) {
    drv::PumpUntilIdle();
    ASSERT_TRUE(drv::Shot(dlg->m_hWnd, back));
    ASSERT_TRUE(qx::soui::XShot(dlg->m_hWnd, screen));
    differing = qx::test::RunProgram("/usr/bin/compare", {"-metric", "AE", back, screen, "null:"}).err;
    if (differing != "0") usleep(100000);
  }
  EXPECT_EQ(differing, "0");
}

}  // namespace
}  // namespace maintest
