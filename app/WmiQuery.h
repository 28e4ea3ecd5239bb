// WMI from the product: a session on ROOT\CIMV2 running WQL, a forward cursor over its rows with
// typed readers, and the hardware queries of the information dialog and the system facts. All
// blocking, on the calling thread; a session belongs to the thread that connected it.
#pragma once
#include <wbemcli.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A BSTR argument, freed when the call is over.
class WmiBstr {
 public:
  explicit WmiBstr(const std::wstring& text) : text_(SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()))) {}
  ~WmiBstr() { SysFreeString(text_); }
  WmiBstr(const WmiBstr&) = delete;
  WmiBstr& operator=(const WmiBstr&) = delete;
  operator BSTR() const { return text_; }

 private:
  BSTR text_;
};

// Every backslash doubled, as a WQL literal wants it.
std::wstring EscapeWqlBackslashes(const std::wstring& text);

// The current row of a query and the enumerator it came from; ended when there is no row.
class WmiQueryResult {
 public:
  WmiQueryResult() = default;
  // Takes its own reference to the enumerator and moves to the first row.
  explicit WmiQueryResult(IEnumWbemClassObject* enumerator);
  ~WmiQueryResult();
  WmiQueryResult(const WmiQueryResult& other);
  WmiQueryResult& operator=(const WmiQueryResult& other);

  // Equal when both stand on the same row object (every ended result equals every other).
  bool operator==(const WmiQueryResult& other) const { return row_ == other.row_; }
  bool operator!=(const WmiQueryResult& other) const { return row_ != other.row_; }

  void Next();
  bool GetString(const std::wstring& name, std::wstring& out) const;
  // VT_I4, VT_UI4, VT_INT, VT_UINT as they are; VT_I2, VT_UI2 zero-extended.
  bool GetUInt32(const std::wstring& name, uint32_t& out) const;
  // VT_UI8 only.
  bool GetUInt64(const std::wstring& name, uint64_t& out) const;
  // An array of VT_I4, VT_UI4, VT_I2 or VT_UI2 (16-bit values sign-extended); elements that cannot
  // be read are skipped.
  bool GetIntArray(const std::wstring& name, std::vector<int32_t>& out) const;

 private:
  // The property's value (cleared by the caller), false for a failed read, VT_EMPTY or VT_NULL.
  bool Read(const std::wstring& name, VARIANT* value) const;

  IEnumWbemClassObject* enumerator_ = nullptr;
  IWbemClassObject* row_ = nullptr;
};

class CWmiSession {
 public:
  CWmiSession() = default;
  virtual ~CWmiSession() = default;
  CWmiSession(const CWmiSession&) = delete;
  CWmiSession& operator=(const CWmiSession&) = delete;

  // Connects once: COM in the multithreaded apartment (another apartment already there is used
  // as it is), process security, the locator, ROOT\CIMV2 and its proxy blanket. A failure leaves
  // the session as new.
  bool Connect();
  bool IsConnected() const { return connected_; }
  // Runs the WQL text, backslashes doubled, keeping its rows in place of the previous query's.
  bool ExecQuery(const std::wstring& wql);
  WmiQueryResult Begin() const { return WmiQueryResult(enumerator_); }
  WmiQueryResult End() const { return WmiQueryResult(); }
  // Gives everything up, COM's initialisation too when the session owns one.
  void Release();

 private:
  void Drop();

  IWbemLocator* locator_ = nullptr;
  IWbemServices* services_ = nullptr;
  IEnumWbemClassObject* enumerator_ = nullptr;
  bool connected_ = false;
  bool comInitialised_ = false;
};

struct LogicalDiskInfo {
  std::wstring Name, VolumeName;
  uint64_t Size = 0;
  std::wstring FileSystem;
};
struct NetworkAdapterInfo {
  std::wstring NetConnectionID, MACAddress;
  uint64_t Speed = 0;
};
struct VideoControllerInfo {
  std::wstring Name;
  uint64_t AdapterRAM = 0;
};
struct OperatingSystemInfo {
  std::wstring Caption, BuildNumber, OSArchitecture;
};
struct ProcessorInfo {
  std::wstring Name;
  uint32_t MaxClockSpeed = 0, NumberOfCores = 0;
};
struct BiosInfo {
  std::wstring SMBIOSBIOSVersion, ReleaseDate;
};
struct ComputerSystemInfo {
  std::wstring Manufacturer, Model, Chassis;
};
struct BaseBoardInfo {
  std::wstring Manufacturer, Product;
};

class CWmiHardwareQuery : public CWmiSession {
 public:
  // Connects, up to 11 attempts with pauses of 100, 200 ... 1000 ms between them.
  bool Init();

  // Each appends per accepted row; true when something was appended. False without Init.
  bool QueryLogicalDisks(std::vector<LogicalDiskInfo>& disks);
  bool QueryNetworkAdapters(std::vector<NetworkAdapterInfo>& adapters);
  bool QueryVideoControllers(std::vector<VideoControllerInfo>& controllers);
  bool QueryPhysicalMemory(std::vector<uint64_t>& modules);
  // Each fills from the first row; true when there was one. False without Init.
  bool QueryOperatingSystem(OperatingSystemInfo& os);
  bool QueryProcessor(ProcessorInfo& processor);
  bool QueryBios(BiosInfo& bios);
  bool QueryComputerSystem(ComputerSystemInfo& system);
  bool QueryBaseBoard(BaseBoardInfo& board);

 private:
  // The first row of the query, or the end.
  WmiQueryResult First(const wchar_t* wql);

  bool initialised_ = false;
};
