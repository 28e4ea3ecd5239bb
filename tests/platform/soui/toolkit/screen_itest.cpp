// The driver's screenshots read back by ImageMagick: a host's back buffer and the virtual screen
// of the machine's monitors with the windows composed in z-order.
#include <gtest/gtest.h>

#include <cstdio>

#include "host_support.h"
#include "qx/testing.h"
#include "../x11/server_monitors.h"

namespace toolkittest {
namespace {

std::string Output(const std::string& cmd) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[512] = {};
  size_t n = fread(buf, 1, sizeof(buf) - 1, p);
  pclose(p);
  return std::string(buf, n);
}

std::string Identify(const std::string& png) { return Output("identify -format '%m %wx%h' '" + png + "'"); }

// The colours of the points, as convert reads them.
std::string Probe(const std::string& png, const std::vector<POINT>& points) {
  std::string format;
  for (const POINT& pt : points)
    format += (format.empty() ? "" : " ") + std::string("%[pixel:p{") + std::to_string(pt.x) + "," +
              std::to_string(pt.y) + "}]";
  return Output("convert '" + png + "' -format '" + format + "' info:");
}

TEST_F(HostTest, ScreenshotsReadByImageMagick) {
  // Two monitors side by side, the second one shorter: a strip of no monitor under it.
  qx::test::TempMachine machine{
      qx::machine::Json{{"monitors", {{{"width", 640}, {"height", 480}}, {{"width", 320}, {"height", 240}}}}}};
  // On a display the monitors are the server's: it gets the same two.
  ServerMonitors server{{RECT{0, 0, 640, 480}, RECT{640, 0, 960, 240}}};
  auto show = [](SHostWnd& host, const char* colour, int x, int y, bool translucent = false) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string((std::string("<SOUI width='100' height='80' translucent='") +
                                 (translucent ? "1" : "0") + "'><root colorBkgnd='" + colour + "'/></SOUI>")
                                    .c_str()));
    ASSERT_TRUE(host.InitFromXml(doc.child("SOUI")));
    ASSERT_NE(host.Create(nullptr, x, y), nullptr);
    ShowWindow(host.m_hWnd, SW_SHOW);
  };
  SHostWnd red, blue, hidden, glass;
  show(red, "#FF0000", 10, 10);
  show(blue, "#0000FF", 60, 50);
  show(glass, "#00FF0080", 300, 10, true);  // half green over the desktop
  show(hidden, "#00FF00", 200, 200);
  ShowWindow(hidden.m_hWnd, SW_HIDE);
  drv::PumpUntilIdle();

  const std::string host = OwnTempFile("soui_host_shot.png");
  SIZE sz{};
  ASSERT_TRUE(drv::Shot(red.m_hWnd, host, &sz));
  EXPECT_EQ(sz.cx, 100);
  EXPECT_EQ(sz.cy, 80);
  EXPECT_EQ(Identify(host), "PNG 100x80");
  EXPECT_EQ(Probe(host, {{50, 40}}), "srgba(255,0,0,1)");

  const std::string screen = OwnTempFile("soui_screen_shot.png");
  ASSERT_TRUE(drv::ScreenShot(screen, &sz));
  EXPECT_EQ(sz.cx, 960);
  EXPECT_EQ(sz.cy, 480);
  EXPECT_EQ(Identify(screen), "PNG 960x480");
  // Red alone, blue over red, the hidden window's place, the second monitor, no monitor, half
  // green over the desktop's #235A8C.
  const std::vector<POINT> probes{{20, 20}, {80, 70}, {250, 250}, {700, 100}, {700, 300}, {350, 50}};
  EXPECT_EQ(Probe(screen, probes),
            "srgba(255,0,0,1) srgba(0,0,255,1) srgba(35,90,140,1) srgba(35,90,140,1) "
            "srgba(0,0,0,1) srgba(17,173,70,1)");
  // Raised, red covers blue.
  SetWindowPos(red.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ASSERT_TRUE(drv::ScreenShot(screen));
  EXPECT_EQ(Probe(screen, {{80, 70}}), "srgba(255,0,0,1)");
}

}  // namespace
}  // namespace toolkittest
