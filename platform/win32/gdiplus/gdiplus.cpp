// GDI+ over the layer's codecs and Cairo. Pixels are kept in the bitmap's own format, so
// LockBits round-trips ARGB and PARGB exactly.
#include <gdiplus.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "qx/draw.h"

const GUID FrameDimensionTime = {0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
const GUID FrameDimensionPage = {0x7462dc86, 0x6180, 0x4c7e, {0x8e, 0x3f, 0xee, 0x73, 0x33, 0xa7, 0xa4, 0x83}};
const GUID EncoderQuality = {0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};
const GUID ImageFormatBMP = {0xb96b3cab, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatJPEG = {0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatPNG = {0xb96b3caf, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatGIF = {0xb96b3cb0, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

namespace Gdiplus {
namespace {

std::atomic<int> g_started{0};
bool Started() { return g_started.load() > 0; }

bool Supported(PixelFormat f) {
  return f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB || f == PixelFormat32bppRGB ||
         f == PixelFormat24bppRGB;
}

uint32_t Premul(uint32_t w) {
  uint32_t out;
  qx::draw::Premultiply(&w, &out, 1);
  return out;
}
uint32_t Unpremul(uint32_t w) {
  uint32_t out;
  qx::draw::Unpremultiply(&w, &out, 1);
  return out;
}
uint32_t ToStraight(uint32_t w, PixelFormat f) {
  if (f == PixelFormat32bppARGB) return w;
  if (f == PixelFormat32bppPARGB) return Unpremul(w);
  return w | 0xFF000000u;
}
uint32_t FromStraight(uint32_t s, PixelFormat f) {
  if (f == PixelFormat32bppARGB) return s;
  if (f == PixelFormat32bppPARGB) return Premul(s);
  return s | 0xFF000000u;
}
uint32_t Convert(uint32_t w, PixelFormat from, PixelFormat to) {
  if (from == to) return w;
  return FromStraight(ToStraight(w, from), to);
}

struct GpImage {
  int width = 0, height = 0;
  PixelFormat format = PixelFormat32bppARGB;
  bool gif = false;
  std::vector<std::vector<uint32_t>> frames;
  std::vector<int> delays;  // hundredths
  size_t active = 0;
  bool locked = false;
  Rect lockRect;
  UINT lockFlags = 0;
  PixelFormat lockFormat = 0;
  std::vector<uint8_t> lockBuf;

  std::vector<uint32_t>& Pixels() { return frames[active]; }
  // The active frame as a premultiplied surface.
  cairo_surface_t* Surface() {
    std::vector<uint32_t> pm(Pixels().size());
    for (size_t i = 0; i < pm.size(); ++i) pm[i] = Convert(Pixels()[i], format, PixelFormat32bppPARGB);
    return qx::draw::SurfaceFromPixels(pm.data(), width, height, true);
  }
  void Store(cairo_surface_t* s) {
    cairo_surface_flush(s);
    const uint8_t* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<const uint32_t*>(d + size_t(y) * size_t(stride));
      for (int x = 0; x < width; ++x)
        Pixels()[size_t(y) * size_t(width) + size_t(x)] = Convert(row[x], PixelFormat32bppPARGB, format);
    }
  }
};

GpImage* Native(const Image* image) { return image ? static_cast<GpImage*>(image->nativeImage) : nullptr; }

GpImage* FromDecoded(qx::draw::Decoded& d) {
  auto* img = new GpImage;
  img->width = d.width;
  img->height = d.height;
  img->gif = d.format == qx::draw::Format::Gif;
  img->format = d.hasAlpha || img->gif ? PixelFormat32bppARGB : PixelFormat24bppRGB;
  for (auto& f : d.frames) {
    if (img->format == PixelFormat24bppRGB)
      for (auto& p : f.pixels) p |= 0xFF000000u;
    img->frames.push_back(std::move(f.pixels));
    // GIF delays are hundredths; the decoder gives milliseconds.
    img->delays.push_back(f.delayMs / 10);
  }
  return img;
}

Status StatusOf(const qx::draw::Decoded& d, Status notImage) {
  if (d.error == qx::draw::DecodeError::TooLarge) return OutOfMemory;
  return notImage;
}

Status Decode(const std::vector<uint8_t>& bytes, Status notImage, GpImage** out) {
  qx::draw::Decoded d = qx::draw::DecodeGdip(bytes.data(), bytes.size());
  if (!d.ok()) return StatusOf(d, notImage);
  *out = FromDecoded(d);
  return Ok;
}

Status ReadStream(IStream* stream, std::vector<uint8_t>* out) {
  if (!stream) return InvalidParameter;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  uint8_t buf[65536];
  while (true) {
    ULONG n = 0;
    HRESULT hr = stream->Read(buf, sizeof buf, &n);
    if (FAILED(hr)) return InvalidParameter;
    out->insert(out->end(), buf, buf + n);
    if (out->size() > qx::draw::kMaxPixelBytes) return OutOfMemory;
    if (n < sizeof buf) return Ok;
  }
}

struct Codec {
  CLSID clsid;
  const GUID* format;
  const wchar_t* name;
  const wchar_t* ext;
  const wchar_t* mime;
  const wchar_t* desc;
};
const Codec kEncoders[] = {
    {{0x557cf400, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}},
     &ImageFormatBMP,
     L"Built-in BMP Codec",
     L"*.BMP;*.DIB;*.RLE",
     L"image/bmp",
     L"BMP"},
    {{0x557cf401, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}},
     &ImageFormatJPEG,
     L"Built-in JPEG Codec",
     L"*.JPG;*.JPEG;*.JPE;*.JFIF",
     L"image/jpeg",
     L"JPEG"},
    {{0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}},
     &ImageFormatPNG,
     L"Built-in PNG Codec",
     L"*.PNG",
     L"image/png",
     L"PNG"},
};

size_t StringBytes(const wchar_t* s) { return (std::wcslen(s) + 1) * sizeof(wchar_t); }
size_t CodecBytes(const Codec& c) {
  return StringBytes(c.name) + StringBytes(c.ext) + StringBytes(c.mime) + StringBytes(c.desc) +
         StringBytes(L"");  // DllName
}

struct GpBrush {
  cairo_surface_t* texture = nullptr;
  WrapMode wrap = WrapModeTile;
  cairo_matrix_t transform;
  ~GpBrush() {
    if (texture) cairo_surface_destroy(texture);
  }
};

struct GpGraphics {
  Image* image = nullptr;
  HDC hdc = nullptr;
  cairo_antialias_t antialias = CAIRO_ANTIALIAS_NONE;
  cairo_filter_t filter = CAIRO_FILTER_GOOD;
};

}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  ++g_started;
  *token = 1;
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  if (token && g_started.load() > 0) --g_started;
}

// ---- Image

Image::~Image() { delete Native(this); }

Status Image::SetStatus(Status status) const {
  if (status != Ok) lastResult = status;
  return status;
}

Status Image::GetLastStatus() const {
  Status s = lastResult;
  lastResult = Ok;
  return s;
}

Image* Image::FromFile(const WCHAR* filename, BOOL) { return new Bitmap(filename); }
Image* Image::FromStream(IStream* stream, BOOL) { return new Bitmap(stream); }

UINT Image::GetWidth() {
  if (!Started()) return SetStatus(GdiplusNotInitialized), 0;
  GpImage* img = Native(this);
  return img ? UINT(img->width) : (SetStatus(InvalidParameter), 0);
}

UINT Image::GetHeight() {
  if (!Started()) return SetStatus(GdiplusNotInitialized), 0;
  GpImage* img = Native(this);
  return img ? UINT(img->height) : (SetStatus(InvalidParameter), 0);
}

PixelFormat Image::GetPixelFormat() {
  if (!Started()) return SetStatus(GdiplusNotInitialized), 0;
  GpImage* img = Native(this);
  return img ? img->format : (SetStatus(InvalidParameter), 0);
}

UINT Image::GetFrameDimensionsCount() {
  if (!Started()) return SetStatus(GdiplusNotInitialized), 0;
  return Native(this) ? 1 : (SetStatus(InvalidParameter), 0);
}

Status Image::GetFrameDimensionsList(GUID* ids, UINT count) {
  if (!Started()) return SetStatus(GdiplusNotInitialized);
  GpImage* img = Native(this);
  if (!img || !ids || count < 1) return SetStatus(InvalidParameter);
  ids[0] = img->gif ? FrameDimensionTime : FrameDimensionPage;
  return Ok;
}

UINT Image::GetFrameCount(const GUID* dim) {
  if (!Started()) return SetStatus(GdiplusNotInitialized), 0;
  GpImage* img = Native(this);
  if (!img || !dim) return SetStatus(InvalidParameter), 0;
  if (*dim != (img->gif ? FrameDimensionTime : FrameDimensionPage)) return SetStatus(InvalidParameter), 0;
  return UINT(img->frames.size());
}

Status Image::SelectActiveFrame(const GUID* dim, UINT index) {
  if (!Started()) return SetStatus(GdiplusNotInitialized);
  GpImage* img = Native(this);
  if (!img || !dim || *dim != (img->gif ? FrameDimensionTime : FrameDimensionPage) || index >= img->frames.size())
    return SetStatus(InvalidParameter);
  if (img->locked) return SetStatus(WrongState);
  img->active = index;
  return Ok;
}

UINT Image::GetPropertyItemSize(PROPID id) {
  if (!Started()) return SetStatus(GdiplusNotInitialized), 0;
  GpImage* img = Native(this);
  if (!img) return SetStatus(InvalidParameter), 0;
  if (id != PropertyTagFrameDelay || !img->gif) return SetStatus(PropertyNotFound), 0;
  return UINT(sizeof(PropertyItem) + 4 * img->delays.size());
}

Status Image::GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) {
  if (!Started()) return SetStatus(GdiplusNotInitialized);
  GpImage* img = Native(this);
  if (!img || !buffer) return SetStatus(InvalidParameter);
  if (id != PropertyTagFrameDelay || !img->gif) return SetStatus(PropertyNotFound);
  size_t need = sizeof(PropertyItem) + 4 * img->delays.size();
  if (size < need) return SetStatus(InvalidParameter);
  buffer->id = id;
  buffer->length = ULONG(4 * img->delays.size());
  buffer->type = PropertyTagTypeLong;
  auto* values = reinterpret_cast<uint32_t*>(buffer + 1);
  for (size_t i = 0; i < img->delays.size(); ++i) values[i] = uint32_t(img->delays[i]);
  buffer->value = values;
  return Ok;
}

