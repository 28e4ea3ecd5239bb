// Image decoders of the toolkit: named factories that decode encoded images into frames of
// premultiplied 32-bit pixels.
#pragma once
#include "SObjRef.h"

namespace SOUI {

struct IImgFrame {
  virtual ~IImgFrame() = default;
  virtual BOOL GetSize(UINT* pWid, UINT* pHei) = 0;
  // Premultiplied BGRA rows, top-down, stride width x 4.
  virtual const VOID* GetPixels() const = 0;
  // Milliseconds this frame stays (0 for still images).
  virtual int GetDelay() = 0;
};

struct IImgX : IObjRef {
  // Number of frames decoded; 0 when the data is not an image this decoder reads.
  virtual int LoadFromMemory(void* pBuf, size_t bufLen) = 0;
  // The file by Windows path on the machine's drives.
  virtual int LoadFromFile(LPCWSTR pszFileName) = 0;
  virtual UINT GetFrameCount() = 0;
  virtual IImgFrame* GetFrame(UINT iFrame) = 0;
};

struct IImgDecoderFactory : IObjRef {
  virtual BOOL CreateImgX(IImgX** ppImgDecoder) = 0;
  virtual LPCWSTR GetDescription() const = 0;
};

}  // namespace SOUI
