// The input is an XML layout (<SOUI …><root …>…</root></SOUI>). The toolkit is set up as the
// program's start-up sets it up, over the program's own resources and widget kit; the layout is
// read into a tree, which reads every attribute value (sizes, positions, colours, margins, skins
// and their states), laid out at 320 x 240 and at 150 %, and painted. Check: the tree lays out
// inside sizes a window can have.
#include <windows.h>

#include <memory>

#include "SApp.h"
#include "SComMgr.h"
#include "SWnd.h"
#include "ThemeRes.h"
#include "fuzz_support.h"
#include "uikit/UiKit.h"

namespace {

constexpr size_t kLargestLayout = 64 << 10;
constexpr int kWidth = 320, kHeight = 240;

struct Toolkit {
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> render;
  SOUI::CAutoRefPtr<SOUI::IImgDecoderFactory> decoders;
  std::unique_ptr<SOUI::SApplication> app;
  ThemeResSlots slots;
  SOUI::CAutoRefPtr<SOUI::IRenderTarget> target;
};

Toolkit& TheToolkit() {
  static Toolkit* toolkit = [] {
    qx::fuzz::Machine();
    auto* t = new Toolkit;
    SOUI::SComMgr mgr;
    mgr.CreateRender_Skia(reinterpret_cast<SOUI::IObjRef**>(&t->render));
    mgr.CreateImgDecoder(reinterpret_cast<SOUI::IObjRef**>(&t->decoders));
    t->render->SetImgDecoderFactory(t->decoders);
    HMODULE module = GetModuleHandleW(nullptr);
    t->app = std::make_unique<SOUI::SApplication>(t->render, module, L"QXReNewSystem");
    RegisterUiKit(t->app.get());
    QX_FUZZ_CHECK(SetUpToolkitResources(t->app.get(), module, &t->slots));
    t->render->CreateRenderTarget(&t->target, kWidth, kHeight);
    return t;
  }();
  return *toolkit;
}

void LayOutAndPaint(SOUI::SRootWindow& root, int scale) {
  root.SSendMessage(SOUI::UM_SETSCALE, scale);
  root.Resize(kWidth, kHeight);
  RECT r = root.GetWindowRect();
  QX_FUZZ_CHECK(r.right - r.left >= 0 && r.bottom - r.top >= 0);
  root.PaintTree(TheToolkit().target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The toolkit is set up before the first input, so its set-up does not count as that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheToolkit();
  // The first text drawn loads the fonts.
  static const char kText[] = "<SOUI><root><text font='size:14,bold:1'>字 a</text></root></SOUI>";
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(kText), sizeof kText - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLargestLayout) return -1;
  TheToolkit();
  pugi::xml_document doc;
  if (!doc.load_buffer(data, size)) return 0;
  SOUI::SRootWindow root;
  if (!root.InitFromXml(doc.child("SOUI"))) return 0;
  LayOutAndPaint(root, 100);
  LayOutAndPaint(root, 150);
  return 0;
}
