// Processor identification: the one-leaf CPUID query and the processor text of the machine id.
#pragma once
#include <windows.h>

#include <string>

class CCPUID {
 public:
  struct Registers {
    DWORD eax = 0;
    DWORD ebx = 0;
    DWORD ecx = 0;
    DWORD edx = 0;
  };

  CCPUID();
  virtual ~CCPUID();
  virtual bool Init();
  // Run by the destructor.
  virtual bool Release();
  // Run by the constructor.
  virtual void OnCreate();

  // CPUID of the leaf and subleaf.
  Registers Query(DWORD leaf, DWORD subleaf = 0) const;
};

// Leaf 1 as "%08X%08X" of EDX and EAX: 16 upper-case hex digits.
std::wstring GetCpuIdString();
