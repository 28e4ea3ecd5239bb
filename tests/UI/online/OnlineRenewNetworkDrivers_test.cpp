// The network-driver step's candidate ids and system tag, and the download page's text helpers.
#include "OnlineRenew/OnlineRenewNetworkDrivers.h"

#include <gtest/gtest.h>

#include "OnlineRenew/OnlineRenewDownloadHandler.h"
#include "host_files.h"
#include "qx/testing.h"

namespace {

TEST(NetworkDriverCandidates, AddTheShorterFormsOfEachIdOnce) {
  struct Row {
    const char* what;
    std::vector<std::wstring> ids;
    std::vector<std::wstring> candidates;
  } rows[] = {
      {"four pieces, then a repeat",
       {L"PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043&REV_00", L"PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043"},
       {L"PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043&REV_00", L"PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043",
        L"PCI\\VEN_8086&DEV_15B8"}},
      {"two pieces add only themselves", {L"USB\\VID_0BDA&PID_8153"}, {L"USB\\VID_0BDA&PID_8153"}},
      {"three pieces add their first two",
       {L"PCI\\VEN_10EC&DEV_8168&REV_15"},
       {L"PCI\\VEN_10EC&DEV_8168&REV_15", L"PCI\\VEN_10EC&DEV_8168"}},
      {"empty ids are passed over", {L"", L"PCI\\VEN_1"}, {L"PCI\\VEN_1"}},
      {"nothing", {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(NetworkDriverCandidates(r.ids), r.candidates);
  }
}

TEST(NetworkDriverOsTag, FollowsTheFamilyAndTheArchitecture) {
  struct Row {
    const char* family;
    const char* arch;
    const wchar_t* tag;
  } rows[] = {
      {"win7", "amdx64", L"6.1x64"},   {"win7", "x86", L"6.1x86"},     {"win10", "x86", L"10.0x86"},
      {"win11", "amdx64", L"10.0x64"}, {"win10", "arm64", L"10.0x64"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.family) + " " + r.arch);
    SelectedSystemImageInfo s;
    s.system_val = r.family;
    s.mirror.arch = r.arch;
    EXPECT_EQ(NetworkDriverOsTag(s), r.tag);
  }
}

TEST(DownloadTextHelpers, StopAtTheFirstNulAndTestPathsGivenInUtf8) {
  EXPECT_EQ(ToWideString(std::wstring_view(L"ab\0cd", 5)), L"ab");
  EXPECT_EQ(ToWideString(L""), L"");
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/目录/a.txt", "x");
  EXPECT_TRUE(FileExistsUtf8("C:\\目录\\a.txt"));
  EXPECT_FALSE(FileExistsUtf8("C:\\目录\\b.txt"));
  EXPECT_FALSE(FileExistsUtf8(nullptr));
}

}  // namespace
