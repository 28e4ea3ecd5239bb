// Physical disks by their storage device descriptor: the disk number behind a drive letter, and a
// disk's vendor, product, revision and serial texts. One thread per object.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "UniteBase.h"

struct HDInfo {
  std::wstring vendor;
  std::wstring product;
  std::wstring revision;
  std::wstring serialNumber;
};

// The ANSI text at `offset` of a descriptor of `returned` bytes, trimmed: only bytes the device
// returned are read, at most 259 of them; an offset past them gives the empty text. Offset 0
// reads the descriptor's own start, as Windows callers do.
std::wstring ReadDescriptorText(const BYTE* descriptor, DWORD returned, DWORD offset);

class CHardDiskInfo : public CUniteBase {
 public:
  CHardDiskInfo() { clearHDInfo(); }
  ~CHardDiskInfo() override { disks_.clear(); }

  // Empties the disk list.
  void Reset() override { clearHDInfo(); }
  virtual void clearHDInfo() { disks_.clear(); }

  // The disk number of "\\.\X:", or -1 with the error text set.
  int getPhysicalDriveFromPartitionLetter(char letter);
  int getPhysicalDriveFromPartitionLetter(const std::string& letter);
  // The four texts of the device's descriptor; false (the texts empty) when it cannot be had.
  bool getHDInfo(const std::string& devicePath, HDInfo& info);
  bool getHDInfoByIndex(unsigned index, HDInfo& info);
  // The disk that holds the system directory.
  bool getSystemHDInfo(HDInfo& info);
  // Disks 0, 1, ... up to the first that fails (at most 16) into the list; true when any.
  bool enumHDInfo();
  const std::vector<HDInfo>& Disks() const { return disks_; }

 private:
  std::vector<HDInfo> disks_;
};
