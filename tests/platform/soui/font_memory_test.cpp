// Fonts from memory in a process whose font configuration names no font folder.
#include <fstream>

#include "draw_support.h"

namespace {

using namespace drawtest;

LOGFONTW Face(const wchar_t* name) {
  LOGFONTW lf = qx::draw::DefaultFont();
  wcscpy(lf.lfFaceName, name);
  return lf;
}

TEST(FontMemory, AddedBytesResolveAndRemovalUndoesIt) {
  std::string dir = TempDir();
  std::ofstream(dir + "/empty.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n<cachedir>" << dir
                                     << "/cache</cachedir>\n</fontconfig>\n";
  qx::draw::UseFontConfig(dir + "/empty.conf");
  LOGFONTW dejavu = Face(L"DejaVu Sans");
  EXPECT_NE(qx::draw::ResolvedFamily(dejavu), "DejaVu Sans");

  auto bytes = ReadHost("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(bytes.empty());
  DWORD count = 0;
  HANDLE h = AddFontMemResourceEx(bytes.data(), DWORD(bytes.size()), nullptr, &count);
  ASSERT_TRUE(h);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(qx::draw::ResolvedFamily(dejavu), "DejaVu Sans");
  EXPECT_GT(qx::draw::MeasureLine(dejavu, L"DejaVu").cx, 0);

  EXPECT_TRUE(RemoveFontMemResourceEx(h));
  EXPECT_NE(qx::draw::ResolvedFamily(dejavu), "DejaVu Sans");
  EXPECT_FALSE(RemoveFontMemResourceEx(h));

  std::string garbage = "<html><body>not a font</body></html>";
  count = 7;
  EXPECT_EQ(AddFontMemResourceEx(garbage.data(), DWORD(garbage.size()), nullptr, &count), nullptr);
  EXPECT_EQ(count, 0u);
}

}  // namespace
