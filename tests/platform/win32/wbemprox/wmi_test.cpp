// WMI over the machine description: the namespace, the WQL the layer answers, rows, value types,
// faults and the objects' lifetimes.
#include <gtest/gtest.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <windows.h>

#include <string>
#include <vector>

#include "qx/com.h"
#include "qx/faults.h"
#include "qx/testing.h"

namespace {

using qx::machine::Json;

// A COM apartment, the locator and the services of ROOT\CIMV2 for one test.
class Wmi {
 public:
  Wmi() {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(&locator_)),
              S_OK);
  }
  ~Wmi() {
    if (services_) services_->Release();
    if (locator_) locator_->Release();
    CoUninitialize();
  }
  HRESULT Connect(const wchar_t* resource) {
    BSTR name = SysAllocString(resource);
    if (services_) services_->Release();
    services_ = nullptr;
    HRESULT hr = locator_->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services_);
    SysFreeString(name);
    return hr;
  }
  // Every row of the query, each property asked for read with Get (absent ones left out).
  HRESULT Query(const wchar_t* wql, std::vector<IWbemClassObject*>* rows, const wchar_t* language = L"WQL") {
    if (!services_ && Connect(L"ROOT\\CIMV2") != S_OK) return E_FAIL;
    BSTR lang = SysAllocString(language), text = SysAllocString(wql);
    IEnumWbemClassObject* results = nullptr;
    HRESULT hr =
        services_->ExecQuery(lang, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &results);
    SysFreeString(lang);
    SysFreeString(text);
    if (FAILED(hr)) return hr;
    IWbemClassObject* row = nullptr;
    ULONG returned = 0;
    while (results->Next(static_cast<LONG>(WBEM_INFINITE), 1, &row, &returned) == WBEM_S_NO_ERROR && returned)
      rows->push_back(row);
    results->Release();
    return hr;
  }

 private:
  IWbemLocator* locator_ = nullptr;
  IWbemServices* services_ = nullptr;
};

std::wstring Text(IWbemClassObject* row, const wchar_t* name) {
  VARIANT v;
  if (FAILED(row->Get(name, 0, &v, nullptr, nullptr))) return L"<absent>";
  std::wstring text = v.vt == VT_BSTR ? v.bstrVal : L"<type " + std::to_wstring(v.vt) + L">";
  VariantClear(&v);
  return text;
}

void ReleaseAll(std::vector<IWbemClassObject*>& rows) {
  for (auto* r : rows) r->Release();
  rows.clear();
}

TEST(Wmi, OnlyTheCimv2Namespace) {
  qx::test::TempMachine machine;
  Wmi wmi;
  const std::pair<const wchar_t*, HRESULT> cases[] = {{L"ROOT\\CIMV2", S_OK},
                                                      {L"root\\cimv2", S_OK},
                                                      {L"\\\\.\\root\\cimv2", S_OK},
                                                      {L"ROOT\\DEFAULT", WBEM_E_INVALID_NAMESPACE},
                                                      {L"", WBEM_E_INVALID_NAMESPACE}};
  for (const auto& [resource, hr] : cases) EXPECT_EQ(wmi.Connect(resource), hr) << std::hex << hr;
  qx::faults::Add({{"call", "ConnectServer"}, {"error", 2147944122}});
  EXPECT_EQ(wmi.Connect(L"ROOT\\CIMV2"), static_cast<HRESULT>(0x800706BA));
  qx::faults::Clear();
}

TEST(Wmi, TheWqlItAnswers) {
  qx::test::TempMachine machine;
  Wmi wmi;
  struct Case {
    const wchar_t* query;
    HRESULT hr;
    size_t rows;
  } cases[] = {
      {L"SELECT * FROM Win32_OperatingSystem", S_OK, 1},
      {L"select caption, buildnumber from win32_operatingsystem", S_OK, 1},
      {L"SELECT Caption FROM Win32_OperatingSystem WHERE BuildNumber = '19045'", S_OK, 1},
      {L"SELECT Caption FROM Win32_OperatingSystem WHERE ProductType = 1", S_OK, 1},
      {L"SELECT Caption FROM Win32_OperatingSystem WHERE ProductType = 3", S_OK, 0},
      {L"SELECT Caption FROM", WBEM_E_INVALID_QUERY, 0},
      {L"SELECT Caption Win32_OperatingSystem", WBEM_E_INVALID_QUERY, 0},
      {L"SELECT Caption FROM Win32_OperatingSystem WHERE", WBEM_E_INVALID_QUERY, 0},
      {L"SELECT Caption FROM Win32_OperatingSystem WHERE Caption = 'x", WBEM_E_INVALID_QUERY, 0},
      {L"SELECT Caption FROM Win32_OperatingSystem ORDER BY Caption", WBEM_E_INVALID_QUERY, 0},
      {L"DELETE FROM Win32_OperatingSystem", WBEM_E_INVALID_QUERY, 0},
      {L"SELECT * FROM Win32_Nothing", WBEM_E_INVALID_CLASS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.query)));
    std::vector<IWbemClassObject*> rows;
    EXPECT_EQ(wmi.Query(c.query, &rows), c.hr);
    EXPECT_EQ(rows.size(), c.rows);
    ReleaseAll(rows);
  }
  std::vector<IWbemClassObject*> rows;
  EXPECT_EQ(wmi.Query(L"SELECT * FROM Win32_BIOS", &rows, L"SQL"), WBEM_E_INVALID_QUERY_TYPE);
}