Image* Image::GetThumbnailImage(UINT w, UINT h, GetThumbnailImageAbort, VOID*) {
  if (!Started()) return SetStatus(GdiplusNotInitialized), nullptr;
  GpImage* img = Native(this);
  if (!img || w == 0 || h == 0) return SetStatus(InvalidParameter), nullptr;
  auto* thumb = new Bitmap(INT(w), INT(h), PixelFormat32bppPARGB);
  GpImage* t = Native(thumb);
  if (!t) {
    SetStatus(thumb->GetLastStatus());
    delete thumb;
    return nullptr;
  }
  cairo_surface_t* src = img->Surface();
  cairo_surface_t* dst = qx::draw::NewSurface(INT(w), INT(h));
  cairo_t* cr = cairo_create(dst);
  cairo_scale(cr, double(w) / img->width, double(h) / img->height);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  t->Store(dst);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  return thumb;
}

Status Image::Save(const WCHAR* filename, const CLSID* clsid, const EncoderParameters* params) {
  if (!Started()) return SetStatus(GdiplusNotInitialized);
  GpImage* img = Native(this);
  if (!img || !filename || !clsid) return SetStatus(InvalidParameter);
  const Codec* codec = nullptr;
  for (const Codec& c : kEncoders)
    if (c.clsid == *clsid) codec = &c;
  if (!codec) return SetStatus(FileNotFound);
  long quality = 75;
  if (params)
    for (UINT i = 0; i < params->Count; ++i) {
      const EncoderParameter& p = params->Parameter[i];
      if (p.Guid == EncoderQuality && p.Type == EncoderParameterValueTypeLong && p.NumberOfValues >= 1 && p.Value)
        quality = *static_cast<const long*>(p.Value);
    }
  std::vector<uint32_t> straight(img->Pixels().size());
  for (size_t i = 0; i < straight.size(); ++i) straight[i] = ToStraight(img->Pixels()[i], img->format);
  std::vector<uint8_t> bytes;
  bool ok = false;
  if (*codec->format == ImageFormatPNG)
    ok = qx::draw::EncodePng(straight.data(), img->width, img->height, &bytes);
  else if (*codec->format == ImageFormatJPEG)
    ok = qx::draw::EncodeJpeg(straight.data(), img->width, img->height, int(quality), &bytes);
  else
    ok = qx::draw::EncodeBmp(straight.data(), img->width, img->height, &bytes);
  if (!ok) return SetStatus(GenericError);
  DWORD error = 0;
  if (!qx::draw::WriteWindowsFile(filename, bytes, &error)) {
    SetLastError(error);
    return SetStatus(Win32Error);
  }
  return Ok;
}

