// The GIF skin: "src" ("TYPE:NAME", or "NAME" of type "gif") decoded by GDI+ into frames.
// GDI+ must be started while it decodes.
#pragma once
#include "uikit/SSkinAni.h"

namespace Gdiplus {
class Image;
}

namespace SOUI {

class SSkinGif : public SSkinAni {
  SOUI_CLASS_NAME(SSkinGif, SSkinAni, L"gif")

 public:
  int LoadFromFile(LPCWSTR pszFileName) override;
  int LoadFromMemory(LPVOID pBits, size_t szData) override;

  // Always accepted: a missing or broken picture leaves a skin of no frames.
  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"src", OnAttrSrc)
  SOUI_ATTRS_END()

 protected:
  HRESULT OnAttrSrc(const SStringW& value, BOOL bLoading);
  // Every frame into a premultiplied toolkit bitmap, with the delays; the frame count.
  int DecodeFrames(Gdiplus::Image* pImage);
};

}  // namespace SOUI
