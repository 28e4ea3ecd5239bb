// SIDs, ACLs and a file's DACL kept as SDDL: one for Administrators only refuses other tokens.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host_files.h"
#include "qx/testing.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;

PSID WellKnown(BYTE authority, std::initializer_list<DWORD> subs) {
  SID_IDENTIFIER_AUTHORITY a{{0, 0, 0, 0, 0, authority}};
  DWORD s[8] = {};
  std::copy(subs.begin(), subs.end(), s);
  PSID sid = nullptr;
  EXPECT_TRUE(AllocateAndInitializeSid(&a, static_cast<BYTE>(subs.size()), s[0], s[1], s[2], s[3], s[4], s[5], s[6],
                                       s[7], &sid));
  return sid;
}

EXPLICIT_ACCESS_W Entry(PSID sid, ACCESS_MODE mode, DWORD rights) {
  EXPLICIT_ACCESS_W e{};
  e.grfAccessPermissions = rights;
  e.grfAccessMode = mode;
  e.grfInheritance = NO_INHERITANCE;
  e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  e.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  e.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  return e;
}

// Sets a DACL of these entries on the file; its SDDL as kept beside the file.
std::string Lock(const wchar_t* path, std::vector<EXPLICIT_ACCESS_W> list) {
  PACL acl = nullptr;
  EXPECT_EQ(SetEntriesInAclW(static_cast<ULONG>(list.size()), list.data(), nullptr, &acl), 0u);
  SECURITY_DESCRIPTOR sd{};
  EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
  EXPECT_TRUE(SetFileSecurityW(path, DACL_SECURITY_INFORMATION, &sd)) << GetLastError();
  LocalFree(acl);
  char text[512] = {};
  std::string host = hostfs::Path("drives/C/data/locked.bin");
  ssize_t n = getxattr(host.c_str(), "user.qx.sddl", text, sizeof text);
  return n < 0 ? "" : std::string(text, static_cast<size_t>(n));
}

DWORD OpenError(const wchar_t* path) {
  SetLastError(kUntouched);
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return 0;
}

TEST(FileSecurity, ADaclForAdministratorsOnlyRefusesTokensThatAreNotElevated) {
  qx::test::TempMachine machine;
  if (!hostfs::UserXattrs()) GTEST_SKIP() << "no user extended attributes here";
  hostfs::Put("drives/C/data/locked.bin", "secret");
  const wchar_t* path = L"C:\\data\\locked.bin";
  PSID admins = WellKnown(5, {32, 544});
  PSID users = WellKnown(5, {32, 545});
  struct Row {
    const char* what;
    std::vector<EXPLICIT_ACCESS_W> entries;
    const char* sddl;
    DWORD limitedOpen;
  } rows[] = {
      {"administrators only",
       {Entry(admins, SET_ACCESS, GENERIC_READ | GENERIC_WRITE | DELETE)},
       "D:(A;;0xc0010000;;;BA)",
       ERROR_ACCESS_DENIED},
      {"users too",
       {Entry(admins, SET_ACCESS, GENERIC_ALL), Entry(users, GRANT_ACCESS, GENERIC_READ)},
       "D:(A;;0x10000000;;;BA)(A;;0x80000000;;;BU)",
       0},
      {"users denied",
       {Entry(users, DENY_ACCESS, GENERIC_WRITE), Entry(admins, SET_ACCESS, GENERIC_READ)},
       "D:(D;;0x40000000;;;BU)(A;;0x80000000;;;BA)",
       ERROR_ACCESS_DENIED},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    machine.Set("user.elevated", true);
    EXPECT_EQ(Lock(path, r.entries), r.sddl);
    EXPECT_EQ(OpenError(path), 0u);
    machine.Set("user.elevated", false);
    EXPECT_EQ(OpenError(path), r.limitedOpen);
  }
  // A null DACL lets everyone in again, but only an elevated token may set it.
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_FALSE(SetFileSecurityW(path, DACL_SECURITY_INFORMATION, &open));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  machine.Set("user.elevated", true);
  EXPECT_TRUE(SetFileSecurityW(path, DACL_SECURITY_INFORMATION, &open));
  machine.Set("user.elevated", false);
  EXPECT_EQ(OpenError(path), 0u);
  EXPECT_EQ(FreeSid(admins), nullptr);
  FreeSid(users);
}