// ---- Bitmap

Bitmap::Bitmap(IStream* stream, BOOL) {
  if (!Started()) {
    SetStatus(GdiplusNotInitialized);
    return;
  }
  std::vector<uint8_t> bytes;
  Status s = ReadStream(stream, &bytes);
  GpImage* img = nullptr;
  if (s == Ok) s = Decode(bytes, InvalidParameter, &img);
  nativeImage = img;
  SetStatus(s);
}

Bitmap::Bitmap(const WCHAR* filename, BOOL) {
  if (!Started()) {
    SetStatus(GdiplusNotInitialized);
    return;
  }
  std::vector<uint8_t> bytes;
  DWORD error = 0;
  if (!filename || !qx::draw::ReadWindowsFile(filename, &bytes, &error)) {
    SetStatus(FileNotFound);
    return;
  }
  GpImage* img = nullptr;
  // Windows' GDI+ answers OutOfMemory for a file that is no picture.
  Status s = Decode(bytes, OutOfMemory, &img);
  nativeImage = img;
  SetStatus(s);
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
  if (!Started()) {
    SetStatus(GdiplusNotInitialized);
    return;
  }
  if (width <= 0 || height <= 0 || !Supported(format)) {
    SetStatus(InvalidParameter);
    return;
  }
  if (!qx::draw::WithinLimits(uint64_t(width), uint64_t(height), 1)) {
    SetStatus(OutOfMemory);
    return;
  }
  auto* img = new GpImage;
  img->width = width;
  img->height = height;
  img->format = format;
  img->frames.emplace_back(size_t(width) * size_t(height), 0u);
  nativeImage = img;
}

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL cm) { return new Bitmap(filename, cm); }
Bitmap* Bitmap::FromStream(IStream* stream, BOOL cm) { return new Bitmap(stream, cm); }

