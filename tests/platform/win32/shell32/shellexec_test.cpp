// ShellExecuteW: web addresses are recorded, everything else is refused.
#include <gtest/gtest.h>
#include <windows.h>

#include "host_files.h"
#include "qx/testing.h"
#include "qx/utf8.h"

namespace {

TEST(ShellExecute, OpensOnlyWebAddresses) {
  qx::test::TempMachine machine;
  struct Case {
    const wchar_t* verb;
    const wchar_t* file;
    INT_PTR want;
  } cases[] = {
      {L"open", L"https://www.example.com/support/5159.html", 42},
      {nullptr, L"HTTP://Example.com", 42},
      {L"open", L"file:///C:/Windows/notepad.exe", SE_ERR_NOASSOC},
      {L"open", L"C:\\Windows\\notepad.exe", SE_ERR_NOASSOC},
      {L"open", L"https://", SE_ERR_NOASSOC},
      {L"open", L"http:///path", SE_ERR_NOASSOC},
      {L"open", L"ftp://example.com", SE_ERR_NOASSOC},
      {L"runas", L"https://example.com", SE_ERR_NOASSOC},
      {L"open", nullptr, SE_ERR_NOASSOC},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    HINSTANCE r = ShellExecuteW(nullptr, c.verb, c.file, nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(r), c.want) << (c.file ? qx::utf8::Encode(c.file) : "null");
    DWORD error = GetLastError();
    EXPECT_EQ(error, c.want == 42 ? 0u : static_cast<DWORD>(ERROR_NO_ASSOCIATION));
  }
  EXPECT_EQ(hostfs::Get("out/shellexecute.jsonl"),
            "{\"owner\":0,\"verb\":\"open\",\"file\":\"https://www.example.com/support/5159.html\","
            "\"parameters\":\"\",\"directory\":\"\",\"show\":1}\n"
            "{\"owner\":0,\"verb\":\"open\",\"file\":\"HTTP://Example.com\",\"parameters\":\"\","
            "\"directory\":\"\",\"show\":1}\n");
}

}  // namespace
