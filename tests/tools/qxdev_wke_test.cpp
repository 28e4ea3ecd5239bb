// qxdev wke against the maker's server on a machine with the product installed: a help page's
// lines and picture, the about dialog closed by its page's own button, a page the server fails
// (reported to it), and a machine that does not trust the server.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "maker_server.h"
#include "qx/draw.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

using qx::test::MakerServer;
using qx::test::RunTool;
using qx::test::TempMachine;
using Lines = std::vector<std::string>;

// A PNG file on the host; not ok() when it is none.
qx::draw::Decoded Picture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return qx::draw::DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string SizeOf(const qx::draw::Decoded& picture) {
  return picture.ok() ? std::to_string(picture.width) + "x" + std::to_string(picture.height) : "";
}

// 0xAARRGGBB.
uint32_t At(const qx::draw::Decoded& picture, int x, int y) {
  return picture.frames[0].pixels[static_cast<size_t>(y) * picture.width + x];
}

bool Bluish(uint32_t argb) { return (argb & 0xFF) > ((argb >> 16) & 0xFF) + 60; }

class QxdevWke : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new MakerServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void TearDown() override { server_->put_data("faults.json", "[]"); }

  // The product installed against the server (its CA in the machine's trust/).
  void Install() { qx::test::InstallProduct(machine_.Root(), server_); }
  static std::string U(const std::string& path) { return server_->url() + path; }
  std::string Png(const std::string& name) const { return machine_.Path(name); }

  static inline MakerServer* server_ = nullptr;
  TempMachine machine_;
};

TEST_F(QxdevWke, LoadPrintsThePageThenItsStyleSheetThenTheSizesAndTheShot) {
  Install();
  const std::string page = U("/support/7395.html"), css = U("/static/site.css"), png = Png("art.png");
  auto r = RunTool("qxdev", {"wke", "load", page, "--size", "800x600", "--shot", png, "--run",
                             "document.querySelector('h1').textContent"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  Lines lines = r.OutLines();
  ASSERT_EQ(lines.size(), 9u) << r.out;
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 6), (Lines{"begin " + page, "url-changed " + page, "end " + page,
                                                            "begin " + css, "end " + css, "finished ok"}));
  EXPECT_TRUE(std::regex_match(lines[6], std::regex("content 800x[1-9][0-9]*"))) << lines[6];
  EXPECT_EQ(lines[7], "js 重装激活说明");
  EXPECT_EQ(lines[8], "shot " + png + " 800x600");
  EXPECT_EQ(SizeOf(Picture(png)), "800x600");
}

