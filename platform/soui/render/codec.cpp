// Image codecs: libpng (PNG and our APNG reader), stb_image (JPEG, BMP, GIF and the rest),
// stb_image_write and libpng for encoding. Every input is outside data: lengths and chunk
// bounds are checked and the size limits hold before anything large is allocated.
#include <png.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "qx/draw.h"

namespace qx::draw {
namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

constexpr uint8_t kPngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// RGBA bytes (straight) → 0xAARRGGBB words.
void FromRgba(const uint8_t* rgba, size_t n, uint32_t* out) {
  for (size_t i = 0; i < n; ++i, rgba += 4)
    out[i] = (uint32_t(rgba[3]) << 24) | (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) | rgba[2];
}

// libpng's simplified reader: any PNG to straight BGRA words.
DecodeError PngToWords(const uint8_t* data, size_t len, int* w, int* h, bool* alpha, std::vector<uint32_t>* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, len)) return DecodeError::Corrupt;
  if (!WithinLimits(image.width, image.height, 1)) {
    png_image_free(&image);
    return DecodeError::TooLarge;
  }
  *alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
  out->assign(size_t(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, out->data(), 0, nullptr)) {
    png_image_free(&image);
    return DecodeError::Corrupt;
  }
  *w = int(image.width);
  *h = int(image.height);
  return DecodeError::None;
}

struct Chunk {
  uint32_t type;
  const uint8_t* data;
  uint32_t len;
  const uint8_t* whole;  // length field to CRC end
};
constexpr uint32_t Tag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint8_t(s[3]);
}

// Splits a PNG into chunks; false when a chunk runs past the data.
bool Chunks(const uint8_t* data, size_t len, std::vector<Chunk>* out) {
  if (len < 8 || std::memcmp(data, kPngSig, 8) != 0) return false;
  size_t pos = 8;
  while (pos + 12 <= len) {
    uint32_t n = Be32(data + pos);
    if (n > 0x7FFFFFFFu || n > len - pos - 12) return false;
    out->push_back({Be32(data + pos + 4), data + pos + 8, n, data + pos});
    if (out->back().type == Tag("IEND")) return true;
    pos += 12 + size_t(n);
  }
  return false;
}

void AppendChunk(std::vector<uint8_t>& png, uint32_t type, const uint8_t* data, uint32_t len) {
  PutBe32(png, len);
  size_t start = png.size();
  PutBe32(png, type);
  png.insert(png.end(), data, data + len);
  uLong crc = crc32(0L, png.data() + start, uInt(png.size() - start));
  PutBe32(png, uint32_t(crc));
}

struct FrameControl {
  uint32_t w, h, x, y;
  uint16_t delayNum, delayDen;
  uint8_t dispose, blend;
};

