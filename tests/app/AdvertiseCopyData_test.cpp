// The WM_COPYDATA record between the product's windows: its bytes, the send, and what a receiver
// takes from a message.
#include "AdvertiseCopyData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "qx/testing.h"

namespace {

// A fresh record, byte by byte: code -1, then 520 + 4 + 8 zero bytes.
TEST(CopyDataMsg, AFreshRecordIsMinusOneAndZeros) {
  const CopyDataMsg msg;
  unsigned char expected[536] = {};
  std::memset(expected, 0xFF, 4);
  EXPECT_EQ(std::memcmp(&msg, expected, sizeof expected), 0);
}

// What the receiving window saw: FromCopyData's answer and the text, for each WM_COPYDATA.
struct Received {
  bool took = false;
  std::wstring text;
  WPARAM wParam = 0;
};
std::vector<Received> g_received;
// Run once, at the next WM_COPYDATA, before it is looked at.
std::function<void()> g_whileReceiving;

LRESULT CALLBACK ReceiverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_COPYDATA) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (auto nested = std::exchange(g_whileReceiving, nullptr)) nested();
  const CopyDataMsg* record = CopyDataMsg::FromCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
  g_received.push_back({record != nullptr, record ? record->text_ptr : L"", wParam});
  return record ? 1 : 0;
}

// A record of code 20002 carrying the text's address.
CopyDataMsg ScriptRecord(const wchar_t* text) {
  CopyDataMsg msg;
  msg.code = kCopyDataAdvertScript;
  msg.text_ptr = text;
  return msg;
}

class CopyDataSend : public ::testing::Test {
 protected:
  void SetUp() override {
    g_received.clear();
    g_whileReceiving = nullptr;
    WNDCLASSW wc{};
    wc.lpfnWndProc = ReceiverProc;
    wc.lpszClassName = L"QxCopyDataReceiver";
    RegisterClassW(&wc);
    receiver_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(receiver_, nullptr);
  }
  void TearDown() override { DestroyWindow(receiver_); }

  qx::test::TempMachine machine_;
  HWND receiver_ = nullptr;
};

TEST_F(CopyDataSend, TheReceiverTakesTheRecordWhileItsTextIsBeingSent) {
  const std::wstring script = L"adStatus('downloading;100')";
  EXPECT_TRUE(SendCopyDataMsg(ScriptRecord(script.c_str()), receiver_, 0));
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_TRUE(g_received[0].took);
  EXPECT_EQ(g_received[0].text, script);
  EXPECT_EQ(g_received[0].wParam, 0u);
}

TEST_F(CopyDataSend, OnlyA536ByteRecordWhoseTextIsBeingSentIsTaken) {
  const std::wstring sent = L"sent", other = L"never sent";
  struct Case {
    const char* what;
    DWORD size;
    const wchar_t* text;
    bool taken;
  } cases[] = {
      {"536 bytes", 536, sent.c_str(), true},  {"535 bytes", 535, sent.c_str(), false},
      {"537 bytes", 537, sent.c_str(), false}, {"a forged address", 536, other.c_str(), false},
      {"a null address", 536, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_received.clear();
    const CopyDataMsg record = ScriptRecord(c.text);
    alignas(CopyDataMsg) unsigned char bytes[537] = {};
    std::memcpy(bytes, &record, sizeof record);
    COPYDATASTRUCT data{0, c.size, bytes};
    // Sent while a send of `sent` runs: that text is registered, the case's record is the rest.
    g_whileReceiving = [&] { SendMessageW(receiver_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)); };
    SendCopyDataMsg(ScriptRecord(sent.c_str()), receiver_, 0);
    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[0].took, c.taken);
  }
}

TEST_F(CopyDataSend, ARecordKeptAfterItsSendHasAnExpiredText) {
  const std::wstring script = L"adStatus('x')";
  const CopyDataMsg msg = ScriptRecord(script.c_str());
  ASSERT_TRUE(SendCopyDataMsg(msg, receiver_, 0));
  EXPECT_FALSE(SendCopyData(&msg, sizeof msg, receiver_, 0));
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_TRUE(g_received[0].took);
  EXPECT_FALSE(g_received[1].took);
}

TEST_F(CopyDataSend, ANullWindowSendsNothing) {
  CopyDataMsg msg;
  EXPECT_FALSE(SendCopyDataMsg(msg, nullptr, 0));
  EXPECT_FALSE(SendCopyData(&msg, sizeof msg, nullptr, 0));
  EXPECT_TRUE(g_received.empty());
}

}  // namespace
