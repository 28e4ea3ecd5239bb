// The named decoders on fixtures made at test time by independent encoders (ImageMagick,
// apngasm), checked against apngdis and identify; hostile input is refused.
#include <zlib.h>

#include <cstring>
#include <filesystem>

#include "draw_support.h"
#include "qx/machine.h"

namespace {

using namespace drawtest;

const std::string& Fixtures() {
  static const std::string dir = [] {
    std::string d = TempDir();
    auto convert = [&](std::vector<std::string> args) {
      args.insert(args.begin(), "convert");
      EXPECT_EQ(Exec(args).code, 0) << args[1];
    };
    convert({"-size", "4x3", "xc:#FF000080", "PNG32:" + d + "/rgba.png"});
    convert({"-size", "4x3", "xc:#00FF00", "PNG8:" + d + "/palette.png"});
    convert({"-size", "4x3", "xc:#80808080", "-define", "png:color-type=4", d + "/greyalpha.png"});
    convert({"-size", "4x3", "xc:#0000FF", "-depth", "16", "PNG48:" + d + "/deep.png"});
    convert({"-size", "8x8", "xc:#0000FF", "-quality", "95", d + "/blue.jpg"});
    convert({"-size", "4x3", "xc:#00FFFF", "BMP3:" + d + "/cyan.bmp"});
    convert({"-delay", "7", "-size", "4x3", "xc:red", "xc:lime", "xc:blue", "-loop", "0", d + "/three.gif"});
    convert({"-size", "4x3", "xc:#FF000080", "PNG32:" + d + "/f1.png"});
    convert({"-size", "4x3", "xc:#00FF0080", "PNG32:" + d + "/f2.png"});
    convert({"-size", "4x3", "xc:#0000FF", "PNG32:" + d + "/f3.png"});
    EXPECT_EQ(Exec({"apngasm", d + "/anim.png", d + "/f1.png", d + "/f2.png", d + "/f3.png", "1", "10"}).code, 0);
    WriteHost(d + "/page.html",
              std::vector<uint8_t>{'<', 'h', 't', 'm', 'l', '>', '4', '0', '4', '<', '/', 'h', 't', 'm', 'l', '>'});
    auto png = ReadHost(d + "/rgba.png");
    png.resize(png.size() / 2);
    WriteHost(d + "/truncated.png", png);
    return d;
  }();
  return dir;
}

struct Result {
  int frames = 0;
  UINT w = 0, h = 0;
  std::vector<int> delays;
  uint32_t pixel = 0;  // premultiplied, frame 0 at (1, 1); 0 when the frame has no such pixel
};

Result Decode(const wchar_t* decoder, const std::vector<uint8_t>& bytes) {
  Factory f(decoder);
  CAutoRefPtr<IImgX> img;
  f.decoders->CreateImgX(&img);
  Result r;
  r.frames = img->LoadFromMemory(const_cast<uint8_t*>(bytes.data()), bytes.size());
  if (r.frames == 0) return r;
  img->GetFrame(0)->GetSize(&r.w, &r.h);
  for (int i = 0; i < r.frames; ++i) r.delays.push_back(img->GetFrame(UINT(i))->GetDelay());
  if (r.w > 1 && r.h > 1) r.pixel = static_cast<const uint32_t*>(img->GetFrame(0)->GetPixels())[r.w + 1];
  return r;
}

TEST(Decoders, FixtureByDecoderTable) {
  struct Case {
    const char* file;
    const wchar_t* decoder;
    int frames;  // 0: refused
    UINT w, h;
    int delay;  // of every frame, ms
    uint32_t pixel;
    int tol;
  } cases[] = {
      {"rgba.png", L"imgdecoder-gdip", 1, 4, 3, 0, 0x80800000u, 1},
      {"rgba.png", L"imgdecoder-stb", 1, 4, 3, 0, 0x80800000u, 1},
      {"rgba.png", L"imgdecoder-png", 1, 4, 3, 0, 0x80800000u, 1},
      {"palette.png", L"imgdecoder-gdip", 1, 4, 3, 0, 0xFF00FF00u, 0},
      {"palette.png", L"imgdecoder-png", 1, 4, 3, 0, 0xFF00FF00u, 0},
      {"greyalpha.png", L"imgdecoder-png", 1, 4, 3, 0, 0x80404040u, 1},
      {"greyalpha.png", L"imgdecoder-stb", 1, 4, 3, 0, 0x80404040u, 1},
      {"deep.png", L"imgdecoder-png", 1, 4, 3, 0, 0xFF0000FFu, 0},
      {"deep.png", L"imgdecoder-wic", 1, 4, 3, 0, 0xFF0000FFu, 0},
      {"blue.jpg", L"imgdecoder-gdip", 1, 8, 8, 0, 0xFF0000FFu, 3},
      {"blue.jpg", L"imgdecoder-stb", 1, 8, 8, 0, 0xFF0000FFu, 3},
      {"blue.jpg", L"imgdecoder-png", 0, 0, 0, 0, 0, 0},
      {"cyan.bmp", L"imgdecoder-gdip", 1, 4, 3, 0, 0xFF00FFFFu, 0},
      {"cyan.bmp", L"imgdecoder-png", 0, 0, 0, 0, 0, 0},
      {"three.gif", L"imgdecoder-gdip", 3, 4, 3, 70, 0xFFFF0000u, 0},
      {"three.gif", L"imgdecoder-stb", 1, 4, 3, 0, 0xFFFF0000u, 0},
      {"three.gif", L"imgdecoder-png", 0, 0, 0, 0, 0, 0},
      {"anim.png", L"imgdecoder-png", 3, 4, 3, 100, 0x80800000u, 1},
      {"anim.png", L"imgdecoder-gdip", 1, 4, 3, 0, 0x80800000u, 1},
      {"page.html", L"imgdecoder-gdip", 0, 0, 0, 0, 0, 0},
      {"page.html", L"imgdecoder-stb", 0, 0, 0, 0, 0, 0},
      {"page.html", L"imgdecoder-png", 0, 0, 0, 0, 0, 0},
      {"truncated.png", L"imgdecoder-gdip", 0, 0, 0, 0, 0, 0},
      {"truncated.png", L"imgdecoder-png", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Result r = Decode(c.decoder, ReadHost(Fixtures() + "/" + c.file));
    ASSERT_EQ(r.frames, c.frames) << c.file << " " << (c.decoder[11] == 'g' ? "gdip" : "other");
    if (!c.frames) continue;
    EXPECT_EQ(r.w, c.w) << c.file;
    EXPECT_EQ(r.h, c.h) << c.file;
    for (int d : r.delays) EXPECT_EQ(d, c.delay) << c.file;
    EXPECT_TRUE(Near(r.pixel, c.pixel, c.tol)) << c.file;
  }
  SOUI::SComMgr unknown(L"imgdecoder-foo");
  CAutoRefPtr<IImgDecoderFactory> none;
  EXPECT_FALSE(unknown.CreateImgDecoder(reinterpret_cast<IObjRef**>(&none)));
}

TEST(Decoders, GifDelaysMatchIdentify) {
  ExecResult r = Exec({"identify", "-format", "%T ", Fixtures() + "/three.gif"});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "7 7 7 ");
  Result d = Decode(L"imgdecoder-gdip", ReadHost(Fixtures() + "/three.gif"));
  ASSERT_EQ(d.delays.size(), 3u);
  for (int ms : d.delays) EXPECT_EQ(ms / 10, 7);
}

TEST(Decoders, ApngFramesMatchApngdis) {
  std::string dir = TempDir();
  Exec({"cp", Fixtures() + "/anim.png", dir + "/anim.png"});
  ASSERT_EQ(Exec({"apngdis", dir + "/anim.png"}).code, 0);
  Factory f(L"imgdecoder-png");
  CAutoRefPtr<IImgX> img;
  f.decoders->CreateImgX(&img);
  auto bytes = ReadHost(dir + "/anim.png");
  ASSERT_EQ(img->LoadFromMemory(bytes.data(), bytes.size()), 3);
  for (int i = 0; i < 3; ++i) {
    auto ref = qx::draw::DecodePng(ReadHost(dir + "/apngframe" + std::to_string(i + 1) + ".png").data(),
                                   ReadHost(dir + "/apngframe" + std::to_string(i + 1) + ".png").size());
    ASSERT_TRUE(ref.ok()) << i;
    uint32_t want;
    qx::draw::Premultiply(&ref.frames[0].pixels[5], &want, 1);
    EXPECT_TRUE(Near(static_cast<const uint32_t*>(img->GetFrame(UINT(i))->GetPixels())[5], want)) << i;
  }
}

// ---- Hostile input, built byte by byte.

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  auto be = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(v >> s));
  };
  be(uint32_t(data.size()));
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  be(uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

std::vector<uint8_t> Be(std::initializer_list<uint32_t> words, size_t bytesEach = 4) {
  std::vector<uint8_t> v;
  for (uint32_t w : words)
    for (size_t s = bytesEach; s-- > 0;) v.push_back(uint8_t(w >> (8 * s)));
  return v;
}

// A PNG header of w x h (RGBA 8-bit) with the real rgba.png's pixel data after it.
std::vector<uint8_t> WithHeader(uint32_t w, uint32_t h, const std::vector<std::vector<uint8_t>>& before) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto ihdr = Be({w, h});
  for (uint8_t b : {8, 6, 0, 0, 0}) ihdr.push_back(b);
  Chunk(png, "IHDR", ihdr);
  for (size_t i = 0; i + 1 < before.size(); i += 2)
    Chunk(png, reinterpret_cast<const char*>(before[i].data()), before[i + 1]);
  auto real = ReadHost(Fixtures() + "/rgba.png");
  // Copy the real image's IDAT chunks.
  for (size_t pos = 8; pos + 12 <= real.size();) {
    uint32_t n =
        (uint32_t(real[pos]) << 24) | (uint32_t(real[pos + 1]) << 16) | (uint32_t(real[pos + 2]) << 8) | real[pos + 3];
    if (std::memcmp(&real[pos + 4], "IDAT", 4) == 0)
      png.insert(png.end(), real.begin() + long(pos), real.begin() + long(pos + 12 + n));
    pos += 12 + n;
  }
  Chunk(png, "IEND", {});
  return png;
}