Bitmap* Bitmap::FromHBITMAP(HBITMAP hbm, HPALETTE) {
  auto* bmp = new Bitmap;
  if (!Started()) {
    bmp->SetStatus(GdiplusNotInitialized);
    return bmp;
  }
  auto src = qx::handles::Get<qx::draw::GdiBitmap>(hbm);
  if (!src) {
    bmp->SetStatus(InvalidParameter);
    return bmp;
  }
  src->SyncFromBits();
  cairo_surface_flush(src->surface);
  auto* img = new GpImage;
  img->width = cairo_image_surface_get_width(src->surface);
  img->height = cairo_image_surface_get_height(src->surface);
  img->format = PixelFormat32bppRGB;
  std::vector<uint32_t> px(size_t(img->width) * size_t(img->height));
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x)
      px[size_t(y) * size_t(img->width) + size_t(x)] = qx::draw::PixelAt(src->surface, x, y) | 0xFF000000u;
  img->frames.push_back(std::move(px));
  bmp->nativeImage = img;
  return bmp;
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
  if (!Started()) return SetStatus(GdiplusNotInitialized);
  GpImage* img = Native(this);
  if (!img || !data || !Supported(format) || !(flags & (ImageLockModeRead | ImageLockModeWrite)))
    return SetStatus(InvalidParameter);
  if (img->locked) return SetStatus(WrongState);
  Rect r = rect ? *rect : Rect(0, 0, img->width, img->height);
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X + r.Width > img->width || r.Y + r.Height > img->height)
    return SetStatus(InvalidParameter);
  int bytesPerPixel = format == PixelFormat24bppRGB ? 3 : 4;
  int stride = ((r.Width * bytesPerPixel) + 3) & ~3;
  img->lockBuf.assign(size_t(stride) * size_t(r.Height), 0);
  if (flags & ImageLockModeRead) {
    for (int y = 0; y < r.Height; ++y) {
      uint8_t* row = img->lockBuf.data() + size_t(y) * size_t(stride);
      for (int x = 0; x < r.Width; ++x) {
        uint32_t w =
            Convert(img->Pixels()[size_t(r.Y + y) * size_t(img->width) + size_t(r.X + x)], img->format, format);
        if (bytesPerPixel == 4) {
          std::memcpy(row + x * 4, &w, 4);
        } else {
          row[x * 3] = uint8_t(w);
          row[x * 3 + 1] = uint8_t(w >> 8);
          row[x * 3 + 2] = uint8_t(w >> 16);
        }
      }
    }
  }
  img->locked = true;
  img->lockRect = r;
  img->lockFlags = flags;
  img->lockFormat = format;
  data->Width = UINT(r.Width);
  data->Height = UINT(r.Height);
  data->Stride = stride;
  data->PixelFormat = format;
  data->Scan0 = img->lockBuf.data();
  data->Reserved = 0;
  return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
  if (!Started()) return SetStatus(GdiplusNotInitialized);
  GpImage* img = Native(this);
  if (!img || !data) return SetStatus(InvalidParameter);
  if (!img->locked) return SetStatus(WrongState);
  if (img->lockFlags & ImageLockModeWrite) {
    const Rect& r = img->lockRect;
    int bpp = img->lockFormat == PixelFormat24bppRGB ? 3 : 4;
    int stride = int(img->lockBuf.size() / size_t(r.Height));
    for (int y = 0; y < r.Height; ++y) {
      const uint8_t* row = img->lockBuf.data() + size_t(y) * size_t(stride);
      for (int x = 0; x < r.Width; ++x) {
        uint32_t w;
        if (bpp == 4)
          std::memcpy(&w, row + x * 4, 4);
        else
          w = 0xFF000000u | (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) | row[x * 3];
        img->Pixels()[size_t(r.Y + y) * size_t(img->width) + size_t(r.X + x)] =
            Convert(w, img->lockFormat, img->format);
      }
    }
  }
  img->locked = false;
  img->lockBuf.clear();
  img->lockBuf.shrink_to_fit();
  return Ok;
}

