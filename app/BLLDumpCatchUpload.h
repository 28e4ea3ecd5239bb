// Crash reporting: the crash module's loader, and the observer that reports the first caught
// fault of the process to the maker's crash host.
#pragma once
#include <windows.h>

#include <atomic>
#include <map>
#include <string>

#include "DumpCatch.h"

class CCatchHelperDll {
 public:
  // Loads the module; a failure shows its message box and leaves no interface.
  CCatchHelperDll();
  // The module stays loaded: the fault handlers it installed may still run.
  virtual ~CCatchHelperDll() = default;
  virtual bool UnloadModule();
  virtual bool LoadModule();
  virtual bool FreeModule();
  virtual void ResetFields();
  virtual void ReleaseModule();
  IDumpCatchMgrExport* GetInterface() const { return interface_; }

 private:
  HMODULE module_ = nullptr;
  GetDumpCatchMgrExportFn export_ = nullptr;
  IDumpCatchMgrExport* interface_ = nullptr;
};

class CBLLDumpCatchUpload : public CDumpCatchObserverBase {
 public:
  CBLLDumpCatchUpload() = default;
  virtual ~CBLLDumpCatchUpload() = default;
  // Only the first call of the process posts (two faulting threads post once); answers 1.
  int OnExceptionCaught(EXCEPTION_POINTERS* pointers, const char* text) override;
  virtual void SetFormFields(const std::string& vform, const std::string& uid, const std::string& mcode);
  // The form body: the four fields percent-encoded, in key order.
  std::string BuildForm(EXCEPTION_POINTERS* pointers, const char* text);

 private:
  std::atomic<int> uploads_{0};
  std::map<std::string, std::string> fields_;
};

// Start-up's wiring: the loader, the observer registered with the module; the destructor
// unregisters the observer before deleting it (a later fault then posts nothing).
class CrashReporting {
 public:
  CrashReporting();
  ~CrashReporting();
  CrashReporting(const CrashReporting&) = delete;
  CrashReporting& operator=(const CrashReporting&) = delete;
  bool Registered() const { return catcher_ != nullptr; }

 private:
  CCatchHelperDll* loader_;
  CBLLDumpCatchUpload* observer_;
  IDumpCatch* catcher_ = nullptr;
};
