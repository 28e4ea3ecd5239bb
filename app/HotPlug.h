// The plug-in module: loading it (or a do-nothing stand-in), its start with the client's JSON,
// the UI events it is told of, and its teardown.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "WvHotPlugExport.h"

// Used when the module or its "GetHotPlugExport" is missing: every operation does nothing.
class WvHotPlugExportFake final : public IWvHotPlugExport {
 public:
  void Release() override {}
  int Start(const wchar_t*, const wchar_t*, int) override { return 0; }
  void SetUserInfo(const wchar_t*) override {}
  void Notify(uint32_t, const wchar_t*) override {}
};

class WvHotPlugExportHolder {
 public:
  // The process-wide slot; null until the start makes the holder.
  static WvHotPlugExportHolder*& Instance();

  // LoadHotPlugModule: "WvHotPlug.dll", else "WvHotPlug.node."; neither gives one message box
  // when showError is set, and the holder keeps no module.
  explicit WvHotPlugExportHolder(bool showError);
  ~WvHotPlugExportHolder() = default;

  // The cached interface; else the module's; else the fake.
  IWvHotPlugExport* GetExport();
  // To the slot's holder, with "" for null; dropped when the slot is empty.
  static void Notify(WvHotPlugExportHolder*& slot, uint32_t code, const wchar_t* text);
  // Release on the interface, then "FreeHotPlugExport" (never with the fake) and unload.
  void Unload();
  // Unload, delete the holder and clear the slot.
  static void Reset(WvHotPlugExportHolder*& slot);

 private:
  HMODULE module_ = nullptr;
  GetHotPlugExportFn getExport_ = nullptr;
  FreeHotPlugExportFn freeExport_ = nullptr;
  IWvHotPlugExport* export_ = nullptr;
};

// The first with one trailing backslash dropped, a backslash unless the second starts with one,
// and the second; either alone when the other is empty.
std::wstring JoinPath(const std::wstring& first, const std::wstring& second);
// The start JSON: doloadinfo (the load information's "res"), key, m_id, package_name, savedir,
// u_id, version_information; compact, members in name order, non-ASCII as UTF-8.
std::wstring BuildHotPlugStartJson(const std::wstring& configIni);
// Loads the module into an empty slot and starts it; skipped (with a log line) without the
// user module or a content host.
void StartHotPlugModule(WvHotPlugExportHolder*& slot, const std::wstring& configIni);
void StartHotPlugModuleWithConfig(WvHotPlugExportHolder*& slot);
