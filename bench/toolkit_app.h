// The toolkit application the UI benchmarks run in, over the render factory and image decoders.
#pragma once
#include <windows.h>

#include <cstdio>
#include <memory>

#include "SComMgr.h"
#include "souistd.h"

namespace qx::bench {

// Null, with a line on stderr, without a render factory.
inline std::unique_ptr<SOUI::SApplication> MakeToolkitApp() {
  SOUI::SComMgr mgr;
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> factory;
  SOUI::CAutoRefPtr<SOUI::IImgDecoderFactory> decoders;
  if (!mgr.CreateRender_Skia(reinterpret_cast<SOUI::IObjRef**>(&factory)) ||
      !mgr.CreateImgDecoder(reinterpret_cast<SOUI::IObjRef**>(&decoders))) {
    std::fprintf(stderr, "no render factory\n");
    return nullptr;
  }
  factory->SetImgDecoderFactory(decoders);
  return std::make_unique<SOUI::SApplication>(factory, GetModuleHandleW(nullptr), L"bench");
}

}  // namespace qx::bench