std::vector<uint8_t> Tag(const char* t) { return std::vector<uint8_t>(t, t + 4); }

std::vector<uint8_t> Fctl(uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
  auto v = Be({0, w, h, x, y});
  for (uint8_t b : {0, 1, 0, 10, 0, 0}) v.push_back(b);  // delay 1/10, dispose none, blend source
  return v;
}

std::vector<uint8_t> GifFrames(size_t n) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  for (size_t i = 0; i < n; ++i)
    for (uint8_t b : {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0}) g.push_back(b);
  g.push_back(0x3B);
  return g;
}

TEST(Decoders, HostileInputIsRefusedWithoutLargeAllocations) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool decodes;
  } cases[] = {
      {"a side of 16385", WithHeader(16385, 1, {}), false},
      {"256 MiB of pixels exceeded", WithHeader(16384, 4097, {}), false},
      {"the real 4 x 3 header", WithHeader(4, 3, {}), true},
      {"APNG of 5000 frames", WithHeader(4, 3, {Tag("acTL"), Be({5000, 0}), Tag("fcTL"), Fctl(4, 3, 0, 0)}), false},
      {"APNG frame outside the canvas", WithHeader(4, 3, {Tag("acTL"), Be({1, 0}), Tag("fcTL"), Fctl(4, 3, 1, 0)}),
       false},
      {"APNG of one frame", WithHeader(4, 3, {Tag("acTL"), Be({1, 0}), Tag("fcTL"), Fctl(4, 3, 0, 0)}), true},
      {"GIF of 4096 frames", GifFrames(4096), true},
      {"GIF of 4097 frames", GifFrames(4097), false},
  };
  for (const Case& c : cases) {
    for (const wchar_t* dec : {L"imgdecoder-png", L"imgdecoder-gdip", L"imgdecoder-stb"}) {
      bool isGif = c.bytes[0] == 'G';
      if (isGif && std::wstring(dec) == L"imgdecoder-png") continue;
      bool want = c.decodes;
      if (isGif && std::wstring(dec) == L"imgdecoder-stb") want = true;  // stb reads frame 0 only
      // Only the APNG reader reads acTL and fcTL; the others see the default image.
      if (std::string(c.what).rfind("APNG", 0) == 0 && std::wstring(dec) != L"imgdecoder-png") want = true;
      Result r = Decode(dec, c.bytes);
      EXPECT_EQ(r.frames > 0, want) << c.what << " " << (dec[11] == 'p' ? "png" : dec[11] == 'g' ? "gdip" : "stb");
    }
  }
  // A chunk length past the end.
  auto bad = ReadHost(Fixtures() + "/anim.png");
  bad[8 + 3] = 0xFF;
  EXPECT_EQ(Decode(L"imgdecoder-png", bad).frames, 0);
  auto gif4096 = qx::draw::DecodeGdip(GifFrames(4096).data(), GifFrames(4096).size());
  EXPECT_EQ(gif4096.frames.size(), 4096u);
  EXPECT_EQ(qx::draw::DecodeGdip(GifFrames(4097).data(), GifFrames(4097).size()).error,
            qx::draw::DecodeError::TooLarge);
}

}  // namespace

