// Icons from .ico data made by icotool: size choice, DIB masks, icon info, copies, destruction.
#include <cstring>

#include "draw_support.h"

namespace {

using namespace drawtest;

// Each entry's colour says its size.
std::string ColourOf(int size, bool alt = false) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", size & 0xFF, (size >> 8) * 64 + (alt ? 160 : 32), 0x99);
  return buf;
}
uint32_t WordOf(int size) {
  return 0xFF000099u | (uint32_t(size & 0xFF) << 16) | (uint32_t((size >> 8) * 64 + 32) << 8);
}

std::string Png(const std::string& dir, int size, bool alt = false) {
  std::string path = dir + "/p" + std::to_string(size) + (alt ? "alt" : "") + ".png";
  // One half-transparent corner pixel keeps icotool at 32 bits for the main entries.
  std::vector<std::string> args = {"convert", "-size", std::to_string(size) + "x" + std::to_string(size),
                                   "xc:" + ColourOf(size, alt)};
  if (!alt) args.insert(args.end(), {"-fill", "#00000080", "-draw", "color 0,0 point"});
  args.push_back("PNG32:" + path);
  EXPECT_EQ(Exec(args).code, 0);
  return path;
}

// Joins the directories and images of .ico files into one.
std::vector<uint8_t> MergeIco(const std::vector<std::vector<uint8_t>>& icos) {
  std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> entries;  // record, image
  for (const auto& ico : icos) {
    size_t n = ico[4] | (ico[5] << 8);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* e = &ico[6 + i * 16];
      uint32_t size, off;
      std::memcpy(&size, e + 8, 4);
      std::memcpy(&off, e + 12, 4);
      entries.push_back({std::vector<uint8_t>(e, e + 16), std::vector<uint8_t>(&ico[off], &ico[off] + size)});
    }
  }
  std::vector<uint8_t> out = {0, 0, 1, 0, uint8_t(entries.size()), 0};
  uint32_t off = uint32_t(6 + 16 * entries.size());
  for (auto& [rec, img] : entries) {
    std::memcpy(&rec[12], &off, 4);
    out.insert(out.end(), rec.begin(), rec.end());
    off += uint32_t(img.size());
  }
  for (auto& [rec, img] : entries) out.insert(out.end(), img.begin(), img.end());
  return out;
}

const std::vector<uint8_t>& Fixture() {
  static const std::vector<uint8_t> ico = [] {
    std::string d = TempDir();
    EXPECT_EQ(Exec({"icotool", "-c", "-b", "8", "-o", d + "/low.ico", Png(d, 24, true)}).code, 0);
    EXPECT_EQ(Exec({"icotool", "-c", "-o", d + "/main.ico", Png(d, 16), Png(d, 24), Png(d, 32), "-r", Png(d, 48), "-r",
                    Png(d, 256)})
                  .code,
              0);
    return MergeIco({ReadHost(d + "/low.ico"), ReadHost(d + "/main.ico")});
  }();
  return ico;
}

SIZE IconSize(HICON icon, POINT* hot = nullptr) {
  ICONINFO ii{};
  if (!GetIconInfo(icon, &ii)) return SIZE{0, 0};
  BITMAP bm{}, mask{};
  GetObjectW(ii.hbmColor, sizeof bm, &bm);
  GetObjectW(ii.hbmMask, sizeof mask, &mask);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(mask.bmBitsPixel, 1);
  EXPECT_EQ(mask.bmWidth, bm.bmWidth);
  if (hot) *hot = POINT{LONG(ii.xHotspot), LONG(ii.yHotspot)};
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  return SIZE{bm.bmWidth, bm.bmHeight};
}