// ---- Brushes

Status Brush::GetLastStatus() const {
  Status s = lastResult;
  lastResult = Ok;
  return s;
}

TextureBrush::TextureBrush(Image* image, WrapMode wrapMode, const Rect& r)
    : TextureBrush(image, wrapMode, r.X, r.Y, r.Width, r.Height) {}

TextureBrush::TextureBrush(Image* image, WrapMode wrapMode, INT x, INT y, INT w, INT h) {
  if (!Started()) {
    lastResult = GdiplusNotInitialized;
    return;
  }
  GpImage* img = Native(image);
  if (!img || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > img->width || y + h > img->height) {
    lastResult = InvalidParameter;
    return;
  }
  auto* b = new GpBrush;
  b->wrap = wrapMode;
  cairo_matrix_init_identity(&b->transform);
  cairo_surface_t* whole = img->Surface();
  b->texture = qx::draw::NewSurface(w, h);
  cairo_t* cr = cairo_create(b->texture);
  cairo_set_source_surface(cr, whole, -x, -y);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(whole);
  nativeBrush = b;
}

TextureBrush::~TextureBrush() { delete static_cast<GpBrush*>(nativeBrush); }

Status TextureBrush::ScaleTransform(REAL sx, REAL sy, MatrixOrder order) {
  if (!Started()) return lastResult = GdiplusNotInitialized;
  auto* b = static_cast<GpBrush*>(nativeBrush);
  if (!b || sx == 0 || sy == 0) return lastResult = InvalidParameter;
  cairo_matrix_t s;
  cairo_matrix_init_scale(&s, sx, sy);
  if (order == MatrixOrderPrepend)
    cairo_matrix_multiply(&b->transform, &s, &b->transform);
  else
    cairo_matrix_multiply(&b->transform, &b->transform, &s);
  return Ok;
}

