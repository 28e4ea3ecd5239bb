// Helpers of the drawing tests: a render factory, pixel probes and shell-free tool runs.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SComMgr.h"
#include "SRender-i.h"
#include "qx/draw.h"

namespace drawtest {

using namespace SOUI;

struct Factory {
  CAutoRefPtr<IRenderFactory> render;
  CAutoRefPtr<IImgDecoderFactory> decoders;
  explicit Factory(LPCWSTR decoder = nullptr);
  CAutoRefPtr<IRenderTarget> Target(int w, int h, COLORREF fill = RGBA(255, 255, 255, 255));
  CAutoRefPtr<IBitmap> Bitmap(int w, int h, const std::vector<uint32_t>& premultiplied);
  CAutoRefPtr<IFont> Font(int px, bool bold = false, const wchar_t* face = L"微软雅黑");
};

// GDI+ started for the test's duration.
class WithGdiplus : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  ULONG_PTR token_ = 0;
};

// An opaque white pixel: what a target is filled with unless asked otherwise.
inline constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Premultiplied 0xAARRGGBB word of a target pixel.
uint32_t Px(IRenderTarget* rt, int x, int y);
inline int A(uint32_t p) { return int(p >> 24); }
inline int R(uint32_t p) { return int((p >> 16) & 0xFF); }
inline int G(uint32_t p) { return int((p >> 8) & 0xFF); }
inline int B(uint32_t p) { return int(p & 0xFF); }
// True when every channel is within tol of the expected word.
::testing::AssertionResult Near(uint32_t got, uint32_t want, int tol = 1);
// The box of pixels that differ from the background colour (empty when none).
RECT Ink(IRenderTarget* rt, uint32_t background);

// Runs a program found on the host PATH with arguments (no shell); stdout, exit code.
struct ExecResult {
  int code = -1;
  std::string out;
};
ExecResult Exec(const std::vector<std::string>& argv);
std::string TempDir();  // a fresh folder, removed at exit
std::vector<uint8_t> ReadHost(const std::string& path);
void WriteHost(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace drawtest
