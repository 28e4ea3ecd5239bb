// The maker's pages laid out by the engine against Chromium: each page loaded from the local
// server at the size its window gives it, in headless Chromium (one browser for all pages) and in
// `qxdev wke load --run`, with the same probe (layout_probe.js). Every element's border box must
// lie within 3 px or 3 % of Chromium's, with the same computed text-align; then the pages' own
// alignments hold in both. Then deeply nested pages: the same elements at the same depths and the
// same text in both. Without /usr/bin/chromium (scripts/setup installs it) they are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "headless_chromium.h"
#include "maker_server.h"
#include "md5sum.h"
#include "qx/testing.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

using nlohmann::json;
using qx::test::HeadlessChromium;
using qx::test::MakerServer;

// How a page's address is signed: as the account pages (app key or sign key), as the video
// advert (sign key over the query's JSON), or not at all; or the page is the program's own, a
// file beside it (Chromium opens the source's copy).
enum class Signed { No, App, Visitor, Feedback, Advert, Program };

// The visitor id the suite's server holds for its machine: the user centre it is shown.
constexpr char kVisitorId[] = "v0chromium";

struct Page {
  const char* name;
  const char* file;  // under maker-server/pages/, or the program's under resources/
  const char* path;  // on the server, or beside the program
  Signed sign;
  int width, height;
  const char* before = nullptr;  // a script run in the loaded page before it is measured
};

// The dashboard as the program feeds it: 32 samples of every figure, 4 s apart.
constexpr char kDashboardFigures[] = R"JS((function () {
  for (var i = 0; i < 32; i++) {
    var t = 1765939200123 + i * 4000;
    updateCpuData({ usage: 12.3 + i * 2, frequency: 3.7 });
    updateGpuData({ usage: 40, temperature: 65.1 });
    updateMemoryData({ usage: 78.8, usedMemory: '6.3GB', totalMemory: '8.0GB' });
    updateDiskChartData({ timestamp: t, readSpeed: 200 + (i % 9) * 40, writeSpeed: (i % 5) * 90 });
    updateNetworkChartData({ timestamp: t, status: 'ethernet', uploadSpeed: (i % 7) * 30, downloadSpeed: 1500 + i * 40 });
  }
})())JS";

// The web-page dialog's pages at the size of their kind in g_webDialogSizes (kind 8, the register
// page, has no entry: 400 x 400); the QQ login window's page in its view once the window has grown
// (460 x 560 less the frame and the caption); the adverts in the 790 x 180 advert area; the help
// articles in a browser window; the dashboard in its 800 x 400 view, filled with figures.
const Page kPages[] = {
    {"login", "UserLogin/DoMergeLoginNew.html", "/UserLogin/DoMergeLoginNew", Signed::App, 400, 480},
    {"register", "Index/UserLogin/DoRegister.html", "/Index/UserLogin/DoRegister", Signed::App, 400, 400},
    {"user-centre", "Index/UserLogin/UserCenterMid.html", "/Index/UserLogin/UserCenterMid", Signed::App, 460, 560},
    {"visitor-centre", "Index/UserLogin/VisitorCenter.html", "/Index/UserLogin/UserCenterMid", Signed::Visitor, 460,
     560},
    {"about", "Index/UserLogin/About.html", "/Index/UserLogin/About", Signed::App, 750, 470},
    {"feedback", "QuestionAdvice/questionAdvice.html", "/QuestionAdvice/questionAdvice", Signed::Feedback, 568, 622},
    {"qq-login", "qqlogin.html", "/qqlogin", Signed::No, 446, 506},
    {"client-advert", "Index/Ad/newClientAd.html", "/Index/Ad/newClientAd", Signed::App, 790, 180},
    {"video-advert", "Index/Ad/videoAd.html", "/Index/Ad/videoAd", Signed::Advert, 790, 180},
    {"help-2046", "support/2046.html", "/support/2046.html", Signed::No, 800, 600},
    {"help-2817", "support/2817.html", "/support/2817.html", Signed::No, 800, 600},
    {"help-3611", "support/3611.html", "/support/3611.html", Signed::No, 800, 600},
    {"help-4068", "support/4068.html", "/support/4068.html", Signed::No, 800, 600},
    {"help-4521", "support/4521.html", "/support/4521.html", Signed::No, 800, 600},
    {"help-5159", "support/5159.html", "/support/5159.html", Signed::No, 800, 600},
    {"help-6203", "support/6203.html", "/support/6203.html", Signed::No, 800, 600},
    {"help-7395", "support/7395.html", "/support/7395.html", Signed::No, 800, 600},
    {"dashboard", "html/index.html", "html\\index.html", Signed::Program, 800, 400, kDashboardFigures},
};

