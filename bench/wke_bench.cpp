// The web view engine against its anchors, on loopback against the maker's server of this run:
// the login page with its style sheet, script and picture, from the request to loading-finished
// in a new view, at most 3 times libcurl fetching the same four over one new connection; and a
// 750 x 470 view painted into a host at ratio 1 by the web view control, at most 1.5 times a
// Cairo copy of an opaque picture of that size onto another (Cairo's default operator, over).
// Then pages of 30,000 and 100,000 nested blocks (div) or inline elements (span) around one word,
// from wkeLoadHTML in a new view to loading-finished, laid out and painted, medians of three: the
// 100,000 at most 5 s, and its time per element at most twice that of the 30,000 (a cost that grew
// with the square of the depth would make it 3.3 times).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_main.h"
#include "maker_server.h"
#include "md5sum.h"
#include "qx/draw.h"
#include "qx/testing.h"
#include "qx/trust.h"
#include "souistd.h"
#include "timing_reporter.h"
#include "toolkit_app.h"
#include "uikit/SWkeWebkit.h"
#include "uikit/UiKit.h"
#include "uikit/WkeApi.h"
#include "wke_test.h"

namespace {

using namespace SOUI;

qx::test::MakerServer* g_server = nullptr;
std::string g_loginUrl;
std::vector<std::string> g_loginParts;  // the page and its three resources
SHostWnd* g_host = nullptr;
SWkeWebkit* g_web = nullptr;

// A page address as the account facade signs it.
std::string Signed(const std::string& path) {
  const std::string data = R"({"u_id":"","theme":"default","dev":"soui"})";
  const std::string key = g_server->keys()["app_key"];
  std::string sign = qx::test::Md5sumOf("data=" + data + "&nonce_str=N1&key=" + key);
  for (char& c : sign) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char* escaped = curl_easy_escape(nullptr, data.c_str(), static_cast<int>(data.size()));
  std::string url = g_server->url() + path + "?data=" + escaped + "&nonce_str=N1&sign=" + sign;
  curl_free(escaped);
  return url;
}

size_t Discard(char*, size_t size, size_t count, void* bytes) {
  *static_cast<size_t*>(bytes) += size * count;
  return size * count;
}

void BM_CurlLoginPage(benchmark::State& state) {
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    size_t bytes = 0;
    curl_easy_setopt(curl, CURLOPT_CAINFO, g_server->ca_file().c_str());
    // The encodings the engine asks for, so that the server sends both the same bytes.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
    for (const std::string& url : g_loginParts) {
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      long status = 0;
      if (curl_easy_perform(curl) != CURLE_OK ||
          (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 200)) {
        state.SkipWithError(("curl failed: " + url).c_str());
        break;
      }
    }
    curl_easy_cleanup(curl);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_CurlLoginPage)->MinTime(2.0)->UseRealTime();

void BM_EngineLoginPage(benchmark::State& state) {
  struct Done {
    bool ended = false, ok = false;
  } done;
  for (auto _ : state) {
    wkeWebView view = WkeApi::wkeCreateWebView();
    WkeApi::wkeResize(view, 400, 480);
    done = {};
    WkeApi::wkeOnLoadingFinish(
        view,
        [](wkeWebView, void* p, const wkeString, wkeLoadingResult, const wkeString) {
          static_cast<Done*>(p)->ended = static_cast<Done*>(p)->ok = true;
        },
        &done);
    WkeApi::wkeOnLoadUrlFail(
        view, [](wkeWebView, void* p, const char*, wkeNetJob) { static_cast<Done*>(p)->ended = true; }, &done);
    WkeApi::wkeLoadURL(view, g_loginUrl.c_str());
    const bool ended = qx::test::PumpUntil([&] { return done.ended; });
    WkeApi::wkeDestroyWebView(view);
    if (!ended || !done.ok) {
      state.SkipWithError("the login page did not finish");
      break;
    }
  }
}
BENCHMARK(BM_EngineLoginPage)->MinTime(2.0)->UseRealTime();

constexpr int kWidth = 750, kHeight = 470;

void BM_CairoCopy(benchmark::State& state) {
  const std::vector<uint32_t> opaque(static_cast<size_t>(kWidth) * kHeight, 0xFFF2F4FA);
  cairo_surface_t* source = qx::draw::SurfaceFromPixels(opaque.data(), kWidth, kHeight, true);
  cairo_surface_t* target = qx::draw::NewSurface(kWidth, kHeight);
  for (auto _ : state) {
    cairo_surface_mark_dirty(source);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_surface(cr, source, 0, 0);  // over, as a view with transparent parts must be
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
  }
  cairo_surface_destroy(target);
  cairo_surface_destroy(source);
}
BENCHMARK(BM_CairoCopy)->MinTime(1.0);

// What the host does when the view reports a paint: the control drawn into its back buffer.
void BM_ViewIntoHost(benchmark::State& state) {
  IRenderTarget* rt = g_host->GetBackBuffer();
  for (auto _ : state) {
    g_web->PaintTree(rt);
    benchmark::DoNotOptimize(rt->GetPixel(kWidth / 2, kHeight / 2));
  }
}
BENCHMARK(BM_ViewIntoHost)->MinTime(1.0);

// n nested tag elements around the word "deep", as one line of markup.
std::string NestedPage(const std::string& tag, int64_t n) {
  std::string page = "<!DOCTYPE html><html><body>";
  page.reserve(page.size() + static_cast<size_t>(n) * (2 * tag.size() + 5) + 32);
  for (int64_t i = 0; i < n; ++i) page += "<" + tag + ">";
  page += "deep";
  for (int64_t i = 0; i < n; ++i) page += "</" + tag + ">";
  return page + "</body></html>";
}

void BM_DeepPage(benchmark::State& state, const std::string& tag) {
  const std::string page = NestedPage(tag, state.range(0));
  std::vector<uint32_t> pixels(800 * 600);
  for (auto _ : state) {
    wkeWebView view = WkeApi::wkeCreateWebView();
    WkeApi::wkeResize(view, 800, 600);
    bool finished = false;
    WkeApi::wkeOnLoadingFinish(
        view,
        [](wkeWebView, void* p, const wkeString, wkeLoadingResult, const wkeString) { *static_cast<bool*>(p) = true; },
        &finished);
    WkeApi::wkeLoadHTML(view, page.c_str());
    const bool ended = qx::test::PumpUntil([&] { return finished; }, 600000);
    WkeApi::wkePaintInto(view, pixels.data(), 800 * 4);
    const int height = WkeApi::wkeContentsHeight(view);
    state.PauseTiming();
    WkeApi::wkeDestroyWebView(view);
    state.ResumeTiming();
    if (!ended || height <= 0) {
      state.SkipWithError("the deep page did not load and lay out");
      break;
    }
  }
  state.counters["elements"] = static_cast<double>(state.range(0));
}
BENCHMARK_CAPTURE(BM_DeepPage, div, std::string("div"))
    ->Arg(30000)
    ->Arg(100000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepPage, span, std::string("span"))
    ->Arg(30000)
    ->Arg(100000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The About page (750 x 470) in a host of its size, loaded to the end; null when it does not load.
std::unique_ptr<SHostWnd> AboutHost() {
  const std::string xml = "<SOUI width='750' height='470'><root><wkeWebkit name='web' pos='0,0,-0,-0'/></root></SOUI>";
  pugi::xml_document doc;
  doc.load_string(xml.c_str());
  auto host = std::make_unique<SHostWnd>();
  if (!host->InitFromXml(doc.child("SOUI")) || !host->Create(nullptr)) return nullptr;
  g_web = host->FindChildByName2<SWkeWebkit>(L"web");
  if (!g_web || !g_web->GetWebView()) return nullptr;
  // Shared with the subscription, which lives as long as the control.
  auto finished = std::make_shared<bool>(false);
  g_web->subscribeEvent(L"on_wkenotify", StdFunctionSlot([finished](EventArgs* e) {
                          auto notify = static_cast<EventWkeNotify*>(e)->notify;
                          *finished |= notify == EventWkeNotify::NotifyLoadSucceeded ||
                                       notify == EventWkeNotify::NotifyLoadFailed;
                          return false;
                        }));
  const std::string about = Signed("/Index/UserLogin/About");
  WkeApi::wkeLoadURL(g_web->GetWebView(), about.c_str());
  if (!qx::test::PumpUntil([&] { return *finished; }) || !WkeApi::wkeIsLoadingSucceeded(g_web->GetWebView()))
    return nullptr;
  qx::test::PumpUntil([] { return false; }, 200);  // the first paint
  return host;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qx::bench::ReadFlags(&argc, argv,
                            "The web view engine against its anchors on a maker's server of its own: the login page's "
                            "load against libcurl, a view's paint into a host against a Cairo copy."))
    return 2;
  qx::test::TempMachine machine;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  qx::test::MakerServer server;
  g_server = &server;
  std::string error;
  if (qx::trust::Add(machine.Root(), server.ca_file(), &error) != qx::trust::AddResult::kAdded) {
    std::fprintf(stderr, "the server's CA: %s\n", error.c_str());
    return 1;
  }
  g_loginUrl = Signed("/UserLogin/DoMergeLoginNew");
  g_loginParts = {g_loginUrl, server.url() + "/static/site.css", server.url() + "/static/logo.png",
                  server.url() + "/static/login.js"};
  auto app = qx::bench::MakeToolkitApp();
  if (!app) return 1;
  RegisterUiKit(app.get());
  WkeApi::Initialize();
  if (!WkeApi::wkeCreateWebView) {
    std::fprintf(stderr, "no engine (node.dll)\n");
    return 1;
  }
  auto host = AboutHost();
  if (!(g_host = host.get())) {
    std::fprintf(stderr, "the About page did not load into a host\n");
    return 1;
  }
  qx::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double load =
      reporter.Ratio("BM_EngineLoginPage/min_time:2.000/real_time", "BM_CurlLoginPage/min_time:2.000/real_time");
  const double paint = reporter.Ratio("BM_ViewIntoHost/min_time:1.000", "BM_CairoCopy/min_time:1.000");
  std::printf(
      "web view: login page to finished / curl = %.2f (at most 3.0); view into host / Cairo copy = %.2f "
      "(at most 1.5)\n",
      load, paint);
  bool deep = true;
  for (const char* tag : {"div", "span"}) {
    // Medians, in milliseconds (the benchmarks' unit).
    const std::string name = std::string("BM_DeepPage/") + tag + "/";
    const double small = reporter.seconds[name + "30000/iterations:1/repeats:3/real_time_median"];
    const double large = reporter.seconds[name + "100000/iterations:1/repeats:3/real_time_median"];
    const double perSmall = small / 30000, perLarge = large / 100000;
    std::printf(
        "deep page of %s: 100,000 in %.2f s (at most 5), %.1f us an element against %.1f at 30,000 "
        "(at most 2x)\n",
        tag, large / 1000, perLarge * 1000, perSmall * 1000);
    deep = deep && large > 0 && large <= 5000 && perSmall > 0 && perLarge <= 2 * perSmall;
  }
  host->DestroyWindow();
  host.reset();
  WkeApi::Shutdown();
  app.reset();
  benchmark::Shutdown();
  curl_global_cleanup();
  return load > 0 && load <= 3.0 && paint > 0 && paint <= 1.5 && deep ? 0 : 1;
}
