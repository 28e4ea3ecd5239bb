// The clipboard across threads and processes: `qxdev clipboard` is the other process.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host_files.h"
#include "qx/testing.h"
#include "qx/utf16.h"
#include "qxdev_child.h"
#include "run_tool.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;

class ClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("QX_BACKEND", "headless", 1); }
  void TearDown() override { CloseClipboard(); }
  qx::test::TempMachine machine_;
};

HGLOBAL Block(const std::string& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

std::string Utf16z(const std::wstring& text) { return qx::utf16::Encode(text) + std::string(2, '\0'); }

void Put(UINT format, const std::string& bytes) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(SetClipboardData(format, Block(bytes)));
  ASSERT_TRUE(CloseClipboard());
}

std::string Got(UINT format) {
  EXPECT_TRUE(OpenClipboard(nullptr));
  HANDLE h = GetClipboardData(format);
  std::string bytes = h ? std::string(static_cast<const char*>(GlobalLock(h)), GlobalSize(h)) : "<none>";
  if (h) GlobalUnlock(h);
  CloseClipboard();
  return bytes;
}

qx::test::ToolResult Qxdev(const std::vector<std::string>& args) { return qx::test::RunTool("qxdev", args); }

TEST_F(ClipboardTest, CallsOfAThreadThatHasNotOpenedItFailWithNotOpen) {
  struct Case {
    const char* what;
    bool openElsewhere;
  } cases[] = {{"nobody has it open", false}, {"another thread has it open", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.openElsewhere) {
      ASSERT_TRUE(OpenClipboard(nullptr));
    }
    std::thread([] {
      struct Call {
        const char* what;
        bool (*run)();
      } calls[] = {
          {"CloseClipboard", [] { return CloseClipboard() != FALSE; }},
          {"EmptyClipboard", [] { return EmptyClipboard() != FALSE; }},
          {"SetClipboardData", [] { return SetClipboardData(CF_UNICODETEXT, Block(Utf16z(L"x"))) != nullptr; }},
          {"GetClipboardData", [] { return GetClipboardData(CF_UNICODETEXT) != nullptr; }},
      };
      for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        SetLastError(kUntouched);
        EXPECT_FALSE(call.run());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
      }
    }).join();
    CloseClipboard();
  }
}

TEST_F(ClipboardTest, OpenOnAnotherThreadOrProcessIsRefusedAndADeadHolderIsTakenOver) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  std::thread([] {
    SetLastError(kUntouched);
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }).join();
  EXPECT_TRUE(OpenClipboard(nullptr)) << "open again on the thread that has it";
  ASSERT_TRUE(CloseClipboard());

  // A thread that ends without closing it.
  std::thread([] { EXPECT_TRUE(OpenClipboard(nullptr)); }).join();
  EXPECT_TRUE(OpenClipboard(nullptr)) << "the dead thread's hold is taken over";
  ASSERT_TRUE(CloseClipboard());

  qx::test::QxdevChild holder({"clipboard", "hold"});
  ASSERT_EQ(holder.Line(), "held");
  SetLastError(kUntouched);
  EXPECT_FALSE(OpenClipboard(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  auto other = Qxdev({"clipboard", "get"});
  EXPECT_EQ(other.exitCode, 1) << "a third process is refused as well";
  holder.Kill();
  EXPECT_TRUE(OpenClipboard(nullptr)) << "the killed process's hold is taken over";
}

TEST_F(ClipboardTest, TextCrossesProcessesAsUtf16WithItsZero) {
  Put(CF_UNICODETEXT, Utf16z(L"青岫 PE 🙂"));
  EXPECT_EQ(hostfs::Get("clipboard/13.bin"), Utf16z(L"青岫 PE 🙂"));
  auto got = Qxdev({"clipboard", "get"});
  EXPECT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(got.out, "青岫 PE 🙂\n");

  auto set = Qxdev({"clipboard", "set", "栖云 second"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(Got(CF_UNICODETEXT), Utf16z(L"栖云 second"));

  // A block larger than its text keeps the text and its zero only.
  Put(CF_UNICODETEXT, Utf16z(L"ab") + std::string(6, 'x'));
  EXPECT_EQ(Qxdev({"clipboard", "get"}).out, "ab\n");
  EXPECT_EQ(hostfs::Get("clipboard/13.bin"), Utf16z(L"ab"));
}

TEST_F(ClipboardTest, EmptyingDropsTheOtherFormatsAndBlocksStayUntilTheClipboardChanges) {
  Put(CF_UNICODETEXT, Utf16z(L"text"));
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(SetClipboardData(7, Block("seven")));  // added without emptying
  ASSERT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(7));

  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE first = GetClipboardData(7);
  EXPECT_EQ(GetClipboardData(7), first) << "the same block while the data stays";
  ASSERT_TRUE(CloseClipboard());

  Put(CF_UNICODETEXT, Utf16z(L"new"));
  EXPECT_FALSE(IsClipboardFormatAvailable(7));
  EXPECT_FALSE(hostfs::Exists("clipboard/7.bin"));
  ASSERT_TRUE(OpenClipboard(nullptr));
  SetLastError(kUntouched);
  EXPECT_EQ(GetClipboardData(7), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_EQ(Qxdev({"clipboard", "get"}).exitCode, 1) << "held by this thread";
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(Qxdev({"clipboard", "get"}).out, "new\n");
}

TEST_F(ClipboardTest, AnEmptyClipboardReadsAsNothing) {
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(Got(CF_UNICODETEXT), "<none>");
  EXPECT_EQ(Qxdev({"clipboard", "get"}).out, "empty\n");
}

}  // namespace
