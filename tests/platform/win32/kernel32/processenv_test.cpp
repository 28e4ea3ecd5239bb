#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>

#include <set>

#include "qx/testing.h"

namespace {

std::wstring Env(const wchar_t* name) {
  wchar_t buf[512];
  DWORD n = GetEnvironmentVariableW(name, buf, 512);
  return n ? std::wstring(buf, n) : L"<none>";
}

TEST(ProcessEnv, VariablesComeFromTheMachine) {
  qx::test::TempMachine machine(qx::machine::Json::parse(
      R"({"system_drive": "D", "user": {"name": "Ann"}, "environment": {"TEMP": "E:\\t", "OS": "", "QX_X": "1"}})"));
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"SystemRoot", L"D:\\Windows"},
      {L"WINDIR", L"D:\\Windows"},
      {L"ProgramFiles", L"D:\\Program Files"},
      {L"ProgramData", L"D:\\ProgramData"},
      {L"USERPROFILE", L"D:\\Users\\Ann"},
      {L"APPDATA", L"D:\\Users\\Ann\\AppData\\Roaming"},
      {L"LocalAppData", L"D:\\Users\\Ann\\AppData\\Local"},
      {L"TMP", L"D:\\Users\\Ann\\AppData\\Local\\Temp"},
      {L"TEMP", L"E:\\t"},
      {L"OS", L"<none>"},
      {L"qx_x", L"1"},
      {L"HOME", L"<none>"},
      {L"PATH", L"D:\\Windows\\system32;D:\\Windows;D:\\Windows\\System32\\Wbem"},
  };
  for (const auto& [name, value] : cases)
    EXPECT_EQ(Env(name), value) << qx::machine::Json(std::string(name, name + wcslen(name)));
  EXPECT_EQ(GetEnvironmentVariableW(L"HOME", nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  wchar_t small[4];
  EXPECT_EQ(GetEnvironmentVariableW(L"SystemRoot", small, 4), 11u);
  wchar_t buf[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryW(buf, MAX_PATH), 19u);
  EXPECT_EQ(std::wstring(buf), L"D:\\Windows\\system32");
}

TEST(ProcessEnv, Wow64AndBuiltInExports) {
  PVOID old = nullptr;
  SetLastError(0);
  EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(Wow64RevertWow64FsRedirection(old));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetModuleHandleW(L"KERNEL32.DLL"), kernel);
  EXPECT_EQ(GetModuleHandleW(L"user33.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  using IsWow64Fn = BOOL (*)(HANDLE, PBOOL);
  auto fn = reinterpret_cast<IsWow64Fn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")));
  ASSERT_NE(fn, nullptr);
  BOOL wow = TRUE;
  EXPECT_TRUE(fn(GetCurrentProcess(), &wow));
  EXPECT_FALSE(wow);
  EXPECT_EQ(GetProcAddress(kernel, "IsWow64Process3"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  wchar_t buf[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(kernel, buf, MAX_PATH), 32u);
  EXPECT_EQ(std::wstring(buf), L"C:\\Windows\\system32\\kernel32.dll");
}

TEST(ProcessEnv, ConnectionStateFollowsTheNetworkKey) {
  qx::test::TempMachine machine;
  DWORD flags = 0;
  EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, INTERNET_CONNECTION_LAN);
  machine.Set("network.online", false);
  EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, INTERNET_CONNECTION_OFFLINE);
}

TEST(ProcessEnv, UuidsAreRandomVersion4Texts) {
  std::set<std::wstring> seen;
  for (int i = 0; i < 100; ++i) {
    UUID id;
    ASSERT_EQ(UuidCreate(&id), RPC_S_OK);
    RPC_WSTR text = nullptr;
    ASSERT_EQ(UuidToStringW(&id, &text), RPC_S_OK);
    std::wstring s = text;
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s[14], L'4');
    EXPECT_NE(std::wstring(L"89ab").find(s[19]), std::wstring::npos);
    EXPECT_EQ(s.find_first_not_of(L"0123456789abcdef-"), std::wstring::npos);
    seen.insert(s);
    EXPECT_EQ(RpcStringFreeW(&text), RPC_S_OK);
    EXPECT_EQ(text, nullptr);
  }
  EXPECT_EQ(seen.size(), 100u);
  UUID fixed = {0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
  RPC_WSTR text = nullptr;
  UuidToStringW(&fixed, &text);
  EXPECT_EQ(std::wstring(text), L"01234567-89ab-cdef-0123-456789abcdef");
  RpcStringFreeW(&text);
}

}  // namespace
