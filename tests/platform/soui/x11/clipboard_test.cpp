// The clipboard on a real display, checked by xclip from outside.
#include <gtest/gtest.h>
#include <windows.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "../../../support/run_tool.h"
#include "qx/selection.h"
#include "qx/testing.h"
#include "qx/utf16.h"

extern char** environ;

namespace {

class ClipboardOnDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qx::selection::Available()) GTEST_SKIP() << "needs a display";
  }
  // Taking the selection back ends any xclip still serving it.
  void TearDown() override { Put(L"done"); }

  static void Put(const std::wstring& text) {
    const std::string bytes = qx::utf16::Encode(text) + std::string(2, '\0');
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, h));
    ASSERT_TRUE(CloseClipboard());
  }
  // The clipboard's Unicode text block's bytes, or "<none>".
  static std::string Got() {
    EXPECT_TRUE(OpenClipboard(nullptr));
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    std::string bytes = h ? std::string(static_cast<const char*>(GlobalLock(h)), GlobalSize(h)) : "<none>";
    if (h) GlobalUnlock(h);
    CloseClipboard();
    return bytes;
  }
  static std::string Xclip(const std::vector<std::string>& args) {
    auto r = qx::test::RunProgram("/usr/bin/xclip", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  // xclip -i of a file: it forks a server of its own and ends, its output going nowhere.
  static void XclipIn(const std::string& path) {
    const char* argv[] = {"/usr/bin/xclip", "-i", "-selection", "clipboard", path.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Its server may not have told the display yet.
    for (int i = 0; i < 5000 && !qx::selection::OwnedElsewhere(); ++i) usleep(1000);
    ASSERT_TRUE(qx::selection::OwnedElsewhere());
  }
  std::string File(const std::string& data) {
    std::string path = machine_.Path("selection.txt");
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  qx::test::TempMachine machine_;
};

TEST_F(ClipboardOnDisplayTest, OurTextIsTheSelectionInEachTarget) {
  Put(L"青岫 PE");
  EXPECT_EQ(Xclip({"-o", "-selection", "clipboard"}), "青岫 PE");
  EXPECT_EQ(Xclip({"-o", "-selection", "clipboard", "-t", "STRING"}), "?? PE") << "Latin-1, others as '?'";
  const std::string targets = Xclip({"-o", "-selection", "clipboard", "-t", "TARGETS"});
  for (const char* target : {"TARGETS", "UTF8_STRING", "STRING"}) EXPECT_NE(targets.find(target), std::string::npos);

  // Larger than one piece: sent in INCR pieces.
  std::wstring large(1 << 20, L'a');
  large += L"尾";
  Put(large);
  EXPECT_EQ(Xclip({"-o", "-selection", "clipboard"}), std::string(1 << 20, 'a') + "尾");
}

TEST_F(ClipboardOnDisplayTest, AnotherClientsTextIsReadAsUtf16) {
  XclipIn(File("栖云 from xclip"));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(Got(), qx::utf16::Encode(L"栖云 from xclip") + std::string(2, '\0'));
}

TEST_F(ClipboardOnDisplayTest, ASelectionOverSixteenMebibytesReadsAsNothing) {
  XclipIn(File(std::string(20u << 20, 'z')));
  EXPECT_EQ(Got(), "<none>");
  // Under the limit it comes whole (INCR from xclip too).
  Put(L"ours again");  // so that the next owner is seen taking it
  XclipIn(File(std::string(3u << 20, 'y')));
  EXPECT_EQ(Got().size(), (3u << 20) * 2 + 2);
}

}  // namespace
