// The image the PE steps' tests customise the PE for: Windows 10, index 4 of an .esd named by its digest.
#pragma once
#include "SrvProduct.h"

namespace qx::test {

inline SelectedSystemInfo PeTestImage() {
  SelectedSystemInfo s;
  s.system_val = "win10";
  s.system_name = "Windows 10";
  s.mirror.arch = "amdx64";
  s.mirror.mirror_index = 4;
  s.mirror.mirror_version = 19045;
  s.mirror.mirror_suffix = "esd";
  s.mirror.mirror_md5 = "0123456789abcdef0123456789abcdef";
  s.mirror.mirror_name = "Windows 10 专业版";
  return s;
}

}  // namespace qx::test
