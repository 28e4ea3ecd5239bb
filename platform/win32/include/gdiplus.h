// GDI+ subset: bitmaps from streams, files and GDI bitmaps, pixel locks, frames and delays,
// thumbnails, graphics on images and DCs, texture brushes and the BMP/JPEG/PNG encoders.
// Linux: decoding by libpng (PNG) and stb_image (JPEG, BMP, GIF), drawing by Cairo, encoding by
// libpng and stb_image_write.
// Implemented in gdiplus.
#pragma once
#include "minwindef.h"
#include "objbase.h"
#include "wingdi.h"

typedef float REAL;
typedef DWORD ARGB;
typedef ULONG PROPID;

namespace Gdiplus {

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20
};

typedef INT PixelFormat;
#define PixelFormat24bppRGB 0x00021808
#define PixelFormat32bppRGB 0x00022009
#define PixelFormat32bppARGB 0x0026200A
#define PixelFormat32bppPARGB 0x000E200B

#define PropertyTagFrameDelay 0x5100
#define PropertyTagTypeLong 4
#define EncoderParameterValueTypeLong 4

enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };
enum SmoothingMode {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4
};
enum InterpolationMode {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7
};
enum WrapMode {
  WrapModeTile = 0,
  WrapModeTileFlipX = 1,
  WrapModeTileFlipY = 2,
  WrapModeTileFlipXY = 3,
  WrapModeClamp = 4
};
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2 };
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };

struct GdiplusStartupInput {
  UINT32 GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};

// Linux: marks the library started (counted); the token ends it.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Linux: ends one start-up; later calls give GdiplusNotInitialized.
void GdiplusShutdown(ULONG_PTR token);

class Rect {
 public:
  Rect() : X(0), Y(0), Width(0), Height(0) {}
  Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
  INT X, Y, Width, Height;
};

class BitmapData {
 public:
  UINT Width = 0;
  UINT Height = 0;
  INT Stride = 0;
  Gdiplus::PixelFormat PixelFormat = 0;
  void* Scan0 = nullptr;
  UINT_PTR Reserved = 0;
};

class PropertyItem {
 public:
  PROPID id;
  ULONG length;
  WORD type;
  VOID* value;
};

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  VOID* Value;
};
struct EncoderParameters {
  UINT Count;
  EncoderParameter Parameter[1];
};

class ImageAttributes;
typedef BOOL (*GetThumbnailImageAbort)(VOID* callbackData);
typedef BOOL (*DrawImageAbort)(VOID* callbackData);

class Image {
 public:
  virtual ~Image();
  // Linux: decodes the file (Windows path on the machine's drives).
  static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  // Linux: decodes the stream's bytes from its start.
  static Image* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);

  // Linux: the status of the last call on this object, then Ok.
  Status GetLastStatus() const;
  // Linux: the decoded size and the format the pixels are kept in.
  UINT GetWidth();
  // Linux: as GetWidth.
  UINT GetHeight();
  // Linux: 32bppARGB for pictures with alpha (and GIF), 24bppRGB without, as made otherwise.
  PixelFormat GetPixelFormat();
  // Linux: one dimension: FrameDimensionTime for GIF, FrameDimensionPage otherwise.
  UINT GetFrameDimensionsCount();
  // Linux: the one dimension of GetFrameDimensionsCount.
  Status GetFrameDimensionsList(GUID* dimensionIDs, UINT count);
  // Linux: the decoded frames (GIF frames composited by stb_image); 0 for another dimension.
  UINT GetFrameCount(const GUID* dimensionID);
  // Linux: the frame later calls read and draw.
  Status SelectActiveFrame(const GUID* dimensionID, UINT frameIndex);
  // Linux: PropertyTagFrameDelay of a GIF: type Long, one delay per frame in hundredths.
  UINT GetPropertyItemSize(PROPID propId);
  // Linux: the item and its values in the caller's buffer (PropertyNotFound but for GIF delays).
  Status GetPropertyItem(PROPID propId, UINT propSize, PropertyItem* buffer);
  // Linux: a new 32bppPARGB bitmap scaled with Cairo's GOOD filter.
  Image* GetThumbnailImage(UINT thumbWidth, UINT thumbHeight, GetThumbnailImageAbort callback = nullptr,
                           VOID* callbackData = nullptr);
  // Linux: PNG through libpng, JPEG (EncoderQuality) and BMP through stb_image_write.
  Status Save(const WCHAR* filename, const CLSID* clsidEncoder, const EncoderParameters* encoderParams = nullptr);

  void* nativeImage = nullptr;  // layer's image record

 protected:
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Status SetStatus(Status status) const;
  mutable Status lastResult = Ok;
  friend class Graphics;
  friend class TextureBrush;
};