// ---- Graphics

namespace {

GpGraphics* G(const Graphics* g) { return static_cast<GpGraphics*>(g->nativeGraphics); }

// Runs one drawing operation on the graphics' surface: the image's active frame or the DC.
template <class F>
Status Run(GpGraphics* g, F draw) {
  if (g->image) {
    GpImage* img = Native(g->image);
    if (!img) return InvalidParameter;
    if (img->locked) return WrongState;
    cairo_surface_t* s = img->Surface();
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, g->antialias);
    draw(cr);
    cairo_destroy(cr);
    img->Store(s);
    cairo_surface_destroy(s);
    return Ok;
  }
  auto dc = qx::draw::GetDcObject(g->hdc);
  if (!dc) return InvalidParameter;
  if (!dc->canvas) return Ok;
  if (dc->held) dc->held->SyncFromBits();
  {
    qx::draw::Canvas::Paint p(*dc->canvas);
    if (!p.empty()) {
      cairo_set_antialias(p.cr(), g->antialias);
      draw(p.cr());
    }
  }
  if (dc->held) dc->held->SyncToBits();
  return Ok;
}

Status DrawPart(GpGraphics* g, Image* image, double dx, double dy, double dw, double dh, double sx, double sy,
                double sw, double sh) {
  GpImage* img = Native(image);
  if (!img || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return InvalidParameter;
  cairo_surface_t* src = img->Surface();
  Status s = Run(g, [&](cairo_t* cr) {
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, sx, sy);
    cairo_matrix_scale(&m, sw / dw, sh / dh);
    cairo_matrix_translate(&m, -dx, -dy);
    cairo_pattern_set_matrix(pat, &m);
    cairo_pattern_set_filter(pat, (sw == dw && sh == dh) ? CAIRO_FILTER_NEAREST : g->filter);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pat);
    cairo_paint(cr);
    cairo_pattern_destroy(pat);
  });
  cairo_surface_destroy(src);
  return s;
}

}  // namespace

Graphics::Graphics(Image* image) {
  if (!Started()) {
    lastResult = GdiplusNotInitialized;
    return;
  }
  if (!Native(image)) {
    lastResult = InvalidParameter;
    return;
  }
  auto* g = new GpGraphics;
  g->image = image;
  nativeGraphics = g;
}

Graphics::Graphics(HDC hdc) {
  if (!Started()) {
    lastResult = GdiplusNotInitialized;
    return;
  }
  if (!qx::draw::GetDcObject(hdc)) {
    lastResult = InvalidParameter;
    return;
  }
  auto* g = new GpGraphics;
  g->hdc = hdc;
  nativeGraphics = g;
}

Graphics::~Graphics() { delete G(this); }

Graphics* Graphics::FromImage(Image* image) { return new Graphics(image); }
Graphics* Graphics::FromHDC(HDC hdc) { return new Graphics(hdc); }

Status Graphics::GetLastStatus() const {
  Status s = lastResult;
  lastResult = Ok;
  return s;
}

#define GP_CHECK()                                           \
  if (!Started()) return lastResult = GdiplusNotInitialized; \
  if (!nativeGraphics) return lastResult = InvalidParameter

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
  GP_CHECK();
  bool smooth = mode == SmoothingModeAntiAlias || mode == SmoothingModeHighQuality;
  G(this)->antialias = smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
  return Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode) {
  GP_CHECK();
  switch (mode) {
    case InterpolationModeNearestNeighbor:
      G(this)->filter = CAIRO_FILTER_NEAREST;
      break;
    case InterpolationModeLowQuality:
      G(this)->filter = CAIRO_FILTER_FAST;
      break;
    case InterpolationModeHighQualityBilinear:
    case InterpolationModeHighQualityBicubic:
    case InterpolationModeHighQuality:
      G(this)->filter = CAIRO_FILTER_BEST;
      break;
    default:
      G(this)->filter = CAIRO_FILTER_GOOD;
      break;
  }
  return Ok;
}

