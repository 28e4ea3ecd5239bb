// Painting the product's list view on a 640 x 480 headless host, each frame an invalidation and
// UpdateWindow: (a) the empty host, (b) 10,000 rows of 30 pixels in four text columns at the top,
// (c) the same in the middle against the same view over 100 rows, (d) one row scrolled, then
// painted. Rows are virtual and their panels reused, so (c) stays within 1.1 times the short list,
// (d) within 1.3 times (b), and (b) within 30 times the empty host.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_main.h"
#include "SComMgr.h"
#include "SHostWnd.h"
#include "lv_demo_adapter.h"
#include "qx/testing.h"
#include "souistd.h"
#include "timing_reporter.h"
#include "uikit/SMCListViewEx.h"
#include "uikit/UiKit.h"

namespace {

using namespace SOUI;

std::unique_ptr<SApplication> g_app;

const char kList[] =
    "<mclistviewex name='lv' pos='0,0,-0,-0' headerHeight='30' dividerSize='0'>"
    "<header2 matchParent='1'><items><item width='200'>Name</item><item width='100'>Size</item>"
    "<item width='100'>Type</item><item width='140'>Date</item></items></header2>"
    "<template itemHeight='30' colorBkgnd='#FFFFFF' colorBkgndPush='#2F97FF'><text name='col_name'/>"
    "<text name='col_size'/><text name='col_type'/><text name='col_date'/></template></mclistviewex>";

// A shown 640 x 480 host, with a list of n rows (none: the empty host).
struct Bench {
  SHostWnd host;
  SMCListViewEx* lv = nullptr;
  explicit Bench(int rows) {
    pugi::xml_document doc;
    std::string xml = "<SOUI width='640' height='480'><root>" + std::string(rows >= 0 ? kList : "") + "</root></SOUI>";
    doc.load_string(xml.c_str());
    host.InitFromXml(doc.child("SOUI"));
    host.Create(nullptr, 0, 0, 0, 0);
    ShowWindow(host.m_hWnd, SW_SHOW);
    lv = host.FindChildByName2<SMCListViewEx>(L"lv");
    if (!lv) return;
    CAutoRefPtr<qx::test::LvDemoAdapter> adapter;
    adapter.Attach(new qx::test::LvDemoAdapter(rows, nullptr));
    lv->AttachAdapter(adapter);
  }
  void Frame() {
    host.Invalidate();
    UpdateWindow(host.m_hWnd);
  }
};

void Run(benchmark::State& state, Bench& b, bool scrollEach) {
  int step = 0;
  for (auto _ : state) {
    if (scrollEach) b.lv->ScrollTo(TRUE, b.lv->GetScrollPos(TRUE) + ((step++ & 1) ? -30 : 30));
    b.Frame();
  }
}

void BM_EmptyHost(benchmark::State& state) {
  Bench b(-1);
  Run(state, b, false);
}
void BM_ListTop(benchmark::State& state) {
  Bench b(10000);
  Run(state, b, false);
}
void BM_ListMiddle(benchmark::State& state) {
  Bench b(static_cast<int>(state.range(0)));
  b.lv->ScrollTo(TRUE, static_cast<int>(state.range(0)) * 30 / 2);
  Run(state, b, false);
}
void BM_ListScrolled(benchmark::State& state) {
  Bench b(10000);
  Run(state, b, true);
}
BENCHMARK(BM_EmptyHost)->MinTime(0.5);
BENCHMARK(BM_ListTop)->MinTime(0.5);
BENCHMARK(BM_ListMiddle)->Arg(100)->Arg(10000)->MinTime(0.5);
BENCHMARK(BM_ListScrolled)->MinTime(0.5);

double Seconds(const qx::bench::TimingReporter& r, const std::string& name) {
  auto it = r.seconds.find(name + "/min_time:0.500");
  return it == r.seconds.end() ? 0.0 : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qx::bench::ReadFlags(&argc, argv,
                            "Painting the product's list view of 10,000 rows (top, middle, scrolled) against 100 rows "
                            "and an empty host."))
    return 2;
  qx::test::TempMachine machine;
  SComMgr mgr;
  CAutoRefPtr<IRenderFactory> factory;
  CAutoRefPtr<IImgDecoderFactory> decoders;
  if (!mgr.CreateRender_Skia(reinterpret_cast<IObjRef**>(&factory)) ||
      !mgr.CreateImgDecoder(reinterpret_cast<IObjRef**>(&decoders))) {
    std::fprintf(stderr, "no render factory\n");
    return 1;
  }
  factory->SetImgDecoderFactory(decoders);
  g_app = std::make_unique<SApplication>(factory, GetModuleHandleW(nullptr), L"bench");
  RegisterUiKit(g_app.get());
  qx::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double a = Seconds(reporter, "BM_EmptyHost"), b = Seconds(reporter, "BM_ListTop");
  double c100 = Seconds(reporter, "BM_ListMiddle/100"), c = Seconds(reporter, "BM_ListMiddle/10000");
  double d = Seconds(reporter, "BM_ListScrolled");
  int rc = 0;
  if (a > 0 && b > 0 && c > 0 && c100 > 0 && d > 0) {
    struct {
      const char* what;
      double ratio, limit;
    } ratios[] = {{"(c) middle of 10,000 / middle of 100", c / c100, 1.1},
                  {"(d) scrolled one row / (b) top", d / b, 1.3},
                  {"(b) top / (a) empty host", b / a, 30.0}};
    for (const auto& r : ratios) {
      std::printf("%s = %.2f (at most %.2f)\n", r.what, r.ratio, r.limit);
      if (r.ratio > r.limit) rc = 1;
    }
  }
  g_app.reset();
  benchmark::Shutdown();
  return rc;
}