TEST_F(QxdevWke, AMachineFileLoadsWithItsConsoleLinesAndItsExtentPastTheView) {
  std::ofstream(machine_.Path("drives/C/p.html"))
      << "<body style='margin:0'><div style='width:300px;height:120px'></div>"
         "<script>console.log('sum ' + (1 + 1))</script></body>";
  auto r = RunTool("qxdev", {"wke", "load", "C:\\p.html", "--size", "200x100", "--run", "1 + 2"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string page = "file:///C:/p.html";
  EXPECT_EQ(r.OutLines(), (Lines{"begin " + page, "url-changed " + page, "end " + page, "console sum 2", "finished ok",
                                 "content 300x120", "js 3"}));
  r = RunTool("qxdev", {"wke", "load", "C:\\missing.html"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.OutLines().back(), "failed file:///C:/missing.html");
}

TEST_F(QxdevWke, TheAboutDialogFitsItsPageAndItsCloseButtonEndsItWithEight) {
  Install();
  const std::string png = Png("about.png");
  auto r = RunTool("qxdev", {"wke", "dialog", "--kind", "5", "--shot", png, "--page-click", "about_close"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  Lines lines = r.OutLines();
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0].rfind("url " + U("/Index/UserLogin/About?data="), 0), 0u) << lines[0];
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()),
            (Lines{"load 0", "host 764x484", "shot " + png + " 764x484", "page-command -1", "end 8"}));
  // The page's own blue title bar starts right under the frame's 7 pixels: nothing hidden above it.
  qx::draw::Decoded picture = Picture(png);
  ASSERT_EQ(SizeOf(picture), "764x484");
  EXPECT_TRUE(Bluish(At(picture, 200, 8)));
  EXPECT_FALSE(Bluish(At(picture, 200, 6)));
}

// The dialog takes its monitor's scale: the about page's 750 x 470 and the 7-pixel frame at 150 %
// and 200 %. At 200 % the feedback page (568 x 622) would pass the 1,040 pixels of the work area:
// the dialog stays inside it.
TEST_F(QxdevWke, TheDialogTakesItsMonitorsScaleAndStaysInsideTheWorkArea) {
  Install();
  const std::string png = Png("scaled.png");
  struct Case {
    int dpi;
    const char* kind;
    const char* size;
  } const cases[] = {{96, "5", "764x484"}, {144, "5", "1147x727"}, {192, "5", "1528x968"}, {192, "10", "1164x1040"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi, kind " + c.kind);
    machine_.Set("monitors", qx::machine::Json::array({{{"width", 1920}, {"height", 1080}, {"dpi", c.dpi}}}));
    auto r = RunTool("qxdev", {"wke", "dialog", "--kind", c.kind, "--shot", png});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    Lines lines = r.OutLines();
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(Lines(lines.begin() + 1, lines.begin() + 4),
              (Lines{"load 0", std::string("host ") + c.size, "shot " + png + " " + c.size}));
    EXPECT_EQ(SizeOf(Picture(png)), c.size);
  }
}

TEST_F(QxdevWke, APageTheServerFailsShowsTheErrorViewAndExitsOne) {
  Install();
  server_->put_data("config.json",
                    R"({"code":200,"data":{"LatestVersion":"351","ReportSwitch":"1","PageFailReport":"1"}})");
  server_->put_data("faults.json", R"([{"path": "/Index/UserLogin/About", "status": 500}])");
  const std::string png = Png("error.png");
  auto r = RunTool("qxdev", {"wke", "dialog", "--kind", "5", "--shot", png});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  Lines lines = r.OutLines();
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()),
            (Lines{"load -9999", "host 160x160", "shot " + png + " 160x160", "end 2"}));
  // The error view's links lie inside the host.
  qx::draw::Decoded picture = Picture(png);
  ASSERT_TRUE(picture.ok());
  int blue = 0;
  for (int y = 7; y < 153; ++y)
    for (int x = 7; x < 153; ++x) blue += Bluish(At(picture, x, y));
  EXPECT_GT(blue, 0);
  // The failure reaches the server before the program ends.
  EXPECT_FALSE(server_->await_log_target("/stat/report").is_null());
  std::ifstream stats(server_->data_dir() + "/stats.jsonl");
  std::string reported((std::istreambuf_iterator<char>(stats)), {});
  EXPECT_NE(reported.find("load_web_page_fail"), std::string::npos);
}

TEST_F(QxdevWke, AMachineWithoutTheServersCaFailsTheLoad) {
  const std::string page = U("/support/7395.html");
  auto r = RunTool("qxdev", {"wke", "load", page});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  Lines lines = r.OutLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "begin " + page);
  EXPECT_EQ(lines.back(), "failed " + page);
  for (const std::string& line : lines) EXPECT_NE(line, "finished ok");
}

TEST_F(QxdevWke, RefusesBadArguments) {
  for (const Lines& args : {Lines{"wke", "load"}, Lines{"wke", "load", "x", "--size", "9x"}, Lines{"wke", "dialog"},
                            Lines{"wke", "dialog", "--kind", "5", "--page-click", "a');x('"}}) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(RunTool("qxdev", args).exitCode, 2);
  }
}

}  // namespace
