// The crash module's interfaces (catchhelper.dll, export "getBLLDumpCatchMgrExportInterface"):
// the export's interface hands out the dump-catch object (slot 0), which registers an observer
// (slot 0) and unregisters it (slot 1). The observer is called once per caught fault.
#pragma once
#include <windows.h>

// What an exception filter receives, as the crash module fills it for a caught fault.
#ifndef QX_EXCEPTION_POINTERS
#define QX_EXCEPTION_POINTERS
struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  void* ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[15];
};
struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord;
  void* ContextRecord;
};
#endif

class CDumpCatchObserverBase {
 public:
  // The fault's pointers (or null) and a text in the ANSI code page; answers 1.
  virtual int OnExceptionCaught(EXCEPTION_POINTERS* pointers, const char* text) = 0;

 protected:
  ~CDumpCatchObserverBase() = default;
};

class IDumpCatch {
 public:
  virtual void Register(CDumpCatchObserverBase* observer) = 0;
  virtual void Unregister(CDumpCatchObserverBase* observer) = 0;

 protected:
  ~IDumpCatch() = default;
};

class IDumpCatchMgrExport {
 public:
  virtual IDumpCatch* GetDumpCatch() = 0;

 protected:
  ~IDumpCatchMgrExport() = default;
};

using GetDumpCatchMgrExportFn = IDumpCatchMgrExport* (*)();
