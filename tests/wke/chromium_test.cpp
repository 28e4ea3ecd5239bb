// The maker's pages laid out by the engine against Chromium: each page loaded from the local
// server at the size its window gives it, in headless Chromium (one browser for all pages) and in
// `qxdev wke load --run`, with the same probe (layout_probe.js). Every element's border box must
// lie within 3 px or 3 % of Chromium's, with the same computed text-align; then the pages' own
// alignments hold in both. Without /usr/bin/chromium (scripts/setup installs it) they are skipped.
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
// advert (sign key over the query's JSON), or not at all.
enum class Signed { No, App, Visitor, Feedback, Advert };

// The visitor id the suite's server holds for its machine: the user centre it is shown.
constexpr char kVisitorId[] = "v0chromium";

struct Page {
  const char* name;
  const char* file;  // under maker-server/pages/
  const char* path;  // on the server
  Signed sign;
  int width, height;
};

// The web-page dialog's pages at the size of their kind in g_webDialogSizes (kind 8, the register
// page, has no entry: 400 x 400); the QQ login window's page in its view once the window has grown
// (460 x 560 less the frame and the caption); the adverts in the 790 x 180 advert area; the help
// articles in a browser window.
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
    {"help-3611", "support/3611.html", "/support/3611.html", Signed::No, 800, 600},
    {"help-4068", "support/4068.html", "/support/4068.html", Signed::No, 800, 600},
    {"help-5159", "support/5159.html", "/support/5159.html", Signed::No, 800, 600},
    {"help-7395", "support/7395.html", "/support/7395.html", Signed::No, 800, 600},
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

// The page's address as the program asks for it.
std::string Address(const MakerServer& server, const Page& page) {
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
                                         probe};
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
        measured_[page.name].chromium =
            chromium.Probe(Address(*server_, page), page.width, page.height, probe, shot(page, "chromium"));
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

TEST(ChromiumPageList, EveryPageOfTheMakerIsCompared) {
  std::vector<std::string> files;
  const std::filesystem::path root = qx::test::SourceDir() + "/maker-server/pages";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.path().extension() == ".html") files.push_back(entry.path().lexically_relative(root).string());
  std::sort(files.begin(), files.end());
  std::vector<std::string> compared;
  for (const Page& page : kPages) compared.push_back(page.file);
  std::sort(compared.begin(), compared.end());
  EXPECT_EQ(files, compared);
}

}  // namespace
