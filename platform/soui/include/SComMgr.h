// The toolkit's component manager: makes the image decoder factory it was named for and the
// render factory.
#pragma once
#include <string>

#include "SObjRef.h"

namespace SOUI {

class SComMgr {
 public:
  // NULL selects "imgdecoder-gdip". Known: "imgdecoder-gdip", "imgdecoder-wic" (GDI+ codecs),
  // "imgdecoder-stb" (stb_image), "imgdecoder-png" (libpng: PNG and APNG).
  explicit SComMgr(LPCWSTR pszImgDecoder = nullptr);
  // The decoder factory (IImgDecoderFactory); FALSE for a name this build does not have.
  BOOL CreateImgDecoder(IObjRef** ppObj);
  // The render factory (IRenderFactory), drawing with Cairo and Pango.
  BOOL CreateRender_Skia(IObjRef** ppObj);
  LPCWSTR GetImgDecoderName() const { return decoder_.c_str(); }

 private:
  std::wstring decoder_;
};

}  // namespace SOUI
