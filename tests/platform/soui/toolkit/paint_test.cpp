// Painting of toolkit windows, probed in the host's back buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host_support.h"
#include "qx/testing.h"

namespace toolkittest {
namespace {

bool Near(uint32_t a, uint32_t b, int tol = 2) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tol) return false;
  return true;
}

// The box of dark (ink) pixels inside r; empty when there is none.
RECT Ink(HWND h, RECT r) {
  RECT box{r.right, r.bottom, r.left, r.top};
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if ((drv::Pixel(h, x, y) & 0xFF) < 128) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box.right > box.left ? box : RECT{0, 0, 0, 0};
}

TEST_F(HostTest, BackgroundsSkinsAndStates) {
  SHostWnd host;
  Show(host,
       "<window name='round' pos='10,10' size='40,40' colorBkgnd='#FF0000' round='12'/>"
       "<window name='nc' pos='60,10' size='40,40' margin='5' colorBkgnd='#0000FF' ncSkin='skin_states'/>"
       "<window name='half' pos='110,10' size='40,40' colorBkgnd='#000000' alpha='128'>"
       "<window pos='0,0' size='20,20' colorBkgnd='#FF0000'/></window>"
       "<window name='st' pos='160,10' size='40,40' colorBkgnd='#FF0000' colorBkgndHover='#00FF00'/>"
       "<imgbtn name='ib' pos='210,10' size='40,40' skin='skin_states'/>");
  HWND h = host.m_hWnd;
  SWindow* ib = host.FindChildByName(L"ib");
  struct Probe {
    int x, y;
    uint32_t want;
  };
  auto check = [&](const char* when, std::initializer_list<Probe> probes) {
    drv::PumpUntilIdle();
    for (const Probe& p : probes)
      EXPECT_TRUE(Near(drv::Pixel(h, p.x, p.y), p.want))
          << when << " at " << p.x << "," << p.y << ": " << std::hex << drv::Pixel(h, p.x, p.y);
  };
  check("loaded", {
                      {10, 10, kWhite},        // a rounded corner
                      {30, 30, kRed},          // round: the middle
                      {10, 30, kRed},          // round: an edge away from the corners
                      {62, 30, kRed},          // ncSkin state 0 over the margin
                      {80, 30, kBlue},         // the client keeps its background
                      {140, 30, 0xFF7F7F7Fu},  // black at alpha 128 over white
                      {115, 15, 0xFFFF7F7Fu},  // a child blends with its parent
                      {180, 30, kRed},
                      {230, 30, kRed},  // skin state 0
                  });
  qx::soui::MoveTo(Centre(host, L"st"));
  check("hover", {{180, 30, kGreen}});
  qx::soui::MoveTo(Centre(host, L"ib"));
  check("hover button", {{180, 30, kRed}, {230, 30, kGreen}});
  qx::soui::MoveTo(POINT{100 + 390, 100 + 290});
  ib->SetCheck(TRUE);
  check("checked", {{230, 30, kBlue}});
  ib->EnableWindow(FALSE, TRUE);
  check("disabled", {{230, 30, kWhite}});
}

TEST_F(HostTest, WindowsThatTakeNoSpaceWhileHiddenShowAgain) {
  SHostWnd host;
  Show(host,
       "<window layout='vbox' pos='10,10' size='100,100'>"
       "<button name='view' size='-2,30' visible='0' display='0' colorBkgnd='#FF0000'/>"
       "<window name='below' size='-2,30' colorBkgnd='#0000FF'/></window>");
  HWND h = host.m_hWnd;
  EXPECT_EQ(drv::Pixel(h, 50, 20), kBlue);  // the hidden view takes no space
  EXPECT_FALSE(drv::Click(L"view"));
  host.FindChildByName(L"view")->SetVisible(TRUE, TRUE);
  drv::PumpUntilIdle();
  EXPECT_EQ(drv::Pixel(h, 50, 20), kRed);
  EXPECT_EQ(drv::Pixel(h, 50, 50), kBlue);
  Fired();
  ASSERT_TRUE(drv::Click(L"view"));
  drv::PumpUntilIdle();
  EXPECT_EQ(Fired(), (Ev{{L"view", 8107}, {L"view", 10000}}));
}

// Counts its own paints.
class Counted : public SWindow {
 public:
  SOUI_CLASS_NAME(Counted, SWindow, L"counted")
 public:
  int paints = 0;
  void OnPaint(IRenderTarget* pRT) override {
    ++paints;
    SWindow::OnPaint(pRT);
  }
};

