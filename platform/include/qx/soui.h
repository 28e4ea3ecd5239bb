// Toolkit internals for its own sources and tests.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SEvents.h"
#include "SRender-i.h"

namespace SOUI {
class SHostWnd;
class SWindow;
struct ISwndContainer;
}  // namespace SOUI

namespace SOUI::internal {

void SetUiThread();
// Sees each fired event once, before its slots (tests).
std::function<void(EventArgs*)>& EventObserver();
// Every toolkit timer of the window goes.
void KillAllTimers(ULONG_PTR swnd);
// Starts the timers that windows of the container set before it had a native window.
void ArmPendingTimers(ISwndContainer* container);
// Sees each modal dialog's loop start (started true) and end: its window and layout name (tests).
std::function<void(HWND, const std::wstring&, bool started)>& ModalObserver();
// Sees each top-level window's first frame as NoteFirstFrame notes it, the display's copy done (tests).
std::function<void(HWND)>& FrameObserver();
// A host window was made: the process's first one starts the driver file QX_DRIVER named.
void StartDriverFile();
// The window a press at `under` goes to: `under`, or the caption it lies on when it and every
// window between them is text, a picture or a plain window with no cursor of its own.
SOUI::SWindow* PressTarget(SOUI::SWindow* under);
// The drop-downs open over the window close (cancelled): it moved or lost the activation.
void EndDropDownsOf(HWND owner);
// The host attached to a native window; null for any other window.
SHostWnd* HostFromHwnd(HWND hWnd);
// A mouse message's client point (signed coordinates).
inline POINT PointOf(LPARAM lParam) { return POINT{(short)LOWORD(lParam), (short)HIWORD(lParam)}; }
// The point inside the rectangle, right and bottom edges excluded.
inline bool Inside(const RECT& r, POINT pt) {
  return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}
// Takes the first x out of v; false when v has none.
template <class V, class T>
bool EraseFirst(V& v, const T& x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}

}  // namespace SOUI::internal

namespace qx::soui {

// ---- The headless back end: a back buffer per host window, a virtual cursor and mouse.
// A host's back buffer (null takes it away); a translucent host's pixels carry alpha.
void SetSurface(HWND hwnd, SOUI::IRenderTarget* surface, bool translucent = false);
SOUI::IRenderTarget* Surface(HWND hwnd);
bool Translucent(HWND hwnd);
// The host has painted its back buffer once (its first frame exists).
bool Painted(HWND hwnd);
// A window's pixel as 0xAARRGGBB, straight alpha (0 outside or without a buffer).
uint32_t Pixel(HWND hwnd, int x, int y);
// The window's back buffer as a PNG file on the host; false without a buffer or on a write error.
bool SavePng(HWND hwnd, const std::string& hostPath, SIZE* size);
// Straight 0xAARRGGBB pixels as a PNG file on the host; false on an encoding or write error.
bool WritePixelsPng(const uint32_t* pixels, int w, int h, const std::string& hostPath);

// ---- The back end in use: "headless", or "x11" when hosts are also shown on an X display
// (QX_BACKEND=headless|x11; unset: x11 when DISPLAY opens). Decided when the first host gets
// its back buffer.
const char* BackendName();
// The host painted the rectangle of its back buffer: a real display shows it.
void Present(HWND hwnd, const RECT& rc);
// A frame of the window was presented (headless: painted while shown; on a display: its painted
// buffer copied to its X window while the server shows it, noted after XSync). With
// QX_FRAME_LOG=FILE a top-level window's first one appends "<CLOCK_MONOTONIC ns> <class> <title>"
// to FILE.
void NoteFirstFrame(HWND hwnd);
// The X window showing the host; 0 without one.
unsigned long XWindowOf(HWND hwnd);
// Waits until the display has handled every request made so far (a round trip); false headless.
bool XSyncDisplay();
// Reads the display until the host's X window has been shown and painted (5 s real time at most);
// false headless or when it was not.
bool AwaitShown(HWND hwnd);
// Reads the display until the host's X window is what the server shows at the screen point (a
// window manager may stack a new window under others at first; 5 s real time at most); false
// headless or when it was not.
bool AwaitOnTop(HWND hwnd, POINT at);
// The driver's input on the display through XTest: each call returns once the server has passed
// the input back and it went into the layer's input paths (5 s real time at most). False headless
// (and for a key without a keysym): the synthetic calls below are the way then.
bool XMove(POINT pt);
bool XButton(int button, bool down);  // X buttons: 1 left, 2 middle, 3 right, 4/5 the wheel
bool XClick(POINT pt);
// Keys pressed (true) and released in order, in one request: the server's autorepeat cannot add
// presses between them however slowly the caller runs.
bool XKeys(const std::vector<std::pair<UINT, bool>>& strokes);
// Characters by their keys (Shift where needed); the others on a spare keycode.
bool XType(const std::wstring& text);
// The host's X window as the server has it, as a PNG file on the host; false without one.
bool XShot(HWND hwnd, const std::string& hostPath);
// The input method's spot of the host's X window, in client coordinates; false without an input
// context.
bool XImeSpot(HWND hwnd, POINT* client);

// Synthetic mouse in screen coordinates (qx/mouse.h): the capture window, else the window under
// the cursor, gets the hit test, the cursor query and then the posted mouse message; disabled
// windows get nothing.
POINT CursorPos();
void MoveTo(POINT pt);
void Press();
void Release();
void Click(POINT pt);
// Two clicks at the point: the second press is WM_LBUTTONDBLCLK.
void DoubleClick(POINT pt);
// WM_MOUSEWHEEL of delta (WHEEL_DELTA a notch) at the cursor.
void Wheel(int delta);

// Synthetic keyboard: posted to the focus window (else the active one) as WM_KEYDOWN/UP, or as
// WM_SYSKEYDOWN/UP while Alt is held without Ctrl; a disabled window gets nothing. The key state
// is what GetKeyState and TranslateMessage read.
void KeyDown(UINT vk);
void KeyUp(UINT vk);
// A key of a real keyboard: lParam carries its scan code and extended bit; ch is the character
// its layout gave for the press (TranslateMessage gives it; 0: none), -1: the US table's.
void DisplayKey(UINT vk, bool down, UINT scan, bool extended, int ch);
// A character as WM_CHAR, as an input method gives one.
void Char(wchar_t ch);
// Each character by its key (with Shift when it needs it), else as Char inside an input method's
// composition (WM_IME_STARTCOMPOSITION before, WM_IME_ENDCOMPOSITION after).
void Type(const std::wstring& text);
// Every key up, in the keyboard and in GetKeyState.
void ResetKeyboard();

}  // namespace qx::soui
