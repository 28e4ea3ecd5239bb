// Host windows on the headless back end: input routing, painting, timers.
#include <gtest/gtest.h>

#include "SDriver.h"
#include "qx/soui.h"
#include "host_support.h"
#include "qx/testing.h"

namespace toolkittest {
namespace {

TEST_F(HostTest, ClicksFireDownThenCommand) {
  SHostWnd host;
  Show(host,
       "<button name='b' pos='10,10' size='80,30'/><check name='c' pos='10,50' size='80,20'/>"
       "<button name='off' pos='10,80' size='80,30' enable='0'/>"
       "<radio name='r1' pos='100,50' size='60,20' checked='1'/><radio name='r2' pos='100,80' size='60,20'/>"
       "<window name='glass' pos='200,10' size='80,80'><button name='under' pos='0,0' size='80,80'/>"
       "<window name='over' pos='0,0' size='80,80' msgTransparent='1'/></window>");
  struct Case {
    const wchar_t* name;
    Ev want;
  } cases[] = {
      {L"b", {{L"b", 8107}, {L"b", 10000}}},
      {L"c", {{L"c", 8107}, {L"c", 8106}, {L"c", 10000}}},
      {L"off", {}},
      {L"r2", {{L"r2", 8107}, {L"r1", 8106}, {L"r2", 8106}, {L"r2", 10000}}},
      {L"r2", {{L"r2", 8107}, {L"r2", 10000}}},
      {L"over", {{L"under", 8107}, {L"under", 10000}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(drv::Click(c.name));
    drv::PumpUntilIdle();
    EXPECT_EQ(Fired(), c.want) << XmlU(c.name);
  }
  EXPECT_TRUE(host.FindChildByName(L"c")->IsChecked());
  EXPECT_FALSE(host.FindChildByName(L"r1")->IsChecked());
  EXPECT_TRUE(host.FindChildByName(L"r2")->IsChecked());
  EXPECT_FALSE(drv::Click(L"missing"));
}

TEST_F(HostTest, ReleaseOutsideGivesNoCommand) {
  SHostWnd host;
  Show(host, "<button name='b' pos='10,10' size='80,30'/>");
  qx::soui::MoveTo(Centre(host, L"b"));
  qx::soui::Press();
  qx::soui::MoveTo(POINT{100 + 300, 100 + 200});
  qx::soui::Release();
  drv::PumpUntilIdle();
  EXPECT_EQ(Fired(), (Ev{{L"b", 8107}}));
  EXPECT_FALSE(host.FindChildByName(L"b")->GetState() & WndState_PushDown);
}

TEST_F(HostTest, HoverEventsOnlyWithTracking) {
  SHostWnd host;
  Show(host,
       "<window name='t' pos='10,10' size='50,50' trackMouseEvent='1'/><window name='u' pos='100,10' size='50,50'/>");
  qx::soui::MoveTo(Centre(host, L"t"));
  qx::soui::MoveTo(Centre(host, L"u"));
  qx::soui::MoveTo(POINT{100 + 300, 100 + 250});
  drv::PumpUntilIdle();
  EXPECT_EQ(Fired(), (Ev{{L"t", 9000}, {L"t", 9001}}));
}

TEST_F(HostTest, PaintsBackgroundTextAndSkipsHidden) {
  MsgCounter host(WM_PAINT);
  Show(host,
       "<window name='red' pos='10,10' size='40,40' colorBkgnd='#FF0000'/>"
       "<window name='hid' pos='60,10' size='40,40' colorBkgnd='#00FF00' visible='0'/>"
       "<text name='t' pos='10,60' size='200,30' text='WWWW' font='size:20'/>");
  HWND h = host.m_hWnd;
  EXPECT_EQ(drv::Pixel(h, 20, 20), 0xFFFF0000u);
  EXPECT_EQ(drv::Pixel(h, 70, 20), 0xFFFFFFFFu);  // hidden: the host's white
  int ink = 0;
  for (int x = 10; x < 110; ++x)
    for (int y = 60; y < 90; ++y) ink += (drv::Pixel(h, x, y) & 0xFF) < 128 && (drv::Pixel(h, x, y) >> 24) == 0xFF;
  EXPECT_GT(ink, 20);
  EXPECT_EQ(drv::Pixel(h, 300, 75), 0xFFFFFFFFu);
  host.FindChildByName(L"red")->SetVisible(FALSE);
  drv::PumpUntilIdle();
  EXPECT_EQ(drv::Pixel(h, 20, 20), 0xFFFFFFFFu);
  host.FindChildByName(L"red")->SetVisible(TRUE);
  // Many invalidations, one paint.
  host.count = 0;
  for (int i = 0; i < 5; ++i) host.FindChildByName(L"red")->Invalidate();
  drv::PumpUntilIdle();
  EXPECT_EQ(host.count.load(), 1);
}

class Ticker : public SWindow {
 public:
  SOUI_CLASS_NAME(Ticker, SWindow, L"ticker")
 public:
  int ticks = 0;
  void OnTimer(UINT_PTR id) {
    if (id == 89) ++ticks;
  }
  SOUI_MSG_MAP_BEGIN()
  MSG_WM_TIMER(OnTimer)
  SOUI_MSG_MAP_END()
};

TEST_F(HostTest, ToolkitTimersReachTheWindowOnly) {
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  app_->RegisterWindowClass<Ticker>();
  MsgCounter host(WM_TIMER);
  Show(host, "<ticker name='t' pos='0,0' size='10,10'/>");
  auto* t = static_cast<Ticker*>(host.FindChildByName(L"t"));
  ASSERT_TRUE(t->SetTimer(89, 18));
  drv::Advance(180);
  EXPECT_EQ(t->ticks, 10);
  EXPECT_EQ(host.count.load(), 0);
  EXPECT_TRUE(t->KillTimer(89));
  EXPECT_FALSE(t->KillTimer(89));
  drv::Advance(40);
  EXPECT_EQ(t->ticks, 10);
  // Killed with the window.
  ASSERT_TRUE(t->SetTimer(89, 18));
  host.DestroyChild(t);
  drv::Advance(40);
  EXPECT_EQ(host.count.load(), 0);
}

// Layouts load before their host's native window: a timer set then waits for it and starts with
// it; one killed before that never fires.
TEST_F(HostTest, ToolkitTimersSetBeforeTheHostWindowStartWithIt) {
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  app_->RegisterWindowClass<Ticker>();
  SHostWnd host;
  pugi::xml_document doc;
  ASSERT_TRUE(
      doc.load_string("<SOUI width='100' height='100'><root><ticker name='t' pos='0,0' size='10,10'/>"
                      "<ticker name='u' pos='20,0' size='10,10'/></root></SOUI>"));
  ASSERT_TRUE(host.InitFromXml(doc.child("SOUI")));
  auto* t = static_cast<Ticker*>(host.FindChildByName(L"t"));
  auto* u = static_cast<Ticker*>(host.FindChildByName(L"u"));
  ASSERT_TRUE(t->SetTimer(89, 18));
  ASSERT_TRUE(u->SetTimer(89, 18));
  EXPECT_TRUE(u->KillTimer(89));
  ASSERT_NE(host.Create(nullptr, 0, 0, 0, 0), nullptr);
  drv::Advance(36);
  EXPECT_EQ(t->ticks, 2);
  EXPECT_EQ(u->ticks, 0);
}

TEST_F(HostTest, ProgressBarWidthFollowsTheValue) {
  pugi::xml_document skins;
  ASSERT_TRUE(skins.load_string(
      "<skin><colorrect name='pbg' normal='#0000FF'/><colorrect name='ppos' normal='#00FF00'/></skin>"));
  SSkinPoolMgr::getSingleton().GetBuiltinSkinPool()->LoadSkins(skins.child("skin"));
  SHostWnd host;
  Show(host,
       "<progress name='p' pos='0,0' size='200,10' min='100' max='300' value='150' bkgndSkin='pbg' posSkin='ppos'/>");
  auto* p = static_cast<SProgress*>(host.FindChildByName(L"p"));
  // Where green ends: w x (v - min) / (max - min).
  auto edge = [&] {
    int x = 0;
    while (x < 200 && drv::Pixel(host.m_hWnd, x, 5) == 0xFF00FF00u) ++x;
    return x;
  };
  struct Case {
    int value, edge;
  } cases[] = {{150, 50}, {300, 200}, {100, 0}, {400, 200}, {0, 0}};
  for (const auto& c : cases) {
    p->SetValue(c.value);
    drv::PumpUntilIdle();
    EXPECT_EQ(edge(), c.edge) << c.value;
  }
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 10, 5), 0xFF0000FFu);
  EXPECT_EQ(p->GetValue(), 100);
}

TEST_F(HostTest, QuitPostedToAWindowEndsRun) {
  SHostWnd host;
  Show(host, "");
  EXPECT_EQ(FindWindowW(L"TestHost", nullptr), host.m_hWnd);  // the application's class
  PostMessageW(host.m_hWnd, WM_QUIT, 3, 0);
  EXPECT_EQ(app_->Run(host.m_hWnd), 3);
}

}  // namespace
}  // namespace toolkittest