// A folder locked to SYSTEM and Administrators with inheritable entries covers what is made in it
// later, files and folders alike: a token that is not elevated neither opens nor makes them.
TEST(FileSecurity, AFolderForSystemAndAdministratorsCoversWhatIsMadeInside) {
  qx::test::TempMachine machine;
  if (!hostfs::UserXattrs()) GTEST_SKIP() << "no user extended attributes here";
  ASSERT_TRUE(CreateDirectoryW(L"C:\\wifi", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"C:\\open", nullptr));
  hostfs::Put("drives/C/open/plain.xml", "x");
  PSID system = WellKnown(5, {18});
  PSID admins = WellKnown(5, {32, 544});
  PSID users = WellKnown(5, {32, 545});
  auto entry = [](PSID sid, DWORD inheritance) {
    EXPLICIT_ACCESS_W e = Entry(sid, SET_ACCESS, GENERIC_ALL);
    e.grfInheritance = inheritance;
    return e;
  };
  const DWORD both = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  std::vector<EXPLICIT_ACCESS_W> locked = {entry(system, both), entry(admins, both)};
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(2, locked.data(), nullptr, &acl), 0u);
  SECURITY_DESCRIPTOR sd{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
  ASSERT_TRUE(SetFileSecurityW(L"C:\\wifi", DACL_SECURITY_INFORMATION, &sd));
  LocalFree(acl);
  char text[512] = {};
  ssize_t n = getxattr(hostfs::Path("drives/C/wifi").c_str(), "user.qx.sddl", text, sizeof text);
  EXPECT_EQ(std::string(text, n < 0 ? 0 : static_cast<size_t>(n)),
            "D:(A;OICI;0x10000000;;;SY)(A;OICI;0x10000000;;;BA)");
  // Made by an elevated token, as netsh run by the product.
  HANDLE h = CreateFileW(L"C:\\wifi\\home.xml", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  machine.Set("user.elevated", false);
  EXPECT_EQ(OpenError(L"C:\\wifi\\home.xml"), DWORD{ERROR_ACCESS_DENIED});
  SetLastError(kUntouched);
  EXPECT_EQ(CreateFileW(L"C:\\wifi\\new.xml", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(OpenError(L"C:\\open\\plain.xml"), 0u);
  // Users let in, or entries that are not handed down, leave what is inside open.
  machine.Set("user.elevated", true);
  struct Row {
    const char* what;
    std::vector<EXPLICIT_ACCESS_W> entries;
  } rows[] = {
      {"users too", {entry(system, both), entry(admins, both), entry(users, both)}},
      {"nothing handed down", {entry(system, NO_INHERITANCE), entry(admins, NO_INHERITANCE)}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    machine.Set("user.elevated", true);
    ASSERT_EQ(SetEntriesInAclW(static_cast<ULONG>(r.entries.size()), r.entries.data(), nullptr, &acl), 0u);
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
    ASSERT_TRUE(SetFileSecurityW(L"C:\\wifi", DACL_SECURITY_INFORMATION, &sd));
    LocalFree(acl);
    machine.Set("user.elevated", false);
    EXPECT_EQ(OpenError(L"C:\\wifi\\home.xml"), 0u);
  }
  FreeSid(system);
  FreeSid(admins);
  FreeSid(users);
}

TEST(FileSecurity, RefusesBrokenDescriptorsAndMissingFiles) {
  qx::test::TempMachine machine;
  SECURITY_DESCRIPTOR sd{};
  EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));
  EXPECT_FALSE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));  // never initialised
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
  EXPECT_FALSE(SetFileSecurityW(L"C:\\none.bin", DACL_SECURITY_INFORMATION, &sd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPLICIT_ACCESS_W byName{};
  byName.grfAccessMode = SET_ACCESS;
  byName.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  byName.Trustee.ptstrName = const_cast<LPWSTR>(L"Administrators");
  PACL acl = nullptr;
  EXPECT_EQ(SetEntriesInAclW(1, &byName, nullptr, &acl), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(acl, nullptr);
}

}  // namespace
