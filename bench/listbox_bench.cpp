// Painting the product's list box: a 300-pixel box of 10,000 items against the same box of 10
// items. Only the visible rows are drawn, so the long list must cost at most 1.1 times the short.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "bench_main.h"
#include "souistd.h"
#include "qx/testing.h"
#include "timing_reporter.h"
#include "toolkit_app.h"
#include "uikit/SListBoxEx.h"
#include "uikit/UiKit.h"

namespace {

using namespace SOUI;

std::unique_ptr<SApplication> g_app;

// A root with one 200 x 300 list of n items of 26 pixels, scrolled to its middle.
std::unique_ptr<SRootWindow> ListOf(int n) {
  pugi::xml_document doc;
  doc.load_string(
      "<SOUI width='200' height='300'><root><listboxEx name='lb' pos='0,0' size='200,300' itemHeight='26' "
      "colorItemBkgnd='#FFFFFF' colorItemBkgnd2='#F0F0F0' dotted='1' text-x='8'/></root></SOUI>");
  auto root = std::make_unique<SRootWindow>();
  root->InitFromXml(doc.child("SOUI"));
  auto* lb = root->FindChildByName2<SListBoxEx>(L"lb");
  // Texts of one length in both lists: the cost of a row does not depend on the count.
  wchar_t text[32];
  for (int i = 0; i < n; ++i) {
    swprintf(text, 32, L"drive %05d", i);
    lb->AddString(text);
  }
  lb->SetCurSel(n / 2);
  lb->EnsureVisible(n / 2);
  return root;
}

void BM_PaintList(benchmark::State& state) {
  auto root = ListOf(static_cast<int>(state.range(0)));
  CAutoRefPtr<IRenderTarget> rt;
  g_app->GetRenderFactory()->CreateRenderTarget(&rt, 200, 300);
  for (auto _ : state) {
    root->PaintTree(rt);
    benchmark::DoNotOptimize(rt->GetPixel(100, 150));
  }
}
BENCHMARK(BM_PaintList)->Arg(10)->Arg(10000)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  if (!qx::bench::ReadFlags(&argc, argv, "Painting the product's list box of 10,000 items against one of 10 items."))
    return 2;
  qx::test::TempMachine machine;
  g_app = qx::bench::MakeToolkitApp();
  if (!g_app) return 1;
  RegisterUiKit(g_app.get());
  qx::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto shortList = reporter.seconds.find("BM_PaintList/10/min_time:0.500");
  auto longList = reporter.seconds.find("BM_PaintList/10000/min_time:0.500");
  int rc = 0;
  if (shortList != reporter.seconds.end() && longList != reporter.seconds.end()) {
    double ratio = longList->second / shortList->second;
    std::printf("10,000 items / 10 items = %.2f (at most 1.10)\n", ratio);
    rc = ratio <= 1.1 ? 0 : 1;
  }
  g_app.reset();
  benchmark::Shutdown();
  return rc;
}
