// The web view control's own rules: cursors, attributes kept before the view exists, the cookie
// file, and a control whose engine gives no view leaving the engine alone.
#include "uikit/SWkeWebkit.h"

#include <gtest/gtest.h>

#include "qx/testing.h"
#include "toolkit_support.h"

namespace {

using namespace SOUI;

TEST(SWkeWebkit, EngineCursorTypesMapToSystemCursors) {
  struct Case {
    int type;
    LPCWSTR cursor;
  } cases[] = {{0, IDC_ARROW},     {1, IDC_CROSS},     {2, IDC_HAND},     {3, IDC_IBEAM},     {4, IDC_WAIT},
               {5, IDC_HELP},      {6, IDC_SIZEWE},    {13, IDC_SIZEWE},  {15, IDC_SIZEWE},   {19, IDC_SIZEWE},
               {7, IDC_SIZENS},    {10, IDC_SIZENS},   {14, IDC_SIZENS},  {18, IDC_SIZENS},   {8, IDC_SIZENESW},
               {12, IDC_SIZENESW}, {16, IDC_SIZENESW}, {9, IDC_SIZENWSE}, {11, IDC_SIZENWSE}, {17, IDC_SIZENWSE},
               {29, IDC_SIZEALL},  {20, IDC_ARROW},    {-1, IDC_ARROW},   {30, IDC_ARROW}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(SWkeWebkit::MapCursor(c.type), c.cursor);
  }
}

TEST(SWkeWebkit, TheCookieFileLiesInTheCommonApplicationData) {
  qx::test::TempMachine machine;
  std::wstring path = SWkeWebkit::GetCookieFilePath();
  const std::wstring tail = L"\\QXReNewSystem\\cookie.dat";
  ASSERT_GT(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  EXPECT_EQ(path.rfind(L"C:\\", 0), 0u);
}

class WkeWebkitTree : public toolkittest::ToolkitTest {};

TEST_F(WkeWebkitTree, AttributesAreKeptBeforeTheViewExists) {
  SWkeWebkit web;
  EXPECT_EQ(web.SetAttribute(L"URL", L"https://a.test/x", FALSE), S_OK);
  EXPECT_EQ(web.GetUrl(), L"https://a.test/x");
  EXPECT_EQ(web.SetAttribute(L"corner", L"17", FALSE), S_OK);
  EXPECT_EQ(web.GetStyle().m_ptRound.x, 17);
  EXPECT_EQ(web.GetStyle().m_ptRound.y, 17);
  EXPECT_EQ(web.SetAttribute(L"caption_height", L"30", FALSE), S_FALSE);
  EXPECT_EQ(web.SetAttribute(L"html", L"<p>x</p>", FALSE), S_OK);
  EXPECT_EQ(web.GetWebView(), nullptr);
  EXPECT_EQ(SWkeWebkit::FromWebView(nullptr), nullptr);
  SIZE content = web.GetContentSize();
  EXPECT_EQ(content.cx, 0);
  EXPECT_EQ(content.cy, 0);
}

TEST_F(WkeWebkitTree, ACustomEventIsKnownByNameAndId) {
  SWkeWebkit web;
  int fired = 0;
  EXPECT_TRUE(web.subscribeEvent(L"on_wkenotify", StdFunctionSlot([&](EventArgs* e) {
                                   EXPECT_EQ(e->GetID(), 32071414);
                                   EXPECT_EQ(static_cast<EventWkeNotify*>(e)->notify,
                                             EventWkeNotify::NotifyLoadTimeout);
                                   ++fired;
                                   return true;
                                 })));
  web.FireNotify(EventWkeNotify::NotifyLoadTimeout);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(static_cast<UINT>(WM_WKE_LOAD_RESULT), 1158u);
}

}  // namespace
