// qxdev draw: the drawing layer's test card.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "SComMgr.h"
#include "SRender-i.h"
#include "qx/draw.h"
#include "qxdev.h"
#include "render_factory.h"

namespace {

using namespace SOUI;

std::vector<uint8_t> ReadResource(const char* relative) {
  std::ifstream in(std::string(QX_RESOURCES_DIR) + "/" + relative, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

LOGFONTW UiFont(int px) {
  LOGFONTW lf{};
  lf.lfHeight = -px;
  lf.lfWeight = FW_NORMAL;
  wcscpy(lf.lfFaceName, L"微软雅黑");
  return lf;
}

// A 30 x 30 nine-patch source: red corners, green edges, blue centre, 10-pixel margins.
void NinePatchPixels(std::vector<uint32_t>* px) {
  px->assign(30 * 30, 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      bool midX = x >= 10 && x < 20, midY = y >= 10 && y < 20;
      uint32_t c = (!midX && !midY) ? 0xFFFF0000u : (midX && midY) ? 0xFF0000FFu : 0xFF00FF00u;
      (*px)[size_t(y) * 30 + size_t(x)] = c;
    }
}

int TestCard(const std::string& out) {
  CAutoRefPtr<IRenderFactory> factory = qxdev::MakeRenderFactory();
  if (!factory) return 1;
  CAutoRefPtr<IRenderTarget> rt;
  factory->CreateRenderTarget(&rt, 800, 600);
  RECT all{0, 0, 800, 600};
  rt->FillSolidRect(&all, RGBA(255, 255, 255, 255));

  rt->SetTextColor(RGBA(0, 0, 0, 255));
  const int sizes[] = {12, 14, 20}, ys[] = {20, 50, 80};
  for (int i = 0; i < 3; ++i) {
    CAutoRefPtr<IFont> font;
    LOGFONTW lf = UiFont(sizes[i]);
    factory->CreateFont(&font, &lf);
    rt->SelectObject(font);
    RECT rc{20, ys[i], 780, ys[i] + 30};
    rt->DrawText(L"栖云重装助手 Windows 10 一键重装系统", -1, &rc, DT_SINGLELINE | DT_LEFT | DT_NOPREFIX);
  }

  RECT rr{20, 140, 220, 240};
  CAutoRefPtr<IPen> pen;
  rt->CreatePen(PS_SOLID, RGBA(0x33, 0x33, 0x33, 0xFF), 1, &pen);
  rt->SelectObject(pen);
  rt->FillSolidRoundRect(&rr, POINT{8, 8}, RGBA(0x2F, 0x97, 0xFF, 0xFF));
  rt->DrawRoundRect(&rr, POINT{8, 8});

  RECT red{240, 140, 440, 240};
  rt->FillSolidRect(&red, RGBA(0xF4, 0x51, 0x4D, 0xFF));
  CAutoRefPtr<IBitmap> white;
  factory->CreateBitmap(&white);
  std::vector<uint32_t> whitePx(100 * 100, 0xFFFFFFFFu);
  white->Init(100, 100, whitePx.data());
  RECT wr{290, 165, 390, 265};
  rt->DrawBitmapEx(&wr, white, nullptr, MAKELONG(EM_STRETCH, 0), 128);

  CAutoRefPtr<IBitmap> patch;
  factory->CreateBitmap(&patch);
  std::vector<uint32_t> patchPx;
  NinePatchPixels(&patchPx);
  patch->Init(30, 30, patchPx.data());
  RECT margins{10, 10, 10, 10};
  const RECT patches[] = {{460, 140, 500, 180}, {520, 140, 640, 200}, {460, 260, 700, 350}};
  for (const RECT& d : patches) rt->DrawBitmap9Patch(&d, patch, nullptr, &margins, MAKELONG(EM_STRETCH, 0), 255);

  std::vector<uint8_t> ico = ReadResource("icons/ICON_LOGO.ico");
  const int iconSizes[] = {16, 32, 48}, iconX[] = {20, 50, 100};
  for (int i = 0; i < 3; ++i) {
    HICON icon = qx::draw::IconFromIco(ico.data(), ico.size(), iconSizes[i], iconSizes[i]);
    if (!icon) {
      qxdev::Err(L"cannot read ICON_LOGO.ico");
      return 1;
    }
    rt->DrawIconEx(iconX[i], 280, icon, iconSizes[i], iconSizes[i], DI_NORMAL);
    DestroyIcon(icon);
  }

  std::vector<uint8_t> gif = ReadResource("images/loading_dotted_v3.gif");
  CAutoRefPtr<IImgX> img;
  factory->GetImgDecoderFactory()->CreateImgX(&img);
  if (img->LoadFromMemory(gif.data(), gif.size()) < 20) {
    qxdev::Err(L"cannot read loading_dotted_v3.gif");
    return 1;
  }
  const int frames[] = {0, 19}, frameX[] = {20, 240};
  for (int i = 0; i < 2; ++i) {
    CAutoRefPtr<IBitmap> bmp;
    factory->CreateBitmap(&bmp);
    bmp->Init2(img->GetFrame(UINT(frames[i])));
    RECT d{frameX[i], 400, frameX[i] + 200, 448};
    rt->DrawBitmapEx(&d, bmp, nullptr, MAKELONG(EM_STRETCH, kNone_FilterLevel), 255);
  }

  std::string error;
  if (!qx::draw::WritePng(qx::draw::TargetCanvas(rt)->surface(), out, &error)) {
    qxdev::Err(qxdev::Wide(error));
    return 1;
  }
  struct stat st {};
  ::stat(out.c_str(), &st);
  qxdev::Out(qxdev::Wide("wrote " + out + " (800x600, " + std::to_string(st.st_size) + " bytes)"));
  return 0;
}

int Draw(const std::string& command, const std::vector<std::string>& args) {
  if (command == "testcard" && args.size() == 1)
    return qxdev::Given("the OUT.png", args[0]) ? TestCard(args[0]) : qxdev::kRefused;
  return qxdev::Usage("draw");
}

}  // namespace

QXDEV_FAMILY("draw", Draw, "testcard OUT.png");