// Blends a straight frame onto a straight canvas (APNG_BLEND_OP_OVER).
void BlendOver(uint32_t& dst, uint32_t src) {
  uint32_t sa = src >> 24;
  if (sa == 255) {
    dst = src;
    return;
  }
  if (sa == 0) return;
  uint32_t da = dst >> 24;
  uint32_t oa = sa * 255 + da * (255 - sa);  // scaled by 255
  if (oa == 0) {
    dst = 0;
    return;
  }
  auto ch = [&](int shift) {
    uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    return (s * sa * 255 + d * da * (255 - sa) + oa / 2) / oa;
  };
  dst = ((oa / 255) << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

// GIF: counts image descriptors without decoding, so a hostile frame count is refused first.
bool GifScan(const uint8_t* d, size_t len, int* w, int* h, size_t* frames) {
  if (len < 13 || std::memcmp(d, "GIF8", 4) != 0) return false;
  *w = Le16(d + 6);
  *h = Le16(d + 8);
  size_t pos = 13;
  if (d[10] & 0x80) pos += 3u * (1u << ((d[10] & 7) + 1));
  auto skipBlocks = [&]() {
    while (pos < len) {
      uint8_t n = d[pos++];
      if (n == 0) return true;
      pos += n;
    }
    return false;
  };
  *frames = 0;
  while (pos < len) {
    uint8_t b = d[pos++];
    if (b == 0x3B) return true;
    if (b == 0x21) {
      if (pos >= len) return false;
      ++pos;
      if (!skipBlocks()) return false;
    } else if (b == 0x2C) {
      if (pos + 9 > len) return false;
      uint8_t flags = d[pos + 8];
      pos += 9;
      if (flags & 0x80) pos += 3u * (1u << ((flags & 7) + 1));
      ++pos;  // LZW minimum code size
      if (!skipBlocks()) return false;
      if (++*frames > kMaxFrames) return true;
    } else {
      return *frames > 0;  // trailing garbage after frames: stb stops there too
    }
  }
  return *frames > 0;  // truncated after whole frames
}

Decoded StbAll(const uint8_t* data, size_t len, bool gifFrames) {
  Decoded r;
  if (len == 0 || len > 0x7FFFFFFF) return r;
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, int(len), &w, &h, &comp)) return r;
  r.format = Sniff(data, len);
  r.hasAlpha = comp == 2 || comp == 4;
  if (!WithinLimits(uint64_t(w), uint64_t(h), 1)) {
    r.error = DecodeError::TooLarge;
    return r;
  }
  if (gifFrames && r.format == Format::Gif) {
    int gw, gh;
    size_t count = 0;
    if (!GifScan(data, len, &gw, &gh, &count) || count == 0) {
      r.error = DecodeError::Corrupt;
      return r;
    }
    if (!WithinLimits(uint64_t(w), uint64_t(h), count)) {
      r.error = DecodeError::TooLarge;
      return r;
    }
    int* delays = nullptr;
    int z = 0;
    stbi_uc* px = stbi_load_gif_from_memory(data, int(len), &delays, &w, &h, &z, &comp, 4);
    if (!px || z <= 0) {
      std::free(delays);
      if (px) stbi_image_free(px);
      r.error = DecodeError::Corrupt;
      return r;
    }
    size_t n = size_t(w) * size_t(h);
    for (int i = 0; i < z; ++i) {
      Frame f;
      f.width = w;
      f.height = h;
      f.pixels.resize(n);
      FromRgba(px + n * 4 * size_t(i), n, f.pixels.data());
      f.delayMs = delays ? delays[i] : 0;
      r.frames.push_back(std::move(f));
    }
    std::free(delays);
    stbi_image_free(px);
    r.hasAlpha = true;
    r.animated = z > 1;
  } else {
    stbi_uc* px = stbi_load_from_memory(data, int(len), &w, &h, &comp, 4);
    if (!px) {
      r.error = DecodeError::Corrupt;
      return r;
    }
    Frame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(size_t(w) * size_t(h));
    FromRgba(px, f.pixels.size(), f.pixels.data());
    stbi_image_free(px);
    r.frames.push_back(std::move(f));
  }
  r.width = w;
  r.height = h;
  r.error = DecodeError::None;
  return r;
}

void WriteToVector(void* ctx, void* data, int size) {
  auto* v = static_cast<std::vector<uint8_t>*>(ctx);
  auto* p = static_cast<uint8_t*>(data);
  v->insert(v->end(), p, p + size);
}

std::vector<uint8_t> ToRgba(const uint32_t* px, size_t n, int channels) {
  std::vector<uint8_t> out(n * size_t(channels));
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = px[i];
    uint8_t* o = &out[i * size_t(channels)];
    o[0] = uint8_t(c >> 16);
    o[1] = uint8_t(c >> 8);
    o[2] = uint8_t(c);
    if (channels == 4) o[3] = uint8_t(c >> 24);
  }
  return out;
}

}  // namespace

bool WithinLimits(uint64_t w, uint64_t h, uint64_t frames) {
  if (w == 0 || h == 0 || w > uint64_t(kMaxSide) || h > uint64_t(kMaxSide)) return false;
  if (frames == 0 || frames > kMaxFrames) return false;
  return w * h * 4 * frames <= kMaxPixelBytes;
}

