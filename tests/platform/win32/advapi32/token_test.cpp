// Tokens by the machine's user, linked halves, privileges and impersonation.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>
#include <wtsapi32.h>

#include <string>
#include <vector>

#include "qx/testing.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;

struct TokenFacts {
  DWORD type = 0;
  DWORD elevated = 0;
  DWORD adminGroup = 0;  // attributes of S-1-5-32-544, 0 when absent
};

TokenFacts Facts(HANDLE token) {
  TokenFacts f;
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenElevationType, &f.type, sizeof f.type, &size));
  TOKEN_ELEVATION e{};
  EXPECT_TRUE(GetTokenInformation(token, TokenElevation, &e, sizeof e, &size));
  f.elevated = e.TokenIsElevated;
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buffer(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), size, &size));
  auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    auto* sid = static_cast<const SID*>(groups->Groups[i].Sid);
    if (sid->SubAuthorityCount == 2 && sid->SubAuthority[0] == 32 && sid->SubAuthority[1] == 544)
      f.adminGroup = groups->Groups[i].Attributes;
  }
  return f;
}

HANDLE ProcessToken(DWORD access = TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES) {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
  return token;
}

TEST(Tokens, FollowTheUserAndComeInLinkedPairsForAdministrators) {
  constexpr DWORD kEnabledOwner = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED | SE_GROUP_OWNER;
  struct Row {
    const char* what;
    bool admin, elevated;
    TokenFacts own;
    DWORD linkedError;  // 0: a linked token with the other facts
    TokenFacts linked;
  } rows[] = {
      {"elevated administrator", true, true, {2, 1, kEnabledOwner}, 0, {3, 0, SE_GROUP_USE_FOR_DENY_ONLY}},
      {"administrator not elevated", true, false, {3, 0, SE_GROUP_USE_FOR_DENY_ONLY}, 0, {2, 1, kEnabledOwner}},
      {"plain user", false, true, {1, 0, 0}, ERROR_NO_SUCH_LOGON_SESSION, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(qx::machine::Json{{"user", {{"admin", r.admin}, {"elevated", r.elevated}}}});
    HANDLE token = ProcessToken();
    TokenFacts own = Facts(token);
    EXPECT_EQ(own.type, r.own.type);
    EXPECT_EQ(own.elevated, r.own.elevated);
    EXPECT_EQ(own.adminGroup, r.own.adminGroup);
    EXPECT_EQ(IsUserAnAdmin(), r.own.elevated ? TRUE : FALSE);

    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    SetLastError(kUntouched);
    BOOL ok = GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size);
    if (r.linkedError) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), r.linkedError);
    } else {
      ASSERT_TRUE(ok);
      TokenFacts other = Facts(linked.LinkedToken);
      EXPECT_EQ(other.type, r.linked.type);
      EXPECT_EQ(other.elevated, r.linked.elevated);
      EXPECT_EQ(other.adminGroup, r.linked.adminGroup);
      // Acting with the linked token changes what the thread is.
      ASSERT_TRUE(SetThreadToken(nullptr, linked.LinkedToken));
      EXPECT_EQ(IsUserAnAdmin(), r.linked.elevated ? TRUE : FALSE);
      ASSERT_TRUE(SetThreadToken(nullptr, nullptr));
      EXPECT_EQ(IsUserAnAdmin(), r.own.elevated ? TRUE : FALSE);
      CloseHandle(linked.LinkedToken);
    }
    CloseHandle(token);
  }
}

TEST(Tokens, TheConsoleUsersTokenIsTheLimitedHalf) {
  qx::test::TempMachine machine;  // elevated administrator
  HANDLE user = nullptr;
  ASSERT_TRUE(WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &user));
  EXPECT_EQ(Facts(user).type, static_cast<DWORD>(TokenElevationTypeLimited));
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(user, TokenLinkedToken, &linked, sizeof linked, &size));
  EXPECT_EQ(Facts(linked.LinkedToken).type, static_cast<DWORD>(TokenElevationTypeFull));
  CloseHandle(linked.LinkedToken);
  CloseHandle(user);
}

TEST(Tokens, QueriesNeedTheRightAndRoom) {
  qx::test::TempMachine machine;
  HANDLE noQuery = ProcessToken(TOKEN_ADJUST_PRIVILEGES);
  DWORD type = kUntouched, size = 0;
  EXPECT_FALSE(GetTokenInformation(noQuery, TokenElevationType, &type, sizeof type, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE token = ProcessToken();
  EXPECT_FALSE(GetTokenInformation(token, TokenElevationType, &type, 2, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, sizeof(DWORD));
  EXPECT_EQ(type, kUntouched);
  EXPECT_FALSE(GetTokenInformation(reinterpret_cast<HANDLE>(0x7FF0), TokenElevationType, &type, 4, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(noQuery);
  CloseHandle(token);
}

TEST(Privileges, LookUpByNameWithoutCase) {
  struct Row {
    const wchar_t* name;
    DWORD luid;
    DWORD error;
  } rows[] = {
      {L"SeShutdownPrivilege", 19, 0},
      {L"sedebugprivilege", 20, 0},
      {L"SeSystemEnvironmentPrivilege", 22, 0},
      {L"SeNoSuchPrivilege", 0, ERROR_NO_SUCH_PRIVILEGE},
  };
  for (const Row& r : rows) {
    LUID luid{kUntouched, 0};
    SetLastError(kUntouched);
    BOOL ok = LookupPrivilegeValueW(nullptr, r.name, &luid);
    EXPECT_EQ(ok, r.error ? FALSE : TRUE);
    EXPECT_EQ(GetLastError(), r.error ? r.error : kUntouched);
    EXPECT_EQ(luid.LowPart, r.error ? kUntouched : r.luid);
  }
}

// Enables one privilege in the token; the adjustment's result and last error.
std::pair<BOOL, DWORD> Enable(HANDLE token, const wchar_t* name) {
  TOKEN_PRIVILEGES p{};
  p.PrivilegeCount = 1;
  p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &p.Privileges[0].Luid));
  SetLastError(kUntouched);
  BOOL ok = AdjustTokenPrivileges(token, FALSE, &p, sizeof p, nullptr, nullptr);
  return {ok, GetLastError()};
}

TEST(Privileges, ALimitedTokenHoldsFewAndShutdownAmongThem) {
  struct Row {
    const char* what;
    bool admin, elevated;
    const wchar_t* name;
    DWORD error;
  } rows[] = {
      {"full, debug", true, true, SE_DEBUG_NAME, ERROR_SUCCESS},
      {"limited, debug", true, false, SE_DEBUG_NAME, ERROR_NOT_ALL_ASSIGNED},
      {"limited, shutdown", true, false, SE_SHUTDOWN_NAME, ERROR_SUCCESS},
      {"plain, backup", false, false, SE_BACKUP_NAME, ERROR_NOT_ALL_ASSIGNED},
      {"plain, shutdown", false, false, SE_SHUTDOWN_NAME, ERROR_SUCCESS},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(qx::machine::Json{{"user", {{"admin", r.admin}, {"elevated", r.elevated}}}});
    HANDLE token = ProcessToken();
    auto [ok, error] = Enable(token, r.name);
    EXPECT_TRUE(ok);  // not holding a privilege is no failure of the call
    EXPECT_EQ(error, r.error);
    CloseHandle(token);
  }
  qx::test::TempMachine machine;
  HANDLE readOnly = ProcessToken(TOKEN_QUERY);
  EXPECT_FALSE(Enable(readOnly, SE_SHUTDOWN_NAME).first);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(readOnly);
}

}  // namespace
