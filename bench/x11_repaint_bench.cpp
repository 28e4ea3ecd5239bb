// Presenting a host's back buffer on the X display (bench/x11/run.sh starts one of its own): a full
// 1020 x 670 present at most 1.5 times a bare Cairo image-to-xlib copy of the same size, and the
// present of one widget's rectangle at most 0.2 times the full copy. Each copy ends in a round trip,
// so the server's work is counted on both sides. Then the process's CPU time per second of a page
// of the main window's size whose only change is the USB download page's spinner (a glyph stepped
// every 20 ms), its message loop run on the real clock: the median of three 3-second runs.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_main.h"
#include "qx/draw.h"
#include "qx/soui.h"
#include "qx/testing.h"
#include "souistd.h"
#include "timing_reporter.h"
#include "toolkit_app.h"
#include "uikit/STextLoadAnimateControl.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>

namespace {

using namespace SOUI;

constexpr int kWidth = 1020, kHeight = 670;
SHostWnd* g_host = nullptr;

// The host's back buffer as after a repaint, so no copy of it the server holds is reused.
void Repainted() { cairo_surface_mark_dirty(qx::draw::TargetCanvas(g_host->GetBackBuffer())->surface()); }

void BM_BareCairoCopy(benchmark::State& state) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return state.SkipWithError("no display");
  const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, 0, 0xFFFFFF);
  XMapWindow(d, w);
  XSync(d, False);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* fill = cairo_create(image);
  cairo_set_source_rgb(fill, 0.95, 0.96, 0.98);
  cairo_paint(fill);
  cairo_destroy(fill);
  for (auto _ : state) {
    cairo_surface_mark_dirty(image);  // as after a repaint: no copy of it on the server is reused
    cairo_surface_t* xs = cairo_xlib_surface_create(d, w, DefaultVisual(d, DefaultScreen(d)), kWidth, kHeight);
    cairo_t* cr = cairo_create(xs);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_rectangle(cr, 0, 0, kWidth, kHeight);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(xs);
    cairo_surface_destroy(xs);
    XSync(d, False);
  }
  XSync(d, False);
  cairo_surface_destroy(image);
  XCloseDisplay(d);
}
BENCHMARK(BM_BareCairoCopy)->MinTime(1.0);

void BM_PresentFull(benchmark::State& state) {
  const RECT all{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    Repainted();
    qx::soui::Present(g_host->m_hWnd, all);
    qx::soui::XSyncDisplay();
  }
}
BENCHMARK(BM_PresentFull)->MinTime(1.0);

void BM_PresentOneWidget(benchmark::State& state) {
  const RECT check = g_host->FindChildByName(L"chk")->GetWindowRect();
  for (auto _ : state) {
    Repainted();
    qx::soui::Present(g_host->m_hWnd, check);
    qx::soui::XSyncDisplay();
  }
}
BENCHMARK(BM_PresentOneWidget)->MinTime(1.0);

const char kFrame[] =
    "<SOUI width='1020' height='670'><root colorBkgnd='#F4F6F9'>"
    "<text pos='24,20' size='900,30' text='栖云重装助手 — the first frame of a window of the main window&apos;s size'/>"
    "<text pos='260,80' size='700,24' text='Text in Latin and 中文 on several lines, drawn by Pango through Cairo.'/>"
    "<check name='chk' pos='24,230' size='300,24' text='I agree'/>"
    "<button pos='880,610' size='110,36' colorBkgnd='#3366CC' colorText='#FFFFFF' text='OK'/>"
    "</root></SOUI>";

