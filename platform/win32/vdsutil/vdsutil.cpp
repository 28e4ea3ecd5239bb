// vdsutil.dll: the message table of the disk service's codes, which FormatMessage reads from the
// module by a code's low 16 bits.
#include <windows.h>

#include <map>

extern "C" {

// The English text of a message id of this module, or null.
__attribute__((visibility("default"))) const wchar_t* QxMessageText(DWORD id) {
  static const std::map<DWORD, const wchar_t*> kTable = {
      {0x2400, L"The operation is not supported by the object."},
      {0x2405, L"The object was not found."},
      {0x2408, L"The extended partition is not empty."},
      {0x240A, L"The operation is not permitted on the specified disk, partition, or volume."},
      {0x2715, L"Some of the properties of the object could not be obtained."},
  };
  auto it = kTable.find(id);
  return it == kTable.end() ? nullptr : it->second;
}
}
