// The demonstration: qxdev draw testcard, probed region by region.
#include <sys/stat.h>

#include "draw_support.h"
#include "run_tool.h"

namespace {

using namespace drawtest;

TEST(TestCard, WritesThePictureAndSaysSo) {
  std::string out = TempDir() + "/card.png";
  auto r = qx::test::RunTool("qxdev", {"draw", "testcard", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(r.out, "wrote " + out + " (800x600, " + std::to_string(st.st_size) + " bytes)\n");
  auto bytes = ReadHost(out);
  auto png = qx::draw::DecodePng(bytes.data(), bytes.size());
  ASSERT_TRUE(png.ok());
  ASSERT_EQ(png.width, 800);
  ASSERT_EQ(png.height, 600);
  auto at = [&](int x, int y) { return png.frames[0].pixels[size_t(y) * 800 + size_t(x)]; };
  auto dark = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (at(x, y) & 0xFF) < 100;
    return n;
  };
  // Three text lines, larger each time, and white between them.
  int small = dark(20, 20, 400, 40), medium = dark(20, 50, 400, 72), large = dark(20, 80, 500, 110);
  EXPECT_GT(small, 50);
  EXPECT_GT(medium, small);
  EXPECT_GT(large, medium);
  EXPECT_EQ(dark(20, 120, 780, 138), 0);
  // Rounded rectangle: corner outside the curve, border, fill.
  EXPECT_EQ(at(20, 140), 0xFFFFFFFFu);
  EXPECT_EQ(at(120, 140), 0xFF333333u);
  EXPECT_EQ(at(120, 190), 0xFF2F97FFu);
  // Red square, half-transparent white over part of it.
  EXPECT_EQ(at(250, 150), 0xFFF4514Du);
  auto half = [](uint32_t c) { return uint32_t(128 + c * 127 / 255); };
  EXPECT_TRUE(Near(at(340, 200), 0xFF000000u | (half(0xF4) << 16) | (half(0x51) << 8) | half(0x4D), 2));
  // Nine-patches at three sizes.
  EXPECT_EQ(at(462, 142), 0xFFFF0000u);
  EXPECT_EQ(at(480, 142), 0xFF00FF00u);
  EXPECT_EQ(at(480, 160), 0xFF0000FFu);
  EXPECT_EQ(at(638, 198), 0xFFFF0000u);
  EXPECT_EQ(at(580, 170), 0xFF0000FFu);
  EXPECT_EQ(at(580, 345), 0xFF00FF00u);
  // Icons: the logo's blue at the left edge's middle of each.
  for (auto [x, s] : {std::pair{20, 16}, std::pair{50, 32}, std::pair{100, 48}})
    EXPECT_TRUE(Near(at(x + 1, 280 + s / 2), 0xFF2F97FFu, 8)) << s;
  // GIF frames 0 and 19, four times their size: the bright dot at each end.
  EXPECT_EQ(at(40, 424), 0xFF2F97FFu);
  EXPECT_EQ(at(420, 424), 0xFF2F97FFu);
  EXPECT_EQ(at(260, 424), 0xFFC8C8C8u);
  EXPECT_EQ(at(790, 590), 0xFFFFFFFFu);
}

}  // namespace