TEST_F(HostTest, CacheKeepsIdenticalPixelsUntilInvalidated) {
  app_->RegisterWindowClass<Counted>();
  SHostWnd host;
  const std::string body =
      "colorBkgnd='#FFFF00' padding='4'><counted name='%' pos='5,5' size='50,30' colorBkgnd='#3070A0' "
      "text='Cached' colorText='#FFFFFF'/><window pos='10,40' size='60,30' skin='skin_frame'/></counted>";
  std::string a = body, b = body;
  a.replace(a.find('%'), 1, "inner_plain");
  b.replace(b.find('%'), 1, "inner_cached");
  Show(host, "<counted name='plain' pos='10,10' size='100,80' " + a +
                 "<counted name='cached' cache='1' pos='150,10' "
                 "size='100,80' " +
                 b + "<window name='other' pos='10,150' size='20,20' colorBkgnd='#00FF00'/>");
  HWND h = host.m_hWnd;
  auto same = [&] {
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x)
        if (drv::Pixel(h, 10 + x, 10 + y) != drv::Pixel(h, 150 + x, 10 + y)) return false;
    return true;
  };
  EXPECT_TRUE(same());
  auto* cached = static_cast<Counted*>(host.FindChildByName(L"cached"));
  auto* inner = static_cast<Counted*>(host.FindChildByName(L"inner_cached"));
  int before = cached->paints;
  host.FindChildByName(L"other")->Invalidate();
  drv::PumpUntilIdle();
  EXPECT_EQ(cached->paints, before);  // drawn from the kept bitmap
  inner->SetAttribute(L"colorBkgnd", L"#00FF00", FALSE);
  host.FindChildByName(L"inner_plain")->SetAttribute(L"colorBkgnd", L"#00FF00", FALSE);
  drv::PumpUntilIdle();
  EXPECT_EQ(cached->paints, before + 1);
  EXPECT_EQ(drv::Pixel(h, 150 + 12, 10 + 12), kGreen);
  EXPECT_TRUE(same());
  // Moving a child inside makes the bitmap stale too.
  inner->Move(150 + 30, 10 + 30);
  drv::PumpUntilIdle();
  EXPECT_EQ(drv::Pixel(h, 150 + 12, 10 + 12), 0xFFFFFF00u);
  EXPECT_EQ(drv::Pixel(h, 150 + 35, 10 + 35), kGreen);
}

// The back buffer's premultiplied pixels, row by row.
std::vector<COLORREF> BackBuffer(SHostWnd& host) {
  IRenderTarget* rt = host.GetBackBuffer();
  SIZE sz = rt->GetSize();
  std::vector<COLORREF> out;
  out.reserve(static_cast<size_t>(sz.cx) * sz.cy);
  for (int y = 0; y < sz.cy; ++y)
    for (int x = 0; x < sz.cx; ++x) out.push_back(rt->GetPixel(x, y));
  return out;
}

