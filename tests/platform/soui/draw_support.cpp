#include "draw_support.h"

#include <gdiplus.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace drawtest {

Factory::Factory(LPCWSTR decoder) {
  SComMgr mgr(decoder);
  mgr.CreateRender_Skia(reinterpret_cast<IObjRef**>(&render));
  mgr.CreateImgDecoder(reinterpret_cast<IObjRef**>(&decoders));
  render->SetImgDecoderFactory(decoders);
}

CAutoRefPtr<IRenderTarget> Factory::Target(int w, int h, COLORREF fill) {
  CAutoRefPtr<IRenderTarget> rt;
  render->CreateRenderTarget(&rt, w, h);
  RECT all{0, 0, w, h};
  rt->FillSolidRect(&all, fill);
  return rt;
}

CAutoRefPtr<IBitmap> Factory::Bitmap(int w, int h, const std::vector<uint32_t>& px) {
  CAutoRefPtr<IBitmap> b;
  render->CreateBitmap(&b);
  b->Init(w, h, const_cast<uint32_t*>(px.data()));
  return b;
}

CAutoRefPtr<IFont> Factory::Font(int px, bool bold, const wchar_t* face) {
  LOGFONTW lf{};
  lf.lfHeight = -px;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  wcscpy(lf.lfFaceName, face);
  CAutoRefPtr<IFont> f;
  render->CreateFont(&f, &lf);
  return f;
}

void WithGdiplus::SetUp() {
  Gdiplus::GdiplusStartupInput input;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
}
void WithGdiplus::TearDown() { Gdiplus::GdiplusShutdown(token_); }

uint32_t Px(IRenderTarget* rt, int x, int y) { return qx::draw::PixelAt(qx::draw::TargetCanvas(rt)->surface(), x, y); }

::testing::AssertionResult Near(uint32_t got, uint32_t want, int tol) {
  for (int s = 0; s < 32; s += 8) {
    int g = int((got >> s) & 0xFF), w = int((want >> s) & 0xFF);
    if (std::abs(g - w) > tol) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "got %08X, want %08X (±%d)", got, want, tol);
      return ::testing::AssertionFailure() << buf;
    }
  }
  return ::testing::AssertionSuccess();
}

RECT Ink(IRenderTarget* rt, uint32_t background) {
  SIZE sz = rt->GetSize();
  RECT r{sz.cx, sz.cy, -1, -1};
  for (int y = 0; y < sz.cy; ++y)
    for (int x = 0; x < sz.cx; ++x)
      if (Px(rt, x, y) != background) {
        r.left = std::min<LONG>(r.left, x);
        r.top = std::min<LONG>(r.top, y);
        r.right = std::max<LONG>(r.right, x + 1);
        r.bottom = std::max<LONG>(r.bottom, y + 1);
      }
  if (r.right < 0) return RECT{0, 0, 0, 0};
  return r;
}

ExecResult Exec(const std::vector<std::string>& argv) {
  ExecResult r;
  int pipefd[2];
  if (pipe(pipefd) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return r;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string TempDir() {
  struct Dirs {
    std::vector<std::string> list;
    ~Dirs() {
      std::error_code ec;
      for (const auto& d : list) std::filesystem::remove_all(d, ec);
    }
  };
  static Dirs dirs;
  char tmpl[] = "/tmp/qxdraw.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  dirs.list.push_back(dir);
  return dir;
}

std::vector<uint8_t> ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteHost(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

}  // namespace drawtest
