// Links, image buttons, tab controls, images and icons on a live host.
#include <gtest/gtest.h>

#include "host_files.h"
#include "host_support.h"
#include "qx/testing.h"

namespace toolkittest {
namespace {

// Dark pixels in a rectangle of the back buffer.
int InkCount(HWND h, const RECT& r) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += (drv::Pixel(h, x, y) & 0xFF) < 128;
  return n;
}

// Counts the calls of its focus drawing.
class FocusProbe : public SWindow {
  SOUI_CLASS_NAME(FocusProbe, SWindow, L"focusprobe")
 public:
  int focusDrawn = 0;
  void DrawFocus(IRenderTarget*) override { ++focusDrawn; }
};

TEST_F(HostTest, FocusIsDrawnOnlyWhereTheLayoutDoesNotTurnItOff) {
  app_->RegisterWindowClass<FocusProbe>();
  SHostWnd host;
  Show(host,
       "<focusprobe name='on' pos='10,10' size='50,20' focusable='1'/>"
       "<focusprobe name='off' pos='70,10' size='50,20' focusable='1' drawFocusRect='0'/>");
  for (const wchar_t* name : {L"on", L"off"}) {
    auto* w = static_cast<FocusProbe*>(host.FindChildByName(name));
    drv::PumpUntilIdle();
    EXPECT_EQ(w->focusDrawn, 0) << XmlU(name) << ": not focused yet";
    w->SetFocus();
    w->Invalidate();
    drv::PumpUntilIdle();
    EXPECT_EQ(w->focusDrawn > 0, w == host.FindChildByName(L"on")) << XmlU(name);
  }
}

TEST_F(HostTest, ABorderColourFillsTheMarginWhereNoSkinDoes) {
  SHostWnd host;
  Show(host,
       "<window name='b' pos='10,10' size='40,40' margin='2' colorBkgnd='#0000FF' colorBorder='#FF0000'/>"
       "<window name='s' pos='60,10' size='40,40' margin='2' colorBkgnd='#0000FF' colorBorder='#00FF00' "
       "ncSkin='skin_states'/>");
  drv::PumpUntilIdle();
  HWND h = host.m_hWnd;
  EXPECT_EQ(drv::Pixel(h, 10, 10), kRed);
  EXPECT_EQ(drv::Pixel(h, 49, 30), kRed);
  EXPECT_EQ(drv::Pixel(h, 12, 12), kBlue) << "the client keeps its background";
  EXPECT_EQ(drv::Pixel(h, 60, 30), kRed) << "the non-client skin's state 0 wins";
}

TEST_F(HostTest, LinksOpenWebAddressesOnly) {
  qx::test::TempMachine machine;
  SHostWnd host;
  Show(host,
       "<link name='web' pos='10,10' size='200,24' text='Tutorial' href='https://example.com/support/5159.html'/>"
       "<link name='file' pos='10,40' size='200,24' text='File' href='file:///C:/Windows/notepad.exe'/>"
       "<link name='bare' pos='10,70' size='200,24' text='No address'/>");
  EXPECT_EQ(host.FindChildByName(L"web")->GetStyle().m_strCursor, L"hand");
  for (const wchar_t* name : {L"web", L"file", L"bare"}) {
    ASSERT_TRUE(drv::Click(name));
    drv::PumpUntilIdle();
    EXPECT_EQ(Fired(), (Ev{{name, 8107}, {name, 10000}})) << XmlU(name);
  }
  std::string out = hostfs::Get("out/shellexecute.jsonl");
  EXPECT_NE(out.find("\"file\":\"https://example.com/support/5159.html\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"verb\":\"open\""), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;  // the file link opened nothing
}

TEST_F(HostTest, LinkUnderlinesWhileHovered) {
  SHostWnd host;
  Show(host, "<link name='l' pos='10,10' size='200,30' text='underline me' font='size:16'/>");
  HWND h = host.m_hWnd;
  RECT r = host.FindChildByName(L"l")->GetWindowRect();
  int plain = InkCount(h, r);
  qx::soui::MoveTo(Centre(host, L"l"));
  drv::PumpUntilIdle();
  int hovered = InkCount(h, r);
  EXPECT_GT(hovered, plain + 20);
  qx::soui::MoveTo(POINT{100 + 390, 100 + 290});
  drv::PumpUntilIdle();
  EXPECT_EQ(InkCount(h, r), plain);
}

TEST_F(HostTest, ImageButtonCheckedStateAndInset) {
  SHostWnd host;
  Show(host,
       "<imgbtn name='a' pos='10,10' size='120,40' skin='skin_states' align='left' text='Tab' colorText='#000000'/>"
       "<imgbtn name='b' pos='10,60' size='120,40' skin='skin_states' align='left' inset='54,0,0,0' text='Tab' "
       "colorText='#000000'/>");
  HWND h = host.m_hWnd;
  auto firstInk = [&](int top) {
    for (int x = 10; x < 130; ++x)
      for (int y = top; y < top + 40; ++y)
        if ((drv::Pixel(h, x, y) >> 16 & 0xFF) < 128 && (drv::Pixel(h, x, y) >> 8 & 0xFF) < 128) return x;
    return -1;
  };
  EXPECT_EQ(firstInk(60) - firstInk(10), 54);
  host.FindChildByName(L"a")->SetCheck(TRUE);
  drv::PumpUntilIdle();
  EXPECT_EQ(drv::Pixel(h, 125, 15), kBlue);  // state 2
  EXPECT_EQ(drv::Pixel(h, 125, 65), kRed);
}

TEST_F(HostTest, TabControlSelection) {
  SHostWnd host;
  Show(host,
       "<tabctrl name='tabs' pos='10,10' size='300,200' curSel='1' tabSize='60,20'>"
       "<page title='A'><window name='pa' pos='0,0' size='-2,-2' colorBkgnd='#FF0000'/></page>"
       "<page title='B'><window name='pb' pos='0,0' size='-2,-2' colorBkgnd='#00FF00'/></page>"
       "<page title='C'><window name='pc' pos='0,0' size='-2,-2' colorBkgnd='#0000FF'/></page></tabctrl>"
       "<tabctrl name='bare' pos='320,10' size='60,60' curSel='7'><page title='only'/></tabctrl>");
  auto* tabs = static_cast<STabCtrl*>(host.FindChildByName(L"tabs"));
  HWND h = host.m_hWnd;
  EXPECT_EQ(Fired(), Ev{});  // none at load
  EXPECT_EQ(tabs->GetItemCount(), 3);
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_EQ(tabs->GetPage(2)->GetTitle(), L"C");
  EXPECT_EQ(tabs->GetPage(3), nullptr);
  EXPECT_EQ(Rect(tabs->GetPage(0)), "10,30,300,180");  // below the heads
  // No heads: the page fills the control; a selection out of range at load falls back to 0.
  auto* bare = static_cast<STabCtrl*>(host.FindChildByName(L"bare"));
  EXPECT_EQ(Rect(bare->GetPage(0)), "320,10,60,60");
  EXPECT_EQ(bare->GetCurSel(), 0);
  EXPECT_TRUE(bare->GetPage(0)->IsVisible());
  EXPECT_EQ(drv::Pixel(h, 100, 100), kGreen);
  std::vector<std::pair<UINT, UINT>> changes;
  ASSERT_TRUE(tabs->subscribeEvent(EVT_TAB_SELCHANGED, StdFunctionSlot([&](EventArgs* e) {
                                     auto* t = static_cast<EventTabSelChanged*>(e);
                                     changes.emplace_back(t->uOldSel, t->uNewSel);
                                     // At once, with the new page already shown.
                                     EXPECT_TRUE(tabs->GetPage(static_cast<int>(t->uNewSel))->IsVisible());
                                     return false;
                                   })));
  struct Case {
    int sel;
    BOOL ok;
    int cur;
    std::vector<std::pair<UINT, UINT>> events;
  } cases[] = {
      {2, TRUE, 2, {{1, 2}}}, {2, TRUE, 2, {}}, {3, FALSE, 2, {}}, {-1, FALSE, 2, {}}, {0, TRUE, 0, {{2, 0}}},
  };
  for (const auto& c : cases) {
    changes.clear();
    EXPECT_EQ(tabs->SetCurSel(c.sel), c.ok) << c.sel;
    EXPECT_EQ(tabs->GetCurSel(), c.cur) << c.sel;
    EXPECT_EQ(changes, c.events) << c.sel;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tabs->GetPage(i)->IsVisible(), i == c.cur) << c.sel;
  }
  drv::PumpUntilIdle();
  EXPECT_EQ(drv::Pixel(h, 100, 100), kRed);
  // A click on the third head.
  changes.clear();
  Fired();
  POINT head{10 + 2 * 60 + 30, 10 + 10};
  ClientToScreen(h, &head);
  qx::soui::Click(head);
  drv::PumpUntilIdle();
  EXPECT_EQ(changes, (std::vector<std::pair<UINT, UINT>>{{0, 2}}));
  EXPECT_EQ(drv::Pixel(h, 100, 100), kBlue);
  // The pages' visibility changes, then the selection.
  EXPECT_EQ(Fired(), (Ev{{L"", 8106}, {L"", 8106}, {L"tabs", 11001}, {L"tabs", 8107}, {L"tabs", 10000}}));
}

TEST_F(HostTest, ImageModesAndNaturalSizes) {
  // A 10 x 10 image: red left half, green right half.
  std::vector<uint32_t> px(100);
  for (int i = 0; i < 100; ++i) px[i] = (i % 10) < 5 ? 0xFFFF0000u : 0xFF00FF00u;  // BGRA in memory
  CAutoRefPtr<IBitmap> bmp;
  ASSERT_TRUE(app_->GetRenderFactory()->CreateBitmap(&bmp));
  ASSERT_EQ(bmp->Init(10, 10, px.data()), S_OK);
  SHostWnd host;
  Show(host,
       "<img name='t0' pos='10,10' size='40,40' tile='0'/><img name='t1' pos='60,10' size='40,40' tile='1'/>"
       "<img name='t2' pos='110,10' size='40,40' tile='2'/>"
       "<img name='frame' pos='160,10' size='20,20' skin='skin_states' iconIndex='2'/>"
       "<img name='natural' pos='200,10' skin='skin_states'/><img name='empty' pos='220,10'/>"
       "<icon name='logo' pos='250,10' src='ICON_LOGO:32'/><icon name='missing' pos='300,10' src='NO_SUCH:16'/>");
  for (const wchar_t* name : {L"t0", L"t1", L"t2"}) static_cast<SImageWnd*>(host.FindChildByName(name))->SetImage(bmp);
  drv::PumpUntilIdle();
  HWND h = host.m_hWnd;
  struct Case {
    int left;
    uint32_t at7, at17, at25;
  } cases[] = {
      {10, kRed, kRed, kGreen},       // stretched
      {60, kGreen, kWhite, kWhite},   // its own size
      {110, kGreen, kGreen, kGreen},  // tiled
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drv::Pixel(h, c.left + 7, 15), c.at7) << c.left;
    EXPECT_EQ(drv::Pixel(h, c.left + 17, 15), c.at17) << c.left;
    EXPECT_EQ(drv::Pixel(h, c.left + 25, 15), c.at25) << c.left;
  }
  EXPECT_EQ(drv::Pixel(h, 175, 25), kBlue);  // frame 2 of the skin
  EXPECT_EQ(Rect(host.FindChildByName(L"natural")), "200,10,10,10");
  EXPECT_EQ(Rect(host.FindChildByName(L"empty")), "220,10,0,0");
  auto* t0 = static_cast<SImageWnd*>(host.FindChildByName(L"t0"));
  EXPECT_EQ(t0->GetImage(), bmp.Get());
  EXPECT_EQ(t0->SetAttribute(L"tile", L"3", FALSE), E_INVALIDARG);
  EXPECT_EQ(t0->SetAttribute(L"filter", L"high", FALSE), S_OK);
  EXPECT_EQ(t0->GetFilter(), 3);
  EXPECT_EQ(t0->SetAttribute(L"filter", L"best", FALSE), E_INVALIDARG);
  // The icon: natural size twice its hot spot; a replaced icon is destroyed.
  auto* logo = static_cast<SIconWnd*>(host.FindChildByName(L"logo"));
  EXPECT_EQ(Rect(logo), "250,10,32,32");
  EXPECT_NE(drv::Pixel(h, 250 + 5, 10 + 5), kWhite);  // the logo's blue ring
  HICON first = logo->GetIcon();
  logo->SetIcon(app_->LoadIcon(L"ICON_LOGO:16"));
  drv::PumpUntilIdle();
  ICONINFO ii{};
  EXPECT_FALSE(GetIconInfo(first, &ii));
  EXPECT_EQ(Rect(logo), "250,10,16,16");
  EXPECT_EQ(Rect(host.FindChildByName(L"missing")), "300,10,0,0");
}