TEST(Wmi, RowsFollowTheMachineAndOnlyTheAskedProperties) {
  qx::test::TempMachine machine(Json::parse(
      R"({"windows": {"arch": "x86", "build": 22000, "product_name": "Windows 10 Home"},
          "memory": {"modules": [4294967296, 8589934592]}, "smbios": {"chassis_types": [10, 3]}})"));
  Wmi wmi;
  std::vector<IWbemClassObject*> rows;
  ASSERT_EQ(wmi.Query(L"SELECT Caption, BuildNumber, OSArchitecture FROM Win32_OperatingSystem", &rows), S_OK);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Text(rows[0], L"Caption"), L"Microsoft Windows 10 Home");
  EXPECT_EQ(Text(rows[0], L"buildnumber"), L"22000");
  EXPECT_EQ(Text(rows[0], L"OSArchitecture"), L"32-bit");
  VARIANT v;
  EXPECT_EQ(rows[0]->Get(L"Version", 0, &v, nullptr, nullptr), WBEM_E_NOT_FOUND) << "not asked for";
  ReleaseAll(rows);
  ASSERT_EQ(wmi.Query(L"SELECT Capacity FROM Win32_PhysicalMemory", &rows), S_OK);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(rows[1], L"Capacity"), L"8589934592") << "64-bit counts come as text";
  ReleaseAll(rows);
  ASSERT_EQ(wmi.Query(L"SELECT ChassisTypes FROM Win32_SystemEnclosure", &rows), S_OK);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0]->Get(L"ChassisTypes", 0, &v, nullptr, nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
  LONG first = 0, upper = 0, index = 0;
  int element = 0;
  EXPECT_EQ(SafeArrayGetLBound(v.parray, 1, &first), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(v.parray, 1, &upper), S_OK);
  EXPECT_EQ(upper - first, 1);
  EXPECT_EQ(SafeArrayGetElement(v.parray, &index, &element), S_OK);
  EXPECT_EQ(element, 10);
  EXPECT_EQ(VariantClear(&v), S_OK);
  ReleaseAll(rows);
}

TEST(Wmi, PinnedRowsKeepTheirTypes) {
  qx::test::TempMachine machine(Json::parse(R"({"wmi": {"Win32_DiskDrive": [{
      "Text": "a", "I4": 7, "Numbers": [3, -1], "Nothing": null,
      "I2": {"vt": "VT_I2", "value": -1}, "UI8": {"vt": "VT_UI8", "value": 18446744073709551615},
      "I2s": {"vt": "VT_ARRAY|VT_I2", "value": [-1]}, "Size": {"vt": "VT_BSTR", "value": "1024"}}]}})"));
  Wmi wmi;
  std::vector<IWbemClassObject*> rows;
  ASSERT_EQ(wmi.Query(L"SELECT * FROM Win32_DiskDrive", &rows), S_OK);
  ASSERT_EQ(rows.size(), 1u);
  struct Case {
    const wchar_t* name;
    VARTYPE vt;
  } cases[] = {{L"Text", VT_BSTR}, {L"I4", VT_I4},   {L"Numbers", VT_ARRAY | VT_I4}, {L"Nothing", VT_NULL},
               {L"I2", VT_I2},     {L"UI8", VT_UI8}, {L"I2s", VT_ARRAY | VT_I2},     {L"Size", VT_BSTR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    VARIANT v;
    ASSERT_EQ(rows[0]->Get(c.name, 0, &v, nullptr, nullptr), S_OK);
    EXPECT_EQ(v.vt, c.vt);
    if (c.vt == VT_I2) {
      EXPECT_EQ(v.uiVal, 65535u);
    }
    if (c.vt == VT_UI8) {
      EXPECT_EQ(v.ullVal, 18446744073709551615ull);
    }
    if (c.vt == (VT_ARRAY | VT_I2)) {
      LONG index = 0;
      SHORT element = 0;
      EXPECT_EQ(SafeArrayGetElement(v.parray, &index, &element), S_OK);
      EXPECT_EQ(element, -1);
    }
    EXPECT_EQ(VariantClear(&v), S_OK);
  }
  ReleaseAll(rows);
  EXPECT_EQ(wmi.Query(L"SELECT * FROM Win32_LogicalDisk", &rows), S_OK) << "other classes stay the machine's";
  ReleaseAll(rows);
}

