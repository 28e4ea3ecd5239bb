// Painting the image tiles of the system selection dialog on an 870 x 600 headless host, each frame
// an invalidation and UpdateWindow: the view of 820 x 366 over 10 images against the same over 500.
// Only visible tiles have panels, so 500 images stay within 1.1 times 10.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "OnlineRenew/SystemInfoTileViewAdapter.h"
#include "SHostWnd.h"
#include "STileView.h"
#include "bench_main.h"
#include "qx/testing.h"
#include "souistd.h"
#include "timing_reporter.h"
#include "toolkit_app.h"

namespace {

using namespace SOUI;

const char kView[] =
    "<tileview name='tv' pos='25,104' size='820,366' marginSize='0'><template itemWidth='405' itemHeight='122'>"
    "<imgbtn name='btn_system_image' pos='|0,|0' offset='-0.5,-0.5' size='385,102' colorBkgnd='#F0F7FF'>"
    "<img name='icon_system_image' pos='18,18' size='66,66'/><text name='text_display_name' pos='100,16'/>"
    "<text name='text_system_image_size' pos='100,46'/><text name='text_system_image_update_time' pos='100,68'/>"
    "<window name='icon_system_image_recommended' pos='-96,-30' size='86,20' visible='0'/>"
    "<check name='chk_system_image' pos='-30,10' size='16,16'/>"
    "<window name='wnd_not_supported' pos='-128,-30' size='118,20' visible='0'>"
    "<img name='wnd_tip_reason' size='14,14'/></window></imgbtn>"
    "<window name='wnd_not_supported_reason' pos='-211,-110' size='191,76' visible='0'>"
    "<text name='text_reason'/></window></template></tileview>";

struct Bench {
  SHostWnd host;
  CAutoRefPtr<SystemInfoTileViewAdapter> adapter;
  explicit Bench(int images) {
    pugi::xml_document doc;
    std::string xml =
        "<SOUI width='870' height='600'><root colorBkgnd='#FFFFFF'>" + std::string(kView) + "</root></SOUI>";
    doc.load_string(xml.c_str());
    host.InitFromXml(doc.child("SOUI"));
    host.Create(nullptr, 0, 0, 0, 0);
    ShowWindow(host.m_hWnd, SW_SHOW);
    SystemInfo system{"win10", "Windows 10", "", {}};
    for (int i = 0; i < images; ++i) {
      MirrorInfo m;
      m.mirror_val = "win10_pro_x64_" + std::to_string(i);
      m.mirror_name = "专业版 22H2 64位 " + std::to_string(i);
      m.arch = i % 2 ? "x86" : "amdx64";
      m.mirror_size = 5368709120LL + i;
      m.update_time = "2024-05-13";
      m.mirror_version = 19045;
      system.data.push_back(m);
    }
    adapter.Attach(new SystemInfoTileViewAdapter(true));
    host.FindChildByName2<STileView>(L"tv")->SetAdapter(adapter);
    adapter->SetSystems({system});
    adapter->SelectFamily("win10");
  }
  void Frame() {
    host.Invalidate();
    UpdateWindow(host.m_hWnd);
  }
};

void BM_Tiles(benchmark::State& state) {
  Bench b(static_cast<int>(state.range(0)));
  for (auto _ : state) b.Frame();
}
BENCHMARK(BM_Tiles)->Arg(10)->Arg(500)->MinTime(0.5);

double Seconds(const qx::bench::TimingReporter& r, const std::string& name) {
  auto it = r.seconds.find(name + "/min_time:0.500");
  return it == r.seconds.end() ? 0.0 : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qx::bench::ReadFlags(&argc, argv, "Painting the image tiles of the selection dialog: 500 images against 10."))
    return 2;
  qx::test::TempMachine machine;
  std::unique_ptr<SApplication> app = qx::bench::MakeToolkitApp();
  if (!app) return 1;
  qx::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double few = Seconds(reporter, "BM_Tiles/10"), many = Seconds(reporter, "BM_Tiles/500");
  int rc = 0;
  if (few > 0 && many > 0) {
    std::printf("500 images / 10 images = %.2f (at most 1.10)\n", many / few);
    if (many / few > 1.1) rc = 1;
  }
  app.reset();
  benchmark::Shutdown();
  return rc;
}