class Bitmap : public Image {
 public:
  // Linux: the stream's bytes from its start through the layer's codecs; no colour management.
  Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
  // Linux: the file read through CreateFileW, then as from a stream.
  Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  // Linux: a transparent bitmap of that size and format.
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
  // Linux: new Bitmap(filename).
  static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  // Linux: new Bitmap(stream).
  static Bitmap* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
  // Linux: the GDI bitmap's pixels as 32bppRGB (alpha dropped, as on Windows).
  static Bitmap* FromHBITMAP(HBITMAP hbm, HPALETTE hpal);
  // Linux: converts the rectangle between the stored and the requested format.
  Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* lockedBitmapData);
  // Linux: writes a Write lock's buffer back in the stored format.
  Status UnlockBits(BitmapData* lockedBitmapData);

 protected:
  Bitmap() = default;
  friend class Image;
};

class Brush {
 public:
  virtual ~Brush() = default;
  Status GetLastStatus() const;

 protected:
  Brush() = default;
  mutable Status lastResult = Ok;
};

class TextureBrush : public Brush {
 public:
  // Linux: a Cairo surface pattern of the image's part dstRect, anchored at (0, 0).
  TextureBrush(Image* image, WrapMode wrapMode, const Rect& dstRect);
  TextureBrush(Image* image, WrapMode wrapMode, INT dstX, INT dstY, INT dstWidth, INT dstHeight);
  ~TextureBrush() override;
  // Linux: scales the brush's Cairo pattern matrix.
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);

  void* nativeBrush = nullptr;
};

class Graphics {
 public:
  // Linux: draws with Cairo on the image's active frame (converted to and from its format).
  Graphics(Image* image);
  // Linux: draws with Cairo on the DC's surface, inside its clip and origin.
  Graphics(HDC hdc);
  ~Graphics();
  // Linux: new Graphics(image).
  static Graphics* FromImage(Image* image);
  // Linux: new Graphics(hdc).
  static Graphics* FromHDC(HDC hdc);
  Status GetLastStatus() const;
  // Linux: AntiAlias and HighQuality antialias with Cairo; other modes draw aliased.
  Status SetSmoothingMode(SmoothingMode smoothingMode);
  // Linux: Cairo filters: nearest, fast, best for the high-quality modes, good otherwise.
  Status SetInterpolationMode(InterpolationMode interpolationMode);
  // Linux: fills the ellipse with a texture brush's pattern.
  Status FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height);
  // Linux: as the INT form.
  Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
  // Linux: the active frame at its own size.
  Status DrawImage(Image* image, INT x, INT y);
  // Linux: the active frame scaled into the rectangle.
  Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
  // Linux: the source part (UnitPixel only) scaled into destRect.
  Status DrawImage(Image* image, const Rect& destRect, INT srcx, INT srcy, INT srcwidth, INT srcheight, Unit srcUnit,
                   const ImageAttributes* imageAttributes = nullptr, DrawImageAbort callback = nullptr,
                   VOID* callbackData = nullptr);

  void* nativeGraphics = nullptr;

 private:
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  mutable Status lastResult = Ok;
};

// Linux: the encoders in order image/bmp, image/jpeg, image/png.
Status GetImageEncodersSize(UINT* numEncoders, UINT* size);
// Linux: the records, their texts after them in the caller's buffer.
Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);

}  // namespace Gdiplus

// Flat API of the encoder list.
// Linux: as Gdiplus::GetImageEncodersSize.
Gdiplus::Status GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
// Linux: as Gdiplus::GetImageEncoders.
Gdiplus::Status GdipGetImageEncoders(UINT numEncoders, UINT size, Gdiplus::ImageCodecInfo* encoders);

extern const GUID FrameDimensionTime;
extern const GUID FrameDimensionPage;
extern const GUID EncoderQuality;
extern const GUID ImageFormatBMP;
extern const GUID ImageFormatJPEG;
extern const GUID ImageFormatPNG;
extern const GUID ImageFormatGIF;
