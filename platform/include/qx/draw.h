// The drawing layer's internals shared by GDI, GDI+, icons and the toolkit's render target:
// Cairo canvases with clips and layers, coverage masks, codecs, text and the PNG writer.
// Platform code and tests only; it brings in cairo.h.
#pragma once
#include <cairo.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SRender-i.h"
#include "qx/handles.h"

namespace qx::draw {

// ---- Outside input limits: decoders refuse more than these.
constexpr int kMaxSide = 16384;
constexpr size_t kMaxFrames = 4096;
constexpr uint64_t kMaxPixelBytes = 256ull << 20;
// True when frames of w x h fit the limits.
bool WithinLimits(uint64_t w, uint64_t h, uint64_t frames);

// ---- Decoding. Pixels are 0xAARRGGBB words (BGRA bytes), straight alpha, top-down.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  int delayMs = 0;
};
enum class Format { Unknown, Png, Jpeg, Bmp, Gif };
enum class DecodeError { None, NotImage, Corrupt, TooLarge };
struct Decoded {
  DecodeError error = DecodeError::NotImage;
  Format format = Format::Unknown;
  int width = 0;
  int height = 0;
  bool hasAlpha = false;
  bool animated = false;  // GIF or APNG with frames of its own
  std::vector<Frame> frames;
  bool ok() const { return error == DecodeError::None && !frames.empty(); }
};
Format Sniff(const uint8_t* data, size_t len);
// libpng, the default image only.
Decoded DecodePng(const uint8_t* data, size_t len);
// libpng with our APNG reader: every frame composited; a plain PNG gives one frame.
Decoded DecodeApng(const uint8_t* data, size_t len);
// stb_image: the first frame of anything stb reads.
Decoded DecodeStb(const uint8_t* data, size_t len);
// The GDI+ codecs: PNG by libpng (default image), JPEG/BMP/GIF by stb_image (GIF frames
// composited, delays in ms).
Decoded DecodeGdip(const uint8_t* data, size_t len);
// Decoder by toolkit name; false for a name this build does not have.
bool KnownDecoder(std::wstring_view name);
Decoded DecodeByName(std::wstring_view name, const uint8_t* data, size_t len);

void Premultiply(const uint32_t* in, uint32_t* out, size_t n);
void Unpremultiply(const uint32_t* in, uint32_t* out, size_t n);

// ---- Encoding.
// A surface (premultiplied) to a host-path PNG with straight RGBA.
bool WritePng(cairo_surface_t* surface, const std::string& hostPath, std::string* error);
// Straight 0xAARRGGBB pixels to encoded bytes; quality for JPEG (0-100).
bool EncodePng(const uint32_t* pixels, int w, int h, std::vector<uint8_t>* out);
bool EncodeJpeg(const uint32_t* pixels, int w, int h, int quality, std::vector<uint8_t>* out);
bool EncodeBmp(const uint32_t* pixels, int w, int h, std::vector<uint8_t>* out);

// ---- Files by Windows path on the machine's drives.
// false with a Windows error code (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND...).
bool ReadWindowsFile(const std::wstring& path, std::vector<uint8_t>* out, DWORD* error);
bool WriteWindowsFile(const std::wstring& path, const std::vector<uint8_t>& data, DWORD* error);

// ---- Surfaces.
cairo_surface_t* NewSurface(int w, int h);  // transparent ARGB32
// A premultiplied surface from straight or premultiplied words.
cairo_surface_t* SurfaceFromPixels(const uint32_t* pixels, int w, int h, bool premultiplied);
uint32_t PixelAt(cairo_surface_t* s, int x, int y);  // premultiplied word, 0 outside
cairo_surface_t* CopySurface(cairo_surface_t* s);
cairo_filter_t FilterFor(int level);

// Paths of GDI's shapes: corners with radii rx, ry; the ellipse inscribed in the box.
void RoundRectPath(cairo_t* cr, double l, double t, double w, double h, double rx, double ry);
void EllipsePath(cairo_t* cr, double l, double t, double w, double h);

// ---- Coverage masks: the layer's regions and clips. A8 over a box in device pixels.
struct Mask {
  int x = 0, y = 0, w = 0, h = 0;
  cairo_surface_t* a8 = nullptr;
  Mask() = default;
  Mask(const Mask&) = delete;
  Mask& operator=(const Mask&) = delete;
  ~Mask();
  uint8_t At(int px, int py) const;
  bool Empty() const;
  RECT Box() const;  // box of the covered pixels (computed once: masks do not change once made)

 private:
  mutable bool boxKnown_ = false;
  mutable RECT box_{};
};
using MaskPtr = std::shared_ptr<Mask>;
enum class Shape { Rect, RoundRect, Ellipse, Polygon };
struct ShapeSpec {
  Shape shape = Shape::Rect;
  RECT rect{};
  POINT radii{};
  std::vector<POINT> points;
  bool winding = false;
};
MaskPtr MaskOfShape(const ShapeSpec& spec);
// mode: RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY; either side may be null (empty).
MaskPtr CombineMasks(const Mask* a, const Mask* b, int mode);
MaskPtr OffsetMask(const Mask* m, int dx, int dy);
MaskPtr RectMask(const RECT& r);