Format Sniff(const uint8_t* d, size_t len) {
  if (len >= 8 && std::memcmp(d, kPngSig, 8) == 0) return Format::Png;
  if (len >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Format::Jpeg;
  if (len >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return Format::Gif;
  if (len >= 2 && d[0] == 'B' && d[1] == 'M') return Format::Bmp;
  return Format::Unknown;
}

Decoded DecodePng(const uint8_t* data, size_t len) {
  Decoded r;
  if (Sniff(data, len) != Format::Png) return r;
  r.format = Format::Png;
  Frame f;
  r.error = PngToWords(data, len, &f.width, &f.height, &r.hasAlpha, &f.pixels);
  if (r.error != DecodeError::None) return r;
  r.width = f.width;
  r.height = f.height;
  r.frames.push_back(std::move(f));
  return r;
}

Decoded DecodeApng(const uint8_t* data, size_t len) {
  Decoded r;
  if (Sniff(data, len) != Format::Png) return r;
  r.format = Format::Png;
  std::vector<Chunk> chunks;
  if (!Chunks(data, len, &chunks) || chunks.empty() || chunks[0].type != Tag("IHDR") || chunks[0].len != 13) {
    // Not a whole chunk list: libpng decides (it refuses truncated data).
    return DecodePng(data, len);
  }
  const Chunk* actl = nullptr;
  for (const Chunk& c : chunks) {
    if (c.type == Tag("acTL")) actl = &c;
    if (c.type == Tag("IDAT")) break;
  }
  if (!actl || actl->len != 8) return DecodePng(data, len);
  uint32_t numFrames = Be32(actl->data);
  uint32_t cw = Be32(chunks[0].data), ch = Be32(chunks[0].data + 4);
  if (numFrames == 0) return DecodePng(data, len);
  if (!WithinLimits(cw, ch, numFrames)) {
    r.error = DecodeError::TooLarge;
    return r;
  }
  // Chunks every frame's PNG carries: everything before the first IDAT but the APNG ones.
  std::vector<const Chunk*> shared;
  for (size_t i = 1; i < chunks.size(); ++i) {
    uint32_t t = chunks[i].type;
    if (t == Tag("IDAT")) break;
    if (t != Tag("acTL") && t != Tag("fcTL")) shared.push_back(&chunks[i]);
  }
  struct Pending {
    FrameControl fc;
    std::vector<std::pair<const uint8_t*, uint32_t>> data;
  };
  std::vector<Pending> frames;
  Pending* cur = nullptr;
  bool seenIdat = false, defaultIsFrame = false;
  for (const Chunk& c : chunks) {
    if (c.type == Tag("fcTL")) {
      if (c.len != 26) return r.error = DecodeError::Corrupt, r;
      Pending p;
      p.fc = {Be32(c.data + 4),  Be32(c.data + 8),  Be32(c.data + 12), Be32(c.data + 16),
              Be16(c.data + 20), Be16(c.data + 22), c.data[24],        c.data[25]};
      if (p.fc.w == 0 || p.fc.h == 0 || p.fc.x > cw || p.fc.y > ch || p.fc.w > cw - p.fc.x || p.fc.h > ch - p.fc.y ||
          p.fc.dispose > 2 || p.fc.blend > 1)
        return r.error = DecodeError::Corrupt, r;
      if (frames.size() >= numFrames) break;
      frames.push_back(std::move(p));
      cur = &frames.back();
    } else if (c.type == Tag("IDAT")) {
      // The default image belongs to the animation only when an fcTL came before it.
      if (!seenIdat) defaultIsFrame = cur != nullptr;
      seenIdat = true;
      if (defaultIsFrame) frames[0].data.push_back({c.data, c.len});
    } else if (c.type == Tag("fdAT")) {
      if (c.len < 4 || !cur) return r.error = DecodeError::Corrupt, r;
      cur->data.push_back({c.data + 4, c.len - 4});
    }
  }
  if (frames.empty()) return DecodePng(data, len);
  std::vector<uint32_t> canvas(size_t(cw) * ch, 0);
  r.hasAlpha = true;
  for (Pending& p : frames) {
    if (p.data.empty()) return r.error = DecodeError::Corrupt, r;
    std::vector<uint8_t> png(kPngSig, kPngSig + 8);
    uint8_t ihdr[13];
    std::memcpy(ihdr, chunks[0].data, 13);
    for (int i = 0; i < 4; ++i) {
      ihdr[i] = uint8_t(p.fc.w >> (24 - 8 * i));
      ihdr[4 + i] = uint8_t(p.fc.h >> (24 - 8 * i));
    }
    AppendChunk(png, Tag("IHDR"), ihdr, 13);
    for (const Chunk* s : shared) AppendChunk(png, s->type, s->data, s->len);
    for (auto& [ptr, n] : p.data) AppendChunk(png, Tag("IDAT"), ptr, n);
    AppendChunk(png, Tag("IEND"), nullptr, 0);
    int fw = 0, fh = 0;
    bool alpha = false;
    std::vector<uint32_t> px;
    DecodeError e = PngToWords(png.data(), png.size(), &fw, &fh, &alpha, &px);
    if (e != DecodeError::None) return r.error = e, r;
    std::vector<uint32_t> before;
    if (p.fc.dispose == 2) before = canvas;
    for (uint32_t y = 0; y < p.fc.h; ++y)
      for (uint32_t x = 0; x < p.fc.w; ++x) {
        uint32_t& dst = canvas[size_t(p.fc.y + y) * cw + p.fc.x + x];
        uint32_t src = px[size_t(y) * p.fc.w + x];
        if (p.fc.blend == 0)
          dst = src;
        else
          BlendOver(dst, src);
      }
    Frame f;
    f.width = int(cw);
    f.height = int(ch);
    f.pixels = canvas;
    uint32_t den = p.fc.delayDen ? p.fc.delayDen : 100;
    f.delayMs = int((uint64_t(p.fc.delayNum) * 1000 + den / 2) / den);
    r.frames.push_back(std::move(f));
    if (p.fc.dispose == 1) {
      for (uint32_t y = 0; y < p.fc.h; ++y)
        for (uint32_t x = 0; x < p.fc.w; ++x) canvas[size_t(p.fc.y + y) * cw + p.fc.x + x] = 0;
    } else if (p.fc.dispose == 2) {
      canvas = std::move(before);
    }
  }
  r.width = int(cw);
  r.height = int(ch);
  r.animated = r.frames.size() > 1;
  r.error = DecodeError::None;
  return r;
}

Decoded DecodeStb(const uint8_t* data, size_t len) { return StbAll(data, len, false); }

Decoded DecodeGdip(const uint8_t* data, size_t len) {
  switch (Sniff(data, len)) {
    case Format::Png:
      return DecodePng(data, len);
    case Format::Jpeg:
    case Format::Bmp:
    case Format::Gif: {
      Decoded r = StbAll(data, len, true);
      if (r.format == Format::Jpeg) r.hasAlpha = false;
      return r;
    }
    default:
      return Decoded{};
  }
}

bool KnownDecoder(std::wstring_view name) {
  return name == L"imgdecoder-gdip" || name == L"imgdecoder-wic" || name == L"imgdecoder-stb" ||
         name == L"imgdecoder-png";
}

Decoded DecodeByName(std::wstring_view name, const uint8_t* data, size_t len) {
  if (!data || len == 0) return Decoded{};
  if (name == L"imgdecoder-png") return DecodeApng(data, len);
  if (name == L"imgdecoder-stb") return DecodeStb(data, len);
  if (name == L"imgdecoder-gdip" || name == L"imgdecoder-wic") return DecodeGdip(data, len);
  return Decoded{};
}

void Premultiply(const uint32_t* in, uint32_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = in[i], a = c >> 24;
    if (a == 255) {
      out[i] = c;
      continue;
    }
    auto m = [&](int s) { return (((c >> s) & 0xFF) * a + 127) / 255; };
    out[i] = (a << 24) | (m(16) << 16) | (m(8) << 8) | m(0);
  }
}

void Unpremultiply(const uint32_t* in, uint32_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = in[i], a = c >> 24;
    if (a == 255 || a == 0) {
      out[i] = a ? c : 0;
      continue;
    }
    auto u = [&](int s) {
      uint32_t v = (((c >> s) & 0xFF) * 255 + a / 2) / a;
      return v > 255 ? 255u : v;
    };
    out[i] = (a << 24) | (u(16) << 16) | (u(8) << 8) | u(0);
  }
}

