// Message boxes under a WM_QUIT: the box answers 0, never a button, and the quit stays for the
// loops outside; the next box answers as before.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "qx/machine.h"
#include "qx/testing.h"
#include "qx/ui.h"

namespace {

TEST(MessageBox, AQuitWaitingInTheQueueAnswersZeroAndStays) {
  qx::test::TempMachine machine;
  qx::ui::QueueMessageBoxAnswer(IDNO);
  PostQuitMessage(7);
  EXPECT_EQ(MessageBoxW(nullptr, L"Close?", L"Q", MB_YESNO), 0);
  EXPECT_EQ(MessageBoxW(nullptr, L"Close?", L"Q", MB_OK), 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  // The queued answer was kept for the box after the quit.
  EXPECT_EQ(MessageBoxW(nullptr, L"Close?", L"Q", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, L"Close?", L"Q", MB_YESNO), IDYES);
  std::ifstream in(qx::machine::HostPath("out/messageboxes.jsonl"));
  std::string answers;
  for (std::string line; std::getline(in, line);)
    answers += std::to_string(qx::machine::Json::parse(line)["answer"].get<int>()) + " ";
  EXPECT_EQ(answers, "0 0 7 6 ");
}

}  // namespace
