// Resource providers: where layouts, images and values come from, addressed by type and name.
#pragma once
#include "SObject.h"

namespace SOUI {

// 0: the resources bundled into a module (FindResourceW). 1: a folder holding an index.xml in
// resgen's form (<resource><TYPE><file name= path=/></TYPE></resource>), read through the file calls.
enum BUILTIN_RESTYPE { RES_PE = 0, RES_FILE = 1 };

struct IResProvider : IObjRef {
  // RES_PE: wParam is the module handle. RES_FILE: wParam is the folder's Windows path (LPCWSTR);
  // false when its index.xml cannot be read or names a file outside the folder.
  virtual BOOL Init(WPARAM wParam, LPARAM lParam) = 0;
  virtual BOOL HasResource(LPCWSTR pszType, LPCWSTR pszResName) = 0;
  // Type "ICON"; cx, cy 0: the first image's size.
  virtual HICON LoadIcon(LPCWSTR pszResName, int cx = 0, int cy = 0) = 0;
  // Decoded by the application's render factory; null when missing or not an image.
  virtual IBitmap* LoadImage(LPCWSTR pszType, LPCWSTR pszResName) = 0;
  // 0 when missing.
  virtual size_t GetRawBufferSize(LPCWSTR pszType, LPCWSTR pszResName) = 0;
  // False when missing or the buffer is shorter than the resource.
  virtual BOOL GetRawBuffer(LPCWSTR pszType, LPCWSTR pszResName, LPVOID pBuf, size_t size) = 0;
};

BOOL CreateResProvider(BUILTIN_RESTYPE resType, IObjRef** ppObj);

}  // namespace SOUI
