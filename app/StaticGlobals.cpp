// Made in this order before the entry point; each names its users. The objects of lower
// libraries (the window-subclassing maps, the UI style names) are function-local statics there and
// are made here in their place by a first call.
#include "StaticGlobals.h"

#include <windows.h>
#include <gdiplus.h>

#include "BLLRegedit.h"
#include "CHookWndProc/CHookWndProc.h"
#include "CpuFeatureInfo.h"
#include "DlgOwnerStack.h"
#include "SingleExe.h"
#include "SrvProduct.h"

namespace {

// GDI+ for the image decoder and the image controls, shut down with its token at exit.
class GdiplusSession {
 public:
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    started_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
  }
  ~GdiplusSession() {
    if (started_) Gdiplus::GdiplusShutdown(token_);
  }
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool Started() const { return started_; }

 private:
  ULONG_PTR token_ = 0;
  bool started_ = false;
};

// The window-subclassing class's three maps (CqHookWndProc).
HookWndRegistry& g_hookWndMaps = HookWndRegistry::Instance();
// The theme name and the dialogs' style name, "default" both.
const bool g_uiStyleNamesMade = !UiStyleNames::GetFirst().empty() && !UiStyleNames::GetSecond().empty();
const GdiplusSession g_gdiplus;

}  // namespace

// Read from the processor when the process starts; never changes after.
const CpuFeatureInfo g_cpuFeatureInfo;
const std::wstring g_productRegKeyPath = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\QXReNewSystem";
std::string g_xlLoginToken;
const std::string g_xlAppVersion = "1.2.3";
// The widget-name table with `R.name`, and the resource-name tables `R`, generated from the
// resource index at build time (tools/resgen --names); constant data, made before any of the
// objects around them.
#include "R.cpp"
CSingleExe g_singleExe;
CSrvProduct* g_srvProduct = new CSrvProduct;
const SevenZipTool g_sevenZipExe{L"7z.exe"};

bool IsGdiplusStarted() { return g_gdiplus.Started(); }