TEST(Wmi, LikeMatchesWithPercentAndUnderscoreAndADoubledBackslash) {
  qx::test::TempMachine machine(Json::parse(R"({"wmi": {"Win32_NetworkAdapter": [
      {"PNPDeviceID": "PCI\\VEN_8086&DEV_15B8"}, {"PNPDeviceID": "pci\\ven_10ec"},
      {"PNPDeviceID": "USB\\VID_0BDA"}, {"PNPDeviceID": "ROOT\\NET\\0000"}, {"Other": 1}]}})"));
  Wmi wmi;
  const std::pair<const wchar_t*, size_t> cases[] = {
      {L"SELECT * FROM Win32_NetworkAdapter where PNPDeviceID like 'PCI\\\\%'", 2},
      {L"SELECT * FROM Win32_NetworkAdapter WHERE PNPDeviceID LIKE '_SB\\\\%'", 1},
      {L"SELECT * FROM Win32_NetworkAdapter WHERE PNPDeviceID LIKE '%0000'", 1},
      {L"SELECT * FROM Win32_NetworkAdapter WHERE PNPDeviceID LIKE '%'", 4},
      {L"SELECT * FROM Win32_NetworkAdapter", 5},
  };
  for (const auto& [query, count] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(query)));
    std::vector<IWbemClassObject*> rows;
    EXPECT_EQ(wmi.Query(query, &rows), S_OK);
    EXPECT_EQ(rows.size(), count);
    ReleaseAll(rows);
  }
}

TEST(Wmi, AdaptersAndDisplaysAreTheDeviceTreesPresentNodes) {
  qx::test::TempMachine machine(Json::parse(R"({"devices": [
      {"instance_id": "PCI\\VEN_8086&DEV_15B8\\1", "class": "Net", "friendly_name": "Intel Ethernet",
       "mac": "04:D4:C4:AA:BB:CC", "speed": 10000000000, "connection_id": "Ethernet"},
      {"instance_id": "PCI\\VEN_10EC&DEV_8168\\1", "class": "Net", "present": false},
      {"instance_id": "ROOT\\NET\\0000", "class": "Net"},
      {"instance_id": "PCI\\VEN_10DE&DEV_1C82\\1", "class": "Display", "friendly_name": "GTX 1050 Ti",
       "adapter_ram": 4294967296}]})"));
  Wmi wmi;
  std::vector<IWbemClassObject*> rows;
  ASSERT_EQ(wmi.Query(L"SELECT NetConnectionID, MACAddress, Speed, Name FROM Win32_NetworkAdapter "
                      L"WHERE PNPDeviceID LIKE 'PCI\\\\%'",
                      &rows),
            S_OK);
  ASSERT_EQ(rows.size(), 1u) << "neither the absent adapter nor the root one";
  EXPECT_EQ(Text(rows[0], L"NetConnectionID"), L"Ethernet");
  EXPECT_EQ(Text(rows[0], L"MACAddress"), L"04:D4:C4:AA:BB:CC");
  EXPECT_EQ(Text(rows[0], L"Speed"), L"10000000000") << "a 64-bit count as text";
  EXPECT_EQ(Text(rows[0], L"Name"), L"Intel Ethernet");
  ReleaseAll(rows);
  ASSERT_EQ(wmi.Query(L"SELECT Name, AdapterRAM FROM Win32_VideoController", &rows), S_OK);
  ASSERT_EQ(rows.size(), 1u);
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(rows[0]->Get(L"AdapterRAM", 0, &v, nullptr, nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(static_cast<uint32_t>(v.lVal), 0xFFFFFFFFu) << "4 GiB does not fit the 32-bit property";
  VariantClear(&v);
  ReleaseAll(rows);
}

TEST(Wmi, EveryObjectGoesWithItsLastRelease) {
  qx::test::TempMachine machine;
  const long before = qx::com::LiveObjects();
  {
    Wmi wmi;
    std::vector<IWbemClassObject*> rows;
    ASSERT_EQ(wmi.Query(L"SELECT * FROM Win32_Processor", &rows), S_OK);
    EXPECT_FALSE(rows.empty());
    EXPECT_GT(qx::com::LiveObjects(), before);
    ReleaseAll(rows);
  }
  EXPECT_EQ(qx::com::LiveObjects(), before);
}

TEST(Wmi, SecurityIsSetOncePerProcess) {
  HRESULT first = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  EXPECT_TRUE(first == S_OK || first == RPC_E_TOO_LATE);
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                 nullptr, EOAC_NONE, nullptr),
            RPC_E_TOO_LATE);
}

}  // namespace