// A page like the USB download page: title lines, two rows with their texts and bars, a button,
// the caption and the bottom bar, and the spinner of the first row.
const char kSpinnerPage[] =
    "<SOUI width='1020' height='670'><root colorBkgnd='#FFFFFF'>"
    "<window pos='0,0,-0,60' colorBkgnd='#2786DF'><text pos='24,18' font='size:18' colorText='#FFFFFF' "
    "text='栖云重装助手'/></window>"
    "<text pos='|0,92' offset='-0.5,0' font='size:18' colorText='#333333' text='正在准备重装必要数据和文件'/>"
    "<text pos='|0,124' offset='-0.5,0' font='size:13' colorText='#999999' "
    "text='小贴士：请保持网络连接通畅，不要断开网络'/>"
    "<window pos='190,180' size='640,82' colorBkgnd='#F5F8FC'>"
    "<text pos='24,14' font='size:15' colorText='#121212' text='准备必要文件'/>"
    "<text pos='24,38' font='size:12' colorText='#999999' text='已下载文件：3/12  25%'/>"
    "<progress pos='24,64,-80,@6' colorBkgnd='#E6E6E6' value='25'/>"
    "<textloadanimate name='spinner' pos='-56,29' size='24,24' font='face:Setup,size:20' colorText='#2F97FF'/>"
    "</window>"
    "<window pos='190,278' size='640,82' colorBkgnd='#F5F8FC'>"
    "<text pos='24,14' font='size:15' colorText='#121212' text='系统镜像'/>"
    "<text pos='24,38' font='size:12' colorText='#999999' text='已下载文件：0/1  0%'/>"
    "<progress pos='24,64,-80,@6' colorBkgnd='#E6E6E6' value='0'/></window>"
    "<button pos='430,400' size='160,40' colorBkgnd='#F0F0F0' colorText='#333333' text='取消制作'/>"
    "<window pos='0,-40,-0,-0' colorBkgnd='#EAF3FC'><text pos='24,12' font='size:12' colorText='#666666' "
    "text='官方网站    在线客服'/><text pos='-120,12' font='size:12' colorText='#666666' text='版本号：v3.5.0'/>"
    "</window></root></SOUI>";

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Runs the thread's messages for the real-time span.
void RunLoop(double seconds) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  MSG msg{};
  for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // A timer due again before the queue empties would keep this loop: the span ends it too.
    while (GetTickCount64() < end && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// Milliseconds of the process's CPU per second of the spinning page: the median of three runs.
double SpinnerPageCpu() {
  SApplication::getSingleton().RegisterWindowClass<STextLoadAnimateControl>();
  auto page = std::make_unique<SHostWnd>();
  pugi::xml_document doc;
  doc.load_string(kSpinnerPage);
  if (!page->InitFromXml(doc.child("SOUI")) || !page->Create(nullptr)) return -1;
  ShowWindow(page->m_hWnd, SW_SHOW);
  if (!qx::soui::AwaitShown(page->m_hWnd)) return -1;
  sobj_cast<STextLoadAnimateControl>(page->FindChildByName(L"spinner"))->Start();
  RunLoop(0.5);
  std::vector<double> runs;
  for (int i = 0; i < 3; ++i) {
    const double before = ProcessCpuSeconds();
    RunLoop(3.0);
    runs.push_back((ProcessCpuSeconds() - before) / 3.0 * 1000);
  }
  page->DestroyWindow();
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

}  // namespace

int main(int argc, char** argv) {
  if (!qx::bench::ReadFlags(&argc, argv,
                            "Presenting a host's back buffer on the X display against a bare Cairo copy; needs a "
                            "display (bench/x11/run.sh starts one)."))
    return 2;
  qx::test::TempMachine machine;
  auto app = qx::bench::MakeToolkitApp();
  if (!app) return 1;
  auto host = std::make_unique<SHostWnd>();
  pugi::xml_document doc;
  doc.load_string(kFrame);
  if (!host->InitFromXml(doc.child("SOUI")) || !host->Create(nullptr)) return 1;
  ShowWindow(host->m_hWnd, SW_SHOW);
  if (std::string(qx::soui::BackendName()) != "x11" || !qx::soui::AwaitShown(host->m_hWnd)) {
    std::fprintf(stderr, "needs a display (QX_BACKEND=x11)\n");
    return 1;
  }
  g_host = host.get();
  qx::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double full = reporter.Ratio("BM_PresentFull/min_time:1.000", "BM_BareCairoCopy/min_time:1.000");
  const double widget = reporter.Ratio("BM_PresentOneWidget/min_time:1.000", "BM_BareCairoCopy/min_time:1.000");
  std::printf("repaint: full present / bare copy = %.2f (at most 1.5); one widget / bare copy = %.2f (at most 0.2)\n",
              full, widget);
  host->DestroyWindow();
  std::printf("spinner page: %.1f ms of CPU per second\n", SpinnerPageCpu());
  host.reset();
  app.reset();
  benchmark::Shutdown();
  return full > 0 && full <= 1.5 && widget > 0 && widget <= 0.2 ? 0 : 1;
}