// A layout that moves or resizes a window has it painted where it was as well as where it is: a
// control that lays out its own children (a tab control, a menu) asks nothing else to repaint the
// place the window left.
TEST_F(HostTest, AWindowThatARelayoutMovesLeavesNoPixelsWhereItWas) {
  struct Case {
    const char* what;
    RECT to;
    POINT left;  // a point of the old rectangle outside the new one
  } cases[] = {
      {"moved", {120, 10, 160, 50}, {30, 30}},
      {"shrunk", {10, 10, 30, 30}, {40, 40}},
      {"moved and grown", {60, 60, 140, 140}, {20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SHostWnd host;
    Show(host, "<window name='box' pos='10,10' size='40,40' colorBkgnd='#FF0000'/>");
    HWND h = host.m_hWnd;
    drv::PumpUntilIdle();
    ASSERT_TRUE(Near(drv::Pixel(h, c.left.x, c.left.y), kRed));
    host.FindChildByName(L"box")->OnRelayout(c.to);
    drv::PumpUntilIdle();
    EXPECT_TRUE(Near(drv::Pixel(h, c.left.x, c.left.y), kWhite)) << "where it was";
    EXPECT_TRUE(Near(drv::Pixel(h, (c.to.left + c.to.right) / 2, (c.to.top + c.to.bottom) / 2), kRed)) << "where it is";
  }
}

// What a WM_PAINT of only the invalidated parts left in the back buffer, against the whole window
// painted again: the same pixels, step after step of a page that changes a little each time
// (a spinner's frames, a window that moves over overlapping translucent ones, a text that grows and
// moves its neighbour, a part shown and hidden, a caret's blink), on an opaque and a translucent
// host.
TEST_F(HostTest, APartialRepaintGivesThePixelsOfAFullOne) {
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  for (const char* translucent : {"0", "1"}) {
    SCOPED_TRACE(std::string("translucent ") + translucent);
    SHostWnd host;
    ShowXml(host, std::string("<SOUI width='300' height='200' translucent='") + translucent +
                      "'><root colorBkgnd='#F4F6F9C0'>"
                      "<window pos='10,10' size='200,120' colorBkgnd='#3070A0' alpha='200'>"
                      "<text pos='5,5' text='Under the glass' colorText='#FFFFFF' font='size:14'/></window>"
                      "<window pos='60,40' size='180,100' skin='skin_frame' alpha='160'/>"
                      "<window pos='100,20' size='60,150' colorBkgnd='#FF000060' round='8'/>"
                      "<animateimg name='spin' pos='84,64' size='40,10' skin='skin_states' speed='1' autoStart='1'/>"
                      "<window name='mover' pos='0,150' size='30,30' colorBkgnd='#00A00080' round='6'/>"
                      "<text name='grow' pos='170,150' text='a' font='size:14' colorText='#202020'/>"
                      "<window name='next' pos='[4,150' size='20,20' colorBkgnd='#8040C0'/>"
                      "<window name='flag' pos='250,20' size='30,30' skin='skin_frame'/>"
                      "<edit name='edit' pos='200,100' size='90,24' colorBkgnd='#FFFFFFA0'/>"
                      "</root></SOUI>");
    HWND h = host.m_hWnd;
    host.FindChildByName(L"edit")->SetFocus();
    SWindow* mover = host.FindChildByName(L"mover");
    SWindow* grow = host.FindChildByName(L"grow");
    SWindow* flag = host.FindChildByName(L"flag");
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(step);
      mover->Move(step * 7, 150 - step * 3);
      if (step % 5 == 0) grow->SetWindowText(SStringW(static_cast<size_t>(1 + step / 5), L'w'));
      if (step % 7 == 0) flag->SetVisible(!flag->IsVisible(), TRUE);
      drv::Advance(step % 3 == 0 ? 130 : 10);  // frames of the spinner, now and then a blink
      const std::vector<COLORREF> partial = BackBuffer(host);
      InvalidateRect(h, nullptr, FALSE);
      UpdateWindow(h);
      const std::vector<COLORREF> full = BackBuffer(host);
      ASSERT_EQ(partial.size(), full.size());
      size_t differ = 0, first = 0;
      for (size_t i = 0; i < full.size(); ++i)
        if (partial[i] != full[i] && differ++ == 0) first = i;
      ASSERT_EQ(differ, 0u) << "first at " << first % 300 << "," << first / 300 << ": " << std::hex << partial[first]
                            << " against " << full[first];
    }
  }
}

TEST_F(HostTest, ASpinnersFramesPaintOnlyItsRectangle) {
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  app_->RegisterWindowClass<Counted>();
  SHostWnd host;
  Show(host,
       "<counted name='page' pos='0,0' size='-2,-2' colorBkgnd='#F4F6F9'>"
       "<counted name='far' pos='200,150' size='100,100' colorBkgnd='#3070A0'/>"
       "<animateimg name='spin' pos='10,10' size='40,10' skin='skin_states' speed='1' autoStart='1'/></counted>");
  auto* page = static_cast<Counted*>(host.FindChildByName(L"page"));
  auto* far = static_cast<Counted*>(host.FindChildByName(L"far"));
  page->paints = far->paints = 0;
  const uint32_t before = drv::Pixel(host.m_hWnd, 25, 15);
  drv::Advance(10);
  EXPECT_NE(drv::Pixel(host.m_hWnd, 25, 15), before);  // the next frame shows
  drv::Advance(100);
  EXPECT_EQ(far->paints, 0);
  EXPECT_EQ(page->paints, 11);  // under the spinner, once a frame
}

TEST_F(HostTest, OnlyWindowsMeetingTheClipPaint) {
  app_->RegisterWindowClass<Counted>();
  auto root = Tree(
      L"<counted name='in' pos='0,0' size='50,50' colorBkgnd='#FF0000'/>"
      L"<counted name='edge' pos='40,40' size='50,50' colorBkgnd='#00FF00'/>"
      L"<counted name='out' pos='100,100' size='50,50' colorBkgnd='#0000FF'/>");
  CAutoRefPtr<IRenderTarget> rt;
  ASSERT_TRUE(app_->GetRenderFactory()->CreateRenderTarget(&rt, 400, 300));
  RECT dirty{0, 0, 45, 45};
  rt->PushClipRect(&dirty);
  root->PaintTree(rt);
  rt->PopClip();
  auto paints = [&](const wchar_t* name) { return static_cast<Counted*>(root->FindChildByName(name))->paints; };
  EXPECT_EQ(paints(L"in"), 1);
  EXPECT_EQ(paints(L"edge"), 1);
  EXPECT_EQ(paints(L"out"), 0);
  EXPECT_EQ(rt->GetPixel(42, 42), RGBA(0, 255, 0, 255));
  EXPECT_EQ(rt->GetPixel(47, 47), 0u);  // clipped away
}

TEST_F(HostTest, TextFormats) {
  SHostWnd host;
  const std::string words = "text='one two three four five six seven' font='size:14'";
  Show(host, "<text name='single' pos='10,10' size='120,90' " + words +
                 "/>"
                 "<text name='multi' pos='140,10' size='120,90' multiLines='1' " +
                 words +
                 "/>"
                 "<text name='spaced' pos='270,10' size='120,90' multiLines='1' interHeight='12' " +
                 words +
                 "/>"
                 "<text name='dotted' pos='10,110' size='120,30' dotted='1' " +
                 words +
                 "/>"
                 "<text name='inset' pos='140,110' size='120,30' padding='40,0,0,0' text='abc' font='size:14'/>"
                 "<text name='plain' pos='270,110' size='120,30' text='abc' font='size:14'/>");
  HWND h = host.m_hWnd;
  auto ink = [&](const wchar_t* name) { return Ink(h, host.FindChildByName(name)->GetWindowRect()); };
  RECT single = ink(L"single"), multi = ink(L"multi"), spaced = ink(L"spaced");
  // One line, centred vertically; lines from the top when wrapped, further apart with interHeight.
  EXPECT_LT(single.bottom - single.top, 25);
  EXPECT_GT(single.top, 30);
  EXPECT_GT(multi.bottom - multi.top, single.bottom - single.top + 8);
  EXPECT_LT(multi.top, 20);
  EXPECT_GE(spaced.bottom - spaced.top, multi.bottom - multi.top + 12);
  // The ellipsis ends the line inside the window.
  RECT dotted = ink(L"dotted");
  EXPECT_LT(dotted.right, 130);
  EXPECT_GT(dotted.right, 100);
  // Padding moves the text.
  EXPECT_EQ(ink(L"inset").left - 140 - 40, ink(L"plain").left - 270);
}

TEST_F(HostTest, WrapContentIsMeasuredTextPlusPadding) {
  auto root = Tree(
      L"<text name='t' pos='0,0' text='Hello, world' font='size:16' padding='3,4,5,6'/>"
      L"<text name='m' pos='0,40' size='80,-1' multiLines='1' interHeight='4' "
      L"text='one two three four five' padding='2'/>");
  for (const wchar_t* name : {L"t", L"m"}) {
    SWindow* w = root->FindChildByName(name);
    CAutoRefPtr<IRenderTarget> rt;
    ASSERT_TRUE(app_->GetRenderFactory()->CreateRenderTarget(&rt, 0, 0));
    rt->SelectObject(w->GetStyle().GetTextFont(100));
    rt->SetLineSpacing(w->GetStyle().GetInterHeight(100));
    RECT pad = w->GetStyle().GetPadding(100);
    RECT wr = w->GetWindowRect();
    RECT calc{0, 0, wcscmp(name, L"m") == 0 ? 80 - pad.left - pad.right : 10000, 10000};
    SStringW text = w->GetWindowText();
    rt->DrawText(text.c_str(), static_cast<int>(text.size()), &calc,
                 (w->GetStyle().GetTextAlign() & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
    EXPECT_EQ(wr.bottom - wr.top, calc.bottom + pad.top + pad.bottom) << XmlU(name);
    if (wcscmp(name, L"t") == 0) {
      EXPECT_EQ(wr.right - wr.left, calc.right + pad.left + pad.right);
    }
    SIZE line;
    rt->MeasureText(L"one", 3, &line);
    if (wcscmp(name, L"m") == 0) {
      EXPECT_GT(calc.bottom, 2 * line.cy);  // wrapped onto several lines
    }
  }
}

}  // namespace
}  // namespace toolkittest
