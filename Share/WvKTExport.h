// The sibling product's module (wvkt.dll) and the singleton that owns it. What the interfaces'
// operations mean is the module's; only their order, arguments and results are fixed here.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "Singleton.h"

// Eleven operations; the eleventh is called before the module is let go.
class IWvKTInner {
 public:
  virtual void Operation1() = 0;
  virtual void Operation2() = 0;
  virtual void Operation3() = 0;
  virtual void Operation4() = 0;
  virtual void Operation5() = 0;
  virtual void Operation6() = 0;
  virtual void Operation7() = 0;
  virtual void Operation8() = 0;
  virtual void Operation9() = 0;
  virtual void Operation10() = 0;
  virtual void Close() = 0;

 protected:
  ~IWvKTInner() = default;
};

// Six operations: the fifth hands out the inner interface, the sixth a 64-bit value.
class IWvKTExport {
 public:
  virtual void Operation1() = 0;
  virtual void Operation2() = 0;
  virtual void Operation3() = 0;
  virtual void Operation4() = 0;
  virtual IWvKTInner* GetInner() = 0;
  virtual int64_t QueryValue() = 0;

 protected:
  ~IWvKTExport() = default;
};

// Loads wvkt.dll on construction; a missing module ends the process after a message.
class CWvKTExportModule {
 public:
  CWvKTExportModule();
  ~CWvKTExportModule();
  CWvKTExportModule(const CWvKTExportModule&) = delete;
  CWvKTExportModule& operator=(const CWvKTExportModule&) = delete;

  // The module's export interface; null without the module or its "GetExport".
  IWvKTExport* GetExportInterface();
  // Closes the inner interface, calls "FreeExport" when it was resolved and unloads the module.
  void Release();

 private:
  using GetExportFn = IWvKTExport* (*)();
  using FreeExportFn = void (*)();

  HMODULE module_ = nullptr;
  GetExportFn getExport_ = nullptr;
  FreeExportFn freeExport_ = nullptr;
};

class CWvKTExportMgr : public ShareCode::SingletonCls<CWvKTExportMgr> {
 public:
  CWvKTExportMgr() = default;
  ~CWvKTExportMgr() override;

  // The module object, made (and the module loaded) on first use.
  CWvKTExportModule* GetModule();
  IWvKTExport* GetExport();
  // The export interface's fifth and sixth operations; null and 0 without an interface.
  IWvKTInner* GetInnerInterface();
  int64_t QueryExportValue();

 private:
  std::mutex mutex_;
  std::unique_ptr<CWvKTExportModule> module_;  // mutex_
};