bool EncodePng(const uint32_t* pixels, int w, int h, std::vector<uint8_t>* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, pixels, 0, nullptr)) return false;
  out->resize(size);
  if (!png_image_write_to_memory(&image, out->data(), &size, 0, pixels, 0, nullptr)) return false;
  out->resize(size);
  return true;
}

bool EncodeJpeg(const uint32_t* pixels, int w, int h, int quality, std::vector<uint8_t>* out) {
  auto rgb = ToRgba(pixels, size_t(w) * size_t(h), 3);
  out->clear();
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  return stbi_write_jpg_to_func(WriteToVector, out, w, h, 3, rgb.data(), quality) != 0;
}

bool EncodeBmp(const uint32_t* pixels, int w, int h, std::vector<uint8_t>* out) {
  auto rgb = ToRgba(pixels, size_t(w) * size_t(h), 3);
  out->clear();
  return stbi_write_bmp_to_func(WriteToVector, out, w, h, 3, rgb.data()) != 0;
}

bool WritePng(cairo_surface_t* surface, const std::string& hostPath, std::string* error) {
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  std::vector<uint32_t> straight(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    Unpremultiply(reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride)),
                  &straight[size_t(y) * size_t(w)], size_t(w));
  std::vector<uint8_t> png;
  if (w <= 0 || h <= 0 || !EncodePng(straight.data(), w, h, &png)) {
    if (error) *error = "cannot encode the picture";
    return false;
  }
  FILE* f = std::fopen(hostPath.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot write " + hostPath;
    return false;
  }
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok && error) *error = "cannot write " + hostPath;
  return ok;
}

}  // namespace qx::draw
