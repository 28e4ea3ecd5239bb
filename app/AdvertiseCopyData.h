// The record the product's windows hand each other with WM_COPYDATA: 536 bytes holding a code and
// the address of a text in the sending process. The address means something only while the send
// that carries it runs, so a receiver takes a record through CopyDataMsg::FromCopyData.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

// A script for the bottom bar's advert page, in text_ptr.
constexpr int32_t kCopyDataAdvertScript = 20002;

struct CopyDataMsg {
  int32_t code = -1;
  char16_t text[260] = {};  // the product never fills it
  uint32_t padding = 0;
  const wchar_t* text_ptr = nullptr;

  // The record a WM_COPYDATA carries: cbData 536 and a text that SendCopyDataMsg of this process
  // is sending right now; null for anything else, so a forged or stale address is never read.
  static const CopyDataMsg* FromCopyData(const COPYDATASTRUCT* data);
};
static_assert(sizeof(CopyDataMsg) == 536, "CopyDataMsg is a fixed message format");
static_assert(offsetof(CopyDataMsg, code) == 0 && offsetof(CopyDataMsg, text) == 4 &&
                  offsetof(CopyDataMsg, text_ptr) == 528,
              "CopyDataMsg field offsets are part of the format");

// WM_COPYDATA (dwData 0) of size bytes at data to the window, waiting until it is handled. False for
// a null window; otherwise whether the window answered non-zero.
bool SendCopyData(const void* data, DWORD size, HWND window, WPARAM wParam);
// SendCopyData of the record (536 bytes), its text registered while the send runs.
bool SendCopyDataMsg(const CopyDataMsg& msg, HWND window, WPARAM wParam);
