// Conversions between GDI+ images and toolkit bitmaps, decoding from memory, the circle cut and
// saving through the encoder of a file's extension. GDI+ must be started. Callers own (and
// delete) the GDI+ objects returned; toolkit bitmaps come as counted references.
#pragma once
#include <windows.h>
#include <gdiplus.h>

#include <cstddef>
#include <cstdint>

#include "SRender-i.h"

namespace ImageUtil {

// Null when GDI+ cannot decode the bytes.
Gdiplus::Bitmap* GdipBitmapFromMemory(const void* data, size_t length);
// Empty when the bytes do not decode or no render factory exists.
SOUI::CAutoRefPtr<SOUI::IBitmap> BitmapFromMemory(const void* data, size_t length);
// The image's pixels, premultiplied as the toolkit keeps them; empty without an image.
SOUI::CAutoRefPtr<SOUI::IBitmap> BitmapFromGdip(Gdiplus::Image* image);
// A 32bppPARGB copy: the toolkit's pixels are premultiplied already, and a straight-alpha
// bitmap would have them premultiplied a second time on the way back.
Gdiplus::Bitmap* GdipBitmapFromBitmap(SOUI::IBitmap* bitmap);
// The ellipse inscribed in the image, scaled to the size packed as width (low 32 bits, the image's
// own when 0 or less) and height (high 32 bits, the image's own when 0); a 32bppARGB bitmap.
Gdiplus::Bitmap* MakeCircleImage(Gdiplus::Image* image, uint64_t size);
// A toolkit bitmap initialised with premultiplied 32-bit pixels (top-down, stride width x 4).
SOUI::CAutoRefPtr<SOUI::IBitmap> BitmapFromPixels(const void* pixels, int width, int height);
// A new bitmap of that format holding the buffer's rows (stride width x bytes per pixel).
Gdiplus::Bitmap* GdipBitmapFromPixels(const void* pixels, int width, int height, Gdiplus::PixelFormat format);
bool SaveHBitmapToFile(HBITMAP bitmap, const wchar_t* path, long quality);
// Through the encoder of the path's MIME type, with the quality (JPEG) as its one parameter.
bool SaveImageToFile(Gdiplus::Image* image, const wchar_t* path, long quality);
// "image/jpeg" for ".jpg" and ".jpeg" (exact case), else "image/" and the extension as written.
// False without a dot, or when the text and its terminator do not fit in capacity characters
// (the buffer is then left alone).
bool GetMimeTypeByExt(const wchar_t* name, wchar_t* buffer, size_t capacity);
// The CLSID of the first installed encoder whose MIME type is exactly mime.
bool GetEncoderClsid(const wchar_t* mime, CLSID* clsid);

}  // namespace ImageUtil