// What a page's design asks of two of its elements (named as layout_probe.js names them, the
// first of that name).
enum class Line {
  Middle,  // their vertical middles meet
  Right,   // their right edges meet
  Apart,   // the first ends at least 4 px above the second
};
struct Alignment {
  const char* page;
  const char* a;
  const char* b;
  Line line;
};
const Alignment kAlignments[] = {
    {"login", "img", "span.title", Line::Middle},
    {"register", "img", "span.title", Line::Middle},
    {"user-centre", "img", "span.title", Line::Middle},
    {"about", "img", "span.title", Line::Middle},
    {"feedback", "img", "span.title", Line::Middle},
    {"login", "input#login_phone", "button#login_submit.primary", Line::Right},
    {"login", "input#login_password", "button#login_submit.primary", Line::Right},
    {"feedback", "input#fb_text", "div#fb_info.box", Line::Right},
    {"feedback", "button#fb_sysinfo.plain", "div#fb_info.box", Line::Apart},
};

void PrintTo(const Page& page, std::ostream* os) { *os << page.name; }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string UpperMd5(const std::string& bytes) {
  std::string hex = qx::test::Md5sumOf(bytes);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

std::string Percent(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out;
}

// The page's address as the program asks for it; Chromium opens the program's own pages from the
// sources.
std::string Address(const MakerServer& server, const Page& page, bool chromium = false) {
  if (page.sign == Signed::Program)
    return chromium ? "file://" + qx::test::SourceDir() + "/resources/" + page.file
                    : std::string("C:\\Program Files\\QXReNewSystem\\bin\\") + page.path;
  const json keys = server.keys();
  const std::string url = server.url() + page.path;
  if (page.sign == Signed::No) return url;
  if (page.sign == Signed::Advert) {
    const std::string query = R"({"dev":"soui","theme":"default"})";
    return url + "?dev=soui&theme=default&sign=" + UpperMd5(query + keys["sign_key"].get<std::string>());
  }
  const std::string key = keys[page.sign == Signed::Feedback ? "sign_key" : "app_key"];
  const std::string uid = page.sign == Signed::Visitor ? kVisitorId : "";
  const std::string data = R"({"u_id":")" + uid + R"(","theme":"default","dev":"soui"})";
  const std::string sign = UpperMd5("data=" + data + "&nonce_str=N1&key=" + key);
  return url + "?data=" + Percent(data) + "&nonce_str=N1&sign=" + sign;
}

struct Measured {
  std::string chromium, engine;                // the probe's JSON
  std::string chromiumFailure, engineFailure;  // why there is none
};

// The measures of one element that differ beyond the tolerance, joined by commas.
std::string Differing(const json& theirs, const json& ours) {
  std::string out;
  auto add = [&](const char* what) { out += (out.empty() ? "" : ",") + std::string(what); };
  for (const char* k : {"x", "y", "w", "h"}) {
    const double want = theirs[k], got = ours[k];
    if (std::fabs(want - got) > std::max(3.0, 0.03 * std::fabs(want))) add(k);
  }
  if (theirs["align"] != ours["align"]) add("align");
  return out;
}

// The first element of that name, or null.
const json* Find(const json& elements, const std::string& name) {
  for (const json& e : elements)
    if (e["name"] == name) return &e;
  return nullptr;
}

// Why the two elements break the alignment, or "" when they keep it (within half a pixel).
std::string Broken(const json& a, const json& b, Line line) {
  const double ay = a["y"], ah = a["h"], by = b["y"], bh = b["h"];
  const double ar = a["x"].get<double>() + a["w"].get<double>(), br = b["x"].get<double>() + b["w"].get<double>();
  switch (line) {
    case Line::Middle:
      return std::fabs((ay + ah / 2) - (by + bh / 2)) <= 0.5 ? "" : "their middles differ";
    case Line::Right:
      return std::fabs(ar - br) <= 0.5 ? "" : "their right edges differ";
    case Line::Apart:
      return ay + ah + 4 <= by ? "" : "the first ends less than 4 px above the second";
  }
  return "";
}

std::string Shown(const json& element) {
  char text[128];
  std::snprintf(text, sizeof text, "%g,%g %gx%g %s", element["x"].get<double>(), element["y"].get<double>(),
                element["w"].get<double>(), element["h"].get<double>(), element["align"].get<std::string>().c_str());
  return text;
}

class ChromiumPages : public testing::TestWithParam<Page> {
 protected:
  // Chromium probes the pages one after another while qxdev runs them, a few at a time.
  static void SetUpTestSuite() {
    installed_ = std::filesystem::exists(HeadlessChromium::kProgram);
    if (!installed_) return;
    server_ = new MakerServer();
    std::ofstream(server_->data_dir() + "/visitors.json") << R"({"m-chromium":")" << kVisitorId << R"("})";
    machine_ = new qx::test::TempMachine();
    qx::test::InstallProduct(machine_->Root(), server_);
    const std::string probe = Slurp(qx::test::SourceDir() + "/tests/wke/layout_probe.js");
    auto script = [&probe](const Page& page) { return page.before ? std::string(page.before) + ",\n" + probe : probe; };
    const char* shots = std::getenv("QX_CHROMIUM_SHOTS");
    auto shot = [&](const Page& page, const char* who) {
      return shots ? std::string(shots) + "/" + page.name + "." + who + ".png" : std::string();
    };
    std::atomic<size_t> next{0};
    auto engine = [&] {
      for (size_t i; (i = next++) < std::size(kPages);) {
        const Page& page = kPages[i];
        std::vector<std::string> args = {"wke",
                                         "load",
                                         Address(*server_, page),
                                         "--size",
                                         std::to_string(page.width) + "x" + std::to_string(page.height),
                                         "--run",
                                         script(page)};
        if (shots) args.insert(args.end(), {"--shot", shot(page, "engine")});
        // Checking each run for leaks would take most of the suite's time; the engine's own tests
        // check it for leaks.
        qx::test::ToolResult r = qx::test::RunTool("qxdev", args, {"ASAN_OPTIONS=detect_leaks=0"});
        std::string js;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
          if (line.rfind("js ", 0) == 0) js = line.substr(3);
        if (r.exitCode != 0 || js.empty())
          measured_[page.name].engineFailure = "qxdev: exit " + std::to_string(r.exitCode) + "\n" + r.out + r.err;
        measured_[page.name].engine = js;
      }
    };
    for (const Page& page : kPages) measured_[page.name];  // the map does not change shape below
    std::vector<std::thread> workers;
    for (int k = 0; k < 3; ++k) workers.emplace_back(engine);
    try {
      HeadlessChromium chromium(HeadlessChromium::KeyHash(Slurp(server_->tls_dir() + "/server.pem")));
      for (const Page& page : kPages)
        measured_[page.name].chromium = chromium.Probe(Address(*server_, page, true), page.width, page.height,
                                                       script(page), shot(page, "chromium"));
    } catch (const std::exception& e) {
      for (auto& [name, m] : measured_) m.chromiumFailure = e.what();
    }
    for (auto& w : workers) w.join();
  }
  static void TearDownTestSuite() {
    delete machine_;
    delete server_;
    machine_ = nullptr;
    server_ = nullptr;
    measured_.clear();
  }

  // Both sides' probes of the page, parsed; a fatal failure when either has none.
  static void Measures(const Page& page, json* theirs, json* ours) {
    const Measured& m = measured_[page.name];
    ASSERT_TRUE(m.chromiumFailure.empty()) << m.chromiumFailure;
    ASSERT_TRUE(m.engineFailure.empty()) << m.engineFailure;
    *theirs = json::parse(m.chromium, nullptr, false);
    *ours = json::parse(m.engine, nullptr, false);
    ASSERT_TRUE(theirs->is_array()) << m.chromium;
    ASSERT_TRUE(ours->is_array()) << m.engine;
  }

  static std::string Absent() {
    return std::string("no ") + HeadlessChromium::kProgram + ": scripts/setup installs Debian's chromium";
  }
  static inline bool installed_ = false;
  static inline MakerServer* server_ = nullptr;
  static inline qx::test::TempMachine* machine_ = nullptr;
  static inline std::map<std::string, Measured> measured_;
};

// Both checks of a page in one case: every case makes a machine of its own.
TEST_P(ChromiumPages, EveryElementLiesWhereChromiumPutsItAndLinesUpAsDesigned) {
  if (!installed_) GTEST_SKIP() << Absent();
  const Page& page = GetParam();
  json theirs, ours;
  ASSERT_NO_FATAL_FAILURE(Measures(page, &theirs, &ours));
  ASSERT_EQ(ours.size(), theirs.size()) << "the element lists differ:\nchromium " << theirs.dump() << "\nengine   "
                                        << ours.dump();
  double worst = 0;
  std::string where = "nowhere";
  for (size_t i = 0; i < theirs.size(); ++i) {
    const std::string name = theirs[i]["name"];
    ASSERT_EQ(ours[i]["name"], name) << "element " << i;
    SCOPED_TRACE(name + ": chromium " + Shown(theirs[i]) + ", engine " + Shown(ours[i]));
    EXPECT_EQ(Differing(theirs[i], ours[i]), "") << "the measures above differ from Chromium's";
    for (const char* k : {"x", "y", "w", "h"}) {
      const double d = std::fabs(theirs[i][k].get<double>() - ours[i][k].get<double>());
      if (d > worst) worst = d, where = name + " " + k;
    }
  }
  std::printf("%s: %zu elements, the largest difference %.2f px (%s)\n", page.name, theirs.size(), worst,
              where.c_str());
  for (const Alignment& rule : kAlignments) {
    if (page.name != std::string(rule.page)) continue;
    SCOPED_TRACE(std::string(rule.a) + " and " + rule.b);
    for (const json* side : {&theirs, &ours}) {
      const json *a = Find(*side, rule.a), *b = Find(*side, rule.b);
      ASSERT_TRUE(a && b) << "not on the page";
      EXPECT_EQ(Broken(*a, *b, rule.line), "")
          << (side == &theirs ? "chromium " : "engine ") << Shown(*a) << " and " << Shown(*b);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Maker, ChromiumPages, testing::ValuesIn(kPages), [](const testing::TestParamInfo<Page>& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

// Deeply nested pages, past the depth at which the engine parses in pieces and past the depth at
// which a parser attaches further elements at the limit, with text at many levels, markup that
// closes back up, paragraphs and list items closed by others, misnested formatting, and markup
// inside comments, scripts and attributes.
std::vector<std::pair<std::string, std::string>> DeepPages() {
  auto repeat = [](const std::string& part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += part;
    return out;
  };
  std::string words, mixed, paragraphs, markup;
  for (int i = 0; i < 700; ++i) words += "<span>a" + std::to_string(i);
  for (int i = 0; i < 700; ++i) words += "</span>z" + std::to_string(i % 10);
  const char* const kMixed[] = {"<div>", "<span>", "<b>", "<ul><li>", "<section>", "<em>", "<p>", "<table><tr><td>"};
  for (int i = 0; i < 3000; ++i) mixed += kMixed[i % 8] + (i % 7 ? std::string() : "t" + std::to_string(i));
  for (int i = 0; i < 1200; ++i) paragraphs += "<p>p" + std::to_string(i) + "<span>";
  for (int i = 0; i < 900; ++i)
    markup += "<div class='c" + std::to_string(i) + "' title='t>\"'><!-- <div> --><script>if (a<b) x = \"</div>\"" +
              "</script>d" + std::to_string(i);
  return {
      {"blocks", repeat("<div>", 1000) + "deep" + repeat("</div>", 1000)},
      {"words", words},
      {"mixed", mixed + "deep"},
      {"closed-back", repeat("<div>", 600) + "x" + repeat("</div>", 200) + repeat("<div>b", 50) + "deep" +
                          repeat("</div>", 450) + "after"},
      {"paragraphs", paragraphs + "end"},
      {"formatting",
       repeat("<b>", 700) + "x" + repeat("<i>", 700) + "y" + repeat("</b>", 3) + "z" + repeat("<div>", 300) + "w"},
      {"markup-in-text", markup + "end"},
  };
}

// Every element's tag and depth (html is 1) in document order, their number and the body's text.
const char kDeepProbe[] = R"JS((function () {
  var all = document.querySelectorAll('*'), shape = [];
  for (var i = 0; i < all.length; ++i) {
    var parent = all[i].parentNode;  // before the element in document order
    all[i].qxDepth = (parent && parent.qxDepth ? parent.qxDepth : 0) + 1;
    shape.push(all[i].tagName.toLowerCase() + all[i].qxDepth);
  }
  return JSON.stringify({ elements: all.length, text: document.body.textContent, shape: shape.join(' ') });
})())JS";

TEST(ChromiumDeepPages, KeepTheElementsDepthsAndTextChromiumKeeps) {
  if (!std::filesystem::exists(HeadlessChromium::kProgram))
    GTEST_SKIP() << "no " << HeadlessChromium::kProgram << ": scripts/setup installs Debian's chromium";
  // The probe reads thousands of elements: more than the page scripts' run budget allows under the
  // sanitizers.
  qx::test::TempMachine machine(json{{"web", {{"script_budget_ms", 600000}}}});
  const auto pages = DeepPages();
  std::filesystem::create_directories(machine.Path("drives/C/pages"));
  for (const auto& [name, body] : pages)
    std::ofstream(machine.Path("drives/C/pages/" + name + ".html"))
        << "<!DOCTYPE html><html><head></head><body>" << body << "</body></html>";
  std::vector<std::string> engine(pages.size());
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i; (i = next++) < pages.size();) {
      qx::test::ToolResult r =
          qx::test::RunTool("qxdev", {"wke", "load", "C:\\pages\\" + pages[i].first + ".html", "--run", kDeepProbe},
                            {"ASAN_OPTIONS=detect_leaks=0"});
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("js ", 0) == 0) engine[i] = line.substr(3);
    }
  };
  std::vector<std::thread> workers;
  for (int k = 0; k < 3; ++k) workers.emplace_back(run);
  std::vector<std::string> chromium(pages.size());
  std::string failure;
  try {
    HeadlessChromium browser("");  // files only: no server key to trust
    for (size_t i = 0; i < pages.size(); ++i)
      chromium[i] =
          browser.Probe("file://" + machine.Path("drives/C/pages/" + pages[i].first + ".html"), 800, 600, kDeepProbe);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  for (auto& w : workers) w.join();
  ASSERT_EQ(failure, "");
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].first);
    const json theirs = json::parse(chromium[i], nullptr, false), ours = json::parse(engine[i], nullptr, false);
    ASSERT_TRUE(theirs.is_object()) << chromium[i];
    ASSERT_TRUE(ours.is_object()) << engine[i];
    EXPECT_EQ(ours["elements"], theirs["elements"]);
    EXPECT_EQ(ours["text"], theirs["text"]);
    EXPECT_EQ(ours["shape"], theirs["shape"]);
    std::printf("%s: %d elements, %zu characters of text\n", pages[i].first.c_str(), theirs["elements"].get<int>(),
                theirs["text"].get<std::string>().size());
  }
}

TEST(ChromiumPageList, EveryPageOfTheMakerAndOfTheProgramIsCompared) {
  std::vector<std::string> files;
  for (const char* folder : {"maker-server/pages", "resources"}) {
    const std::filesystem::path root = qx::test::SourceDir() + "/" + folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.path().extension() == ".html") files.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> compared;
  for (const Page& page : kPages) compared.push_back(page.file);
  std::sort(compared.begin(), compared.end());
  EXPECT_EQ(files, compared);
}

}  // namespace
