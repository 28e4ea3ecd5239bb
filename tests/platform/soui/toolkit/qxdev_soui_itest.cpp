// qxdev soui: the sample layout's rectangles and the program's resource list.
#include <gtest/gtest.h>

#include "../../../support/run_tool.h"

namespace {

TEST(QxdevSoui, SampleLayout) {
  auto r = qx::test::RunTool("qxdev", {"soui", "layout", QX_SOURCE_DIR "/tests/fixtures/soui/sample.xml", "--size",
                                       "400x300"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "- root 0,0,400,300\n"
            "  title text 10,10,380,30\n"
            "  row window 10,45,380,40\n"
            "    btn_ok button 10,45,80,40\n"
            "    - window 90,45,220,0\n"
            "    btn_cancel button 310,45,80,40\n"
            "  box window 10,90,380,200\n"
            "    centre img 180,180,40,20\n"
            "    tail text 300,260,80,20\n");
}

TEST(QxdevSoui, ResourcesInIndexOrderAndUsage) {
  auto r = qx::test::RunTool("qxdev", {"soui", "resources"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "ICON:ICON_LOGO\nPNGGLOBAL:loading_dotted_v3\n");
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "layout", "LAYOUT:nosuch"}).exitCode, 1);
  EXPECT_EQ(qx::test::RunTool("qxdev", {"soui", "layout", "x.xml", "--size", "big"}).exitCode, 2);
}

}  // namespace
