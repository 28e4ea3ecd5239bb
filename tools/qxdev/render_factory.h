// The toolkit's render factory with the default image decoder, for the drawing families.
#pragma once
#include "SComMgr.h"
#include "SRender-i.h"
#include "qxdev.h"

namespace qxdev {

// Null (and a message on stderr) when the factory cannot be made.
inline SOUI::CAutoRefPtr<SOUI::IRenderFactory> MakeRenderFactory() {
  SOUI::SComMgr mgr;
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> factory;
  SOUI::CAutoRefPtr<SOUI::IImgDecoderFactory> decoders;
  if (!mgr.CreateRender_Skia(reinterpret_cast<SOUI::IObjRef**>(&factory)) ||
      !mgr.CreateImgDecoder(reinterpret_cast<SOUI::IObjRef**>(&decoders))) {
    Err(L"cannot make the render factory");
    return nullptr;
  }
  factory->SetImgDecoderFactory(decoders);
  return factory;
}

}  // namespace qxdev