namespace {

using namespace drawtest;

TEST(Decoders, FilesByWindowsPathOnTheMachinesDrives) {
  std::string folder = qx::machine::Root() + "/drives/C/Img";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(Fixtures() + "/rgba.png", folder + "/Logo.png",
                             std::filesystem::copy_options::overwrite_existing);
  Factory f;
  CAutoRefPtr<IBitmap> bmp;
  f.render->CreateBitmap(&bmp);
  EXPECT_EQ(bmp->LoadFromFile(L"C:\\img\\logo.png"), S_OK);  // case does not matter
  EXPECT_EQ(bmp->Width(), 4u);
  EXPECT_EQ(static_cast<uint32_t*>(bmp->GetPixelBits())[0], 0x80800000u);
  EXPECT_NE(bmp->LoadFromFile(L"C:\\img\\missing.png"), S_OK);
  EXPECT_NE(bmp->LoadFromFile(L"C:\\img\\..\\..\\..\\..\\etc\\passwd"), S_OK);
  CAutoRefPtr<IImgX> img;
  f.decoders->CreateImgX(&img);
  EXPECT_EQ(img->LoadFromFile(L"C:/Img/Logo.png"), 1);
  // A scaled copy for skins at another scale.
  CAutoRefPtr<IBitmap> scaled;
  ASSERT_EQ(bmp->Scale(&scaled, 8, 6, kNone_FilterLevel), S_OK);
  EXPECT_EQ(scaled->Width(), 8u);
  EXPECT_EQ(scaled->Height(), 6u);
  EXPECT_EQ(static_cast<uint32_t*>(scaled->GetPixelBits())[8 * 5 + 7], 0x80800000u);
}

}  // namespace