TEST(Icons, SizeChoiceFollowsTheRule) {
  Factory f;
  const auto& ico = Fixture();
  struct Case {
    int request, size, from;
  } cases[] = {{16, 16, 16}, {24, 24, 24}, {32, 32, 32},    {48, 48, 48},
               {20, 20, 24}, {0, 32, 32},  {256, 256, 256}, {300, 300, 256}};
  for (const Case& c : cases) {
    HICON icon = qx::draw::IconFromIco(ico.data(), ico.size(), c.request, c.request);
    ASSERT_TRUE(icon) << c.request;
    POINT hot{};
    SIZE sz = IconSize(icon, &hot);
    EXPECT_EQ(sz.cx, c.size) << c.request;
    EXPECT_EQ(sz.cy, c.size) << c.request;
    EXPECT_EQ(hot.x, c.size / 2);
    EXPECT_EQ(hot.y, c.size / 2);
    auto rt = f.Target(300, 300, RGBA(0, 0, 0, 0));
    rt->DrawIconEx(0, 0, icon, 0, 0, DI_NORMAL);
    EXPECT_EQ(Px(rt, c.size / 2, c.size / 2), WordOf(c.from)) << c.request;
    EXPECT_EQ(Px(rt, c.size, c.size), 0u) << c.request;
    DestroyIcon(icon);
  }
  EXPECT_FALSE(qx::draw::IconFromIco(ico.data(), 20, 16, 16));  // cut directory
  const char html[] = "<html></html>";
  EXPECT_FALSE(qx::draw::IconFromIco(reinterpret_cast<const uint8_t*>(html), sizeof html, 16, 16));
}

TEST(Icons, AndMaskGivesTransparency) {
  Factory f;
  std::string d = TempDir();
  // Left half transparent: a 24-bit DIB entry carries it in its AND mask.
  ASSERT_EQ(Exec({"convert", "-size", "16x16", "xc:none", "-fill", "#336699", "-draw", "rectangle 8,0 15,15",
                  "PNG32:" + d + "/half.png"})
                .code,
            0);
  ASSERT_EQ(Exec({"icotool", "-c", "-b", "24", "-o", d + "/half.ico", d + "/half.png"}).code, 0);
  auto ico = ReadHost(d + "/half.ico");
  HICON icon = qx::draw::IconFromIco(ico.data(), ico.size(), 16, 16);
  ASSERT_TRUE(icon);
  auto rt = f.Target(16, 16, RGBA(0, 0, 0, 0));
  rt->DrawIconEx(0, 0, icon, 16, 16, DI_NORMAL);
  EXPECT_EQ(Px(rt, 2, 8), 0u);
  EXPECT_EQ(Px(rt, 12, 8), 0xFF336699u);
  // Round trip through GetIconInfo and CreateIconIndirect keeps the transparency.
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(icon, &ii));
  HICON again = CreateIconIndirect(&ii);
  ASSERT_TRUE(again);
  auto rt2 = f.Target(16, 16, RGBA(0, 0, 0, 0));
  rt2->DrawIconEx(0, 0, again, 0, 0, DI_NORMAL);
  EXPECT_EQ(Px(rt2, 2, 8), 0u);
  EXPECT_EQ(Px(rt2, 12, 8), 0xFF336699u);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  DestroyIcon(again);
  DestroyIcon(icon);
}

TEST(Icons, CopyOutlivesTheOriginalAndDestroyedHandlesFail) {
  Factory f;
  const auto& ico = Fixture();
  HICON icon = qx::draw::IconFromIco(ico.data(), ico.size(), 32, 32);
  HICON copy = CopyIcon(icon);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, icon);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  ICONINFO ii{};
  EXPECT_FALSE(GetIconInfo(icon, &ii));
  HDC mem = CreateCompatibleDC(nullptr);
  EXPECT_FALSE(DrawIconEx(mem, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  auto rt = f.Target(32, 32, RGBA(0, 0, 0, 0));
  HDC hdc = rt->GetDC(0);
  EXPECT_TRUE(DrawIconEx(hdc, 0, 0, copy, 0, 0, 0, nullptr, DI_NORMAL));
  rt->ReleaseDC(hdc);
  EXPECT_EQ(Px(rt, 16, 16), WordOf(32));
  EXPECT_EQ(IconSize(copy).cx, 32);
  DestroyIcon(copy);
  DeleteDC(mem);
}

}  // namespace
