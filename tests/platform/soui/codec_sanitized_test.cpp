// The decoders on cut and damaged input, built with AddressSanitizer and UBSan: every byte a
// decoder reads stays inside what it was given, and the size limits hold.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "qx/draw.h"

extern char** environ;

namespace {

std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Spawn(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::vector<uint8_t>> Fixtures() {
  std::vector<uint32_t> px(37 * 23);
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0x80000000u | uint32_t(i * 2654435761u >> 8);
  std::vector<std::vector<uint8_t>> out(3);
  qx::draw::EncodePng(px.data(), 37, 23, &out[0]);
  qx::draw::EncodeJpeg(px.data(), 37, 23, 80, &out[1]);
  qx::draw::EncodeBmp(px.data(), 37, 23, &out[2]);
  out.push_back(Read(QX_SOURCE_DIR "/resources/images/loading_dotted_v3.gif"));
  char dir[] = "/tmp/qxcodec.XXXXXX";
  std::string d = mkdtemp(dir);
  std::ofstream(d + "/f1.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(out[0].data()), std::streamsize(out[0].size()));
  std::vector<uint32_t> other(px.rbegin(), px.rend());
  std::vector<uint8_t> second;
  qx::draw::EncodePng(other.data(), 37, 23, &second);
  std::ofstream(d + "/f2.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(second.data()), std::streamsize(second.size()));
  if (Spawn({"apngasm", d + "/anim.png", d + "/f1.png", d + "/f2.png", "1", "10"}))
    out.push_back(Read(d + "/anim.png"));
  Spawn({"rm", "-rf", d});
  return out;
}

void Check(const std::vector<uint8_t>& bytes) {
  for (auto decode : {qx::draw::DecodeApng, qx::draw::DecodeGdip, qx::draw::DecodeStb}) {
    qx::draw::Decoded d = decode(bytes.data(), bytes.size());
    if (!d.ok()) continue;
    ASSERT_TRUE(qx::draw::WithinLimits(uint64_t(d.width), uint64_t(d.height), d.frames.size()));
    for (const auto& f : d.frames) ASSERT_EQ(f.pixels.size(), size_t(f.width) * size_t(f.height));
  }
}

TEST(SanitizedDecoders, CutAndDamagedInput) {
  auto fixtures = Fixtures();
  ASSERT_EQ(fixtures.size(), 5u);
  uint32_t seed = 12345;
  for (const auto& f : fixtures) {
    Check(f);
    for (size_t n = 0; n < f.size(); n += (n < 200 ? 1 : 37)) {
      std::vector<uint8_t> cut(f.begin(), f.begin() + long(n));
      Check(cut);
    }
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> bad = f;
      seed = seed * 1664525u + 1013904223u;
      bad[seed % bad.size()] ^= uint8_t(1u << (seed >> 29));
      Check(bad);
    }
  }
}

}  // namespace