// Frames of skin_states: red, green, blue, white; "speed" counts 10 ms ticks.
TEST_F(HostTest, AnimateImageStepsItsSkinsFramesAndStopsAfterItsRepeats) {
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  SHostWnd host;
  Show(host,
       "<animateimg name='auto' pos='10,10' size='10,10' skin='skin_states' speed='3' repeat='2'/>"
       "<animateimg name='held' pos='30,10' size='10,10' skin='skin_states' speed='1' autoStart='0' repeat='1'/>"
       "<animateimg name='hidden' pos='50,10' size='10,10' skin='skin_states' speed='1' visible='0'/>"
       "<animateimg name='still' pos='70,10' size='10,10'/>");
  auto frameOf = [&](const wchar_t* name) { return host.FindChildByName2<SAnimateImgWnd>(name)->GetCurrentFrame(); };
  auto* held = host.FindChildByName2<SAnimateImgWnd>(L"held");
  auto* still = host.FindChildByName2<SAnimateImgWnd>(L"still");
  EXPECT_EQ(still->GetSpeed(), 10);
  EXPECT_EQ(still->GetRepeat(), -1);
  EXPECT_FALSE(held->IsPlaying());
  drv::Advance(30);
  EXPECT_EQ(frameOf(L"auto"), 1);
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 15, 15) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(frameOf(L"held"), 0);
  EXPECT_EQ(frameOf(L"hidden"), 0);
  // Two passes of four frames at three ticks: back on the red frame, still.
  drv::Advance(210);
  EXPECT_EQ(frameOf(L"auto"), 0);
  EXPECT_FALSE(host.FindChildByName2<SAnimateImgWnd>(L"auto")->IsPlaying());
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 15, 15) & 0xFFFFFF, 0xFF0000u);
  held->Start();
  drv::Advance(20);
  EXPECT_EQ(frameOf(L"held"), 2);
  held->Stop();
  drv::Advance(20);
  EXPECT_EQ(frameOf(L"held"), 0);
  host.FindChildByName(L"hidden")->SetVisible(TRUE);
  drv::Advance(10);
  EXPECT_EQ(frameOf(L"hidden"), 1);
  // A window without a skin of several frames never plays.
  still->Start();
  EXPECT_FALSE(still->IsPlaying());
}

}  // namespace
}  // namespace toolkittest
