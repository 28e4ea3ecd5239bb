// The plug-in module's interface (WvHotPlug.dll, exports "GetHotPlugExport" and
// "FreeHotPlugExport"): four operations in this order.
#pragma once
#include <cstdint>

class IWvHotPlugExport {
 public:
  virtual void Release() = 0;
  // Service base address, start JSON, 0; the result is the module's own.
  virtual int Start(const wchar_t* base, const wchar_t* json, int option) = 0;
  virtual void SetUserInfo(const wchar_t* text) = 0;
  virtual void Notify(uint32_t code, const wchar_t* text) = 0;

 protected:
  ~IWvHotPlugExport() = default;
};

using GetHotPlugExportFn = IWvHotPlugExport* (*)();
using FreeHotPlugExportFn = void (*)(IWvHotPlugExport*);
