// Presenting a host's back buffer on the X display (bench/x11/run.sh starts one of its own): a full
// 1020 x 670 present at most 1.5 times a bare Cairo image-to-xlib copy of the same size, and the
// present of one widget's rectangle at most 0.2 times the full copy. Each copy ends in a round trip,
// so the server's work is counted on both sides.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_main.h"
#include "qx/draw.h"
#include "qx/soui.h"
#include "qx/testing.h"
#include "souistd.h"
#include "timing_reporter.h"
#include "toolkit_app.h"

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
  host.reset();
  app.reset();
  benchmark::Shutdown();
  return full > 0 && full <= 1.5 && widget > 0 && widget <= 0.2 ? 0 : 1;
}