Status Graphics::FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height) {
  return FillEllipse(brush, REAL(x), REAL(y), REAL(width), REAL(height));
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
  GP_CHECK();
  auto* tb = dynamic_cast<const TextureBrush*>(brush);
  auto* b = tb ? static_cast<GpBrush*>(tb->nativeBrush) : nullptr;
  if (!b || width <= 0 || height <= 0) return lastResult = InvalidParameter;
  Status s = Run(G(this), [&](cairo_t* cr) {
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(b->texture);
    cairo_matrix_t inv = b->transform;
    cairo_matrix_invert(&inv);
    cairo_pattern_set_matrix(pat, &inv);
    cairo_pattern_set_extend(pat, b->wrap == WrapModeClamp  ? CAIRO_EXTEND_NONE
                                  : b->wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT
                                                            : CAIRO_EXTEND_REFLECT);
    cairo_pattern_set_filter(pat, G(this)->filter);
    cairo_set_source(cr, pat);
    cairo_save(cr);
    cairo_translate(cr, x + width / 2.0, y + height / 2.0);
    cairo_scale(cr, width / 2.0, height / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(pat);
  });
  return s == Ok ? Ok : (lastResult = s);
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
  GP_CHECK();
  GpImage* img = Native(image);
  if (!img) return lastResult = InvalidParameter;
  return DrawImage(image, x, y, img->width, img->height);
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height) {
  GP_CHECK();
  GpImage* img = Native(image);
  if (!img) return lastResult = InvalidParameter;
  Status s = DrawPart(G(this), image, x, y, width, height, 0, 0, img->width, img->height);
  return s == Ok ? Ok : (lastResult = s);
}

Status Graphics::DrawImage(Image* image, const Rect& d, INT sx, INT sy, INT sw, INT sh, Unit unit,
                           const ImageAttributes*, DrawImageAbort, VOID*) {
  GP_CHECK();
  if (unit != UnitPixel) return lastResult = NotImplemented;
  Status s = DrawPart(G(this), image, d.X, d.Y, d.Width, d.Height, sx, sy, sw, sh);
  return s == Ok ? Ok : (lastResult = s);
}

// ---- Encoders

Status GetImageEncodersSize(UINT* num, UINT* size) { return GdipGetImageEncodersSize(num, size); }
Status GetImageEncoders(UINT num, UINT size, ImageCodecInfo* encoders) {
  return GdipGetImageEncoders(num, size, encoders);
}

}  // namespace Gdiplus

using namespace Gdiplus;

Status GdipGetImageEncodersSize(UINT* num, UINT* size) {
  if (!Started()) return GdiplusNotInitialized;
  if (!num || !size) return InvalidParameter;
  size_t bytes = 0;
  for (const Codec& c : kEncoders) bytes += sizeof(ImageCodecInfo) + CodecBytes(c);
  *num = UINT(std::size(kEncoders));
  *size = UINT(bytes);
  return Ok;
}

Status GdipGetImageEncoders(UINT num, UINT size, ImageCodecInfo* encoders) {
  if (!Started()) return GdiplusNotInitialized;
  UINT needNum = 0, needSize = 0;
  GdipGetImageEncodersSize(&needNum, &needSize);
  if (!encoders || num != needNum || size < needSize) return GenericError;
  // The strings live in the caller's buffer after the records, as on Windows.
  auto* text = reinterpret_cast<uint8_t*>(encoders + num);
  auto put = [&](const wchar_t* s) {
    size_t n = StringBytes(s);
    std::memcpy(text, s, n);
    auto* out = reinterpret_cast<const WCHAR*>(text);
    text += n;
    return out;
  };
  for (UINT i = 0; i < num; ++i) {
    const Codec& c = kEncoders[i];
    ImageCodecInfo& info = encoders[i];
    std::memset(&info, 0, sizeof info);
    info.Clsid = c.clsid;
    info.FormatID = *c.format;
    info.CodecName = put(c.name);
    info.DllName = put(L"");
    info.FormatDescription = put(c.desc);
    info.FilenameExtension = put(c.ext);
    info.MimeType = put(c.mime);
    info.Flags = 0x00010001 | 0x00000004;  // encoder, supports bitmap, built in
    info.Version = 1;
  }
  return Ok;
}