// ---- A Cairo surface with the state of a render target or DC: origin, clips, layers.
class Canvas {
 public:
  explicit Canvas(cairo_surface_t* surface);  // takes over the reference
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  void Reset(cairo_surface_t* surface);

  cairo_surface_t* surface() const { return surface_; }
  cairo_t* cr() const { return cr_; }
  int width() const { return width_; }
  int height() const { return height_; }

  POINT origin{0, 0};
  // Clip in device pixels: a box and, for curved clips, a coverage mask.
  struct Clip {
    RECT box;
    MaskPtr mask;
  };
  const Clip& CurrentClip() const;
  void PushClip(const Clip& clip) { clips_.push_back(clip); }
  bool PopClip();
  size_t ClipDepth() const { return clips_.size(); }
  void ClearState();

  bool PushLayer(const RECT& deviceRect, uint8_t alpha);
  bool PopLayer();

  // One drawing operation: clipped, translated by the origin unless translate is false,
  // masked when the clip is curved.
  class Paint {
   public:
    explicit Paint(Canvas& canvas, bool translate = true);
    ~Paint();
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;
    cairo_t* cr() const { return cr_; }
    bool empty() const { return empty_; }

   private:
    cairo_t* cr_;
    const Mask* mask_ = nullptr;
    bool empty_ = false;
  };

 private:
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  int width_ = 0, height_ = 0;
  std::vector<Clip> clips_;
  Clip full_{};
  struct Layer {
    RECT rect;
    uint8_t alpha;
    size_t clipDepth;
  };
  std::vector<Layer> layers_;
};

// Sets the source to a toolkit colour (0xAABBGGRR); false for alpha 0.
bool SetToolkitColor(cairo_t* cr, COLORREF c);

// ---- Text (Pango over our own fontconfig file).
// Tests: use this fontconfig file instead of ours; call before the first text call.
void UseFontConfig(const std::string& path);
// The family Pango resolves for the font.
std::string ResolvedFamily(const LOGFONTW& lf);
// An empty face means the UI face; lfHeight 0 means 12 px.
LOGFONTW DefaultFont();
int EmSizePx(const LOGFONTW& lf);
int LineHeight(const LOGFONTW& lf);
SIZE MeasureLine(const LOGFONTW& lf, std::wstring_view text);
// Windows DrawText on cr (already clipped and translated); cr may be null with DT_CALCRECT.
int DrawTextOn(cairo_t* cr, const LOGFONTW& lf, COLORREF color, int lineSpacing, std::wstring_view text, RECT* rc,
               UINT format);
// True when every character of the text has a glyph in the font's fallback chain.
bool HasAllGlyphs(const LOGFONTW& lf, std::wstring_view text);
HANDLE AddMemoryFont(const void* bytes, size_t len, DWORD* count);
bool RemoveMemoryFont(HANDLE h);

// ---- GDI objects behind handles.
struct GdiBitmap : handles::Object {
  cairo_surface_t* surface = nullptr;  // premultiplied ARGB32
  void* dibBits = nullptr;             // rows the caller sees (DIB sections)
  bool bottomUp = false;               // DIB rows stored bottom-up: synced around each use
  std::vector<uint8_t> flipped;        // storage of bottom-up rows
  int bitsPixel = 32;
  ~GdiBitmap() override;
  void SyncFromBits();  // caller's rows → surface
  void SyncToBits();    // surface → caller's rows
  bool ClosableByCloseHandle() const override { return false; }
};
struct GdiFont : handles::Object {
  LOGFONTW lf{};
  bool ClosableByCloseHandle() const override { return false; }
};
struct Dc : handles::Object {
  enum Kind { Memory, Target, Screen } kind = Memory;
  std::shared_ptr<Canvas> canvas;  // null for the screen
  HBITMAP bitmap = nullptr;        // selected bitmap (memory DCs; target DCs: made on demand)
  HFONT font = nullptr;
  LOGFONTW targetFont{};            // font of the render target (target DCs)
  std::shared_ptr<GdiBitmap> held;  // keeps the selected bitmap's memory alive
  bool ClosableByCloseHandle() const override { return false; }
  LOGFONTW Font() const;
};
std::shared_ptr<Dc> GetDcObject(HDC hdc);
// A DC on a render target's canvas with its font.
HDC MakeTargetDc(std::shared_ptr<Canvas> canvas, const LOGFONTW& font);
HBITMAP NewBitmapHandle(cairo_surface_t* surface);  // takes over the reference

struct Icon : handles::Object {
  cairo_surface_t* surface = nullptr;
  int hotX = 0, hotY = 0;
  ~Icon() override;
  bool ClosableByCloseHandle() const override { return false; }
};
// Icon of the size cx x cy (0 → 32) from .ico bytes: the entry of exactly that size (most
// colour bits first), else the smallest larger one scaled down, else the largest scaled up.
HICON IconFromIco(const uint8_t* data, size_t len, int cx, int cy);
HICON NewIcon(cairo_surface_t* surface);  // takes over; hot spot at the centre
// Paints the icon at (x, y) scaled to cx x cy (0 = own size).
bool PaintIcon(Canvas& canvas, HICON icon, int x, int y, int cx, int cy);

// The render target's canvas (null for other implementations).
std::shared_ptr<Canvas> TargetCanvas(SOUI::IRenderTarget* rt);

}  // namespace qx::draw
