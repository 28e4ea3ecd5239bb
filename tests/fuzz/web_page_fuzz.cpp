// The input is a page: a style sheet, a NUL byte, then HTML (no NUL: all HTML, no sheet). The web
// engine is loaded as the program loads it (node.dll through WkeApi); the page, with the sheet in
// its head, is loaded into a 320 x 240 view, laid out and painted. Two modes: without scripts
// (every "<script" becomes an element the engine does not know, and its text is laid out as text),
// and, when the first byte is 1, with the page's scripts run under the engine's own heap ceiling
// and run budget. The machine lowers them to 8 MiB and 50 ms, so the few runs a page may hold (at
// most 8 script elements and its load event) stay within libFuzzer's second for an input: filling
// 64 MiB alone takes a second under the sanitizers.
// Checks: every load ends, and the laid-out contents have a size.
#include <strings.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "StringConvert.h"
#include "fuzz_support.h"
#include "qx/machine.h"
#include "uikit/WkeApi.h"

namespace {

constexpr size_t kLargestPage = 256 << 10;
constexpr char kScriptsOn = 1;
constexpr uint32_t kScriptBudgetMs = 50;
constexpr uint32_t kScriptHeapMb = 8;
constexpr size_t kMostScripts = 8;
constexpr int kWidth = 320, kHeight = 240;
// Longer than any load the engine finishes, short enough to be a finding as a hang.
constexpr auto kLoadLimit = std::chrono::milliseconds(900);

struct Engine {
  wkeWebView view = nullptr;
  bool finished = false;
};

void OnFinish(wkeWebView, void* param, const wkeString, wkeLoadingResult, const wkeString) {
  static_cast<Engine*>(param)->finished = true;
}

Engine& TheEngine() {
  static Engine* engine = [] {
    std::string error;
    QX_FUZZ_CHECK(qx::machine::SetKey(qx::fuzz::Machine(), "web.script_budget_ms", kScriptBudgetMs, &error));
    QX_FUZZ_CHECK(qx::machine::SetKey(qx::fuzz::Machine(), "web.script_heap_mb", kScriptHeapMb, &error));
    qx::machine::Reload();
    QX_FUZZ_CHECK(WkeApi::LoadDefault());
    auto* e = new Engine;
    e->view = WkeApi::wkeCreateWebView();
    WkeApi::wkeResize(e->view, kWidth, kHeight);
    WkeApi::wkeOnLoadingFinish(e->view, OnFinish, e);
    return e;
  }();
  return *engine;
}

// Where "<script" starts, in any case.
std::vector<size_t> ScriptTags(const std::string& html) {
  static const char kTag[] = "<script";
  std::vector<size_t> tags;
  for (size_t i = 0; i + sizeof kTag - 1 <= html.size(); ++i)
    if (strncasecmp(html.c_str() + i, kTag, sizeof kTag - 1) == 0) tags.push_back(i);
  return tags;
}

std::string WithoutScripts(std::string html) {
  for (size_t at : ScriptTags(html)) html[at + 1] = 'q';
  return html;
}

// Runs the thread's messages until the load finishes; false when it does not within the limit.
bool PumpUntilFinished(const Engine& e) {
  const auto end = std::chrono::steady_clock::now() + kLoadLimit;
  while (!e.finished) {
    MSG msg;
    while (!e.finished && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (e.finished) break;
    if (std::chrono::steady_clock::now() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The engine is loaded before the first input, so its loading does not count as that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const char kPage[] = "p { color: red }\0<p>x</p>";
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(kPage), sizeof kPage - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLargestPage) return -1;
  Engine& e = TheEngine();
  std::string input(qx::fuzz::Bytes(data, size));
  const bool scripts = !input.empty() && input[0] == kScriptsOn;
  if (scripts) input.erase(0, 1);
  const size_t nul = input.find('\0');
  const std::string sheet = nul == std::string::npos ? "" : input.substr(0, nul);
  const std::string html = nul == std::string::npos ? input : input.substr(nul + 1);
  std::string whole = "<html><head><style>" + sheet + "</style></head>" + html;
  if (scripts && ScriptTags(whole).size() > kMostScripts) return -1;
  const std::wstring page = Utf8ToUnicodeStr(scripts ? whole : WithoutScripts(std::move(whole)));
  e.finished = false;
  WkeApi::wkeLoadHTMLW(e.view, page.c_str());
  QX_FUZZ_CHECK(PumpUntilFinished(e));
  static std::vector<uint32_t> pixels(kWidth * kHeight);
  WkeApi::wkePaintInto(e.view, pixels.data(), kWidth * 4);
  QX_FUZZ_CHECK(WkeApi::wkeContentsWidth(e.view) >= 0 && WkeApi::wkeContentsHeight(e.view) >= 0);
  return 0;
}
