// The synthetic mouse of the headless screen: what the back end and tests drive. Input reaches
// the capture window, else the top-level window under the virtual cursor, as the system's does:
// WM_NCHITTEST, WM_MOUSEACTIVATE (a press on an inactive window), WM_SETCURSOR, then the mouse
// message (posted; client or non-client by the hit-test answer). Disabled windows get nothing.
#pragma once
#include <windows.h>

namespace qx::mouse {

enum Button { kLeft = 0, kRight = 1, kMiddle = 2 };

// The IDC_* number of a system cursor handle; 0 for any other handle.
int CursorId(HCURSOR cursor);
// Moves the virtual cursor. A window being moved or sized follows it; otherwise a mouse move.
// Input goes to the top-level window under it in the layer's z-order.
void Move(POINT screen);
// A press or release at the cursor. A press within the double-click time and box of the last
// press of the same button on the same window is a double click; a release ends a move or size.
void Press(Button button);
void Release(Button button);
// WM_MOUSEWHEEL (delta in WHEEL_DELTA units) to the capture or the window under the cursor.
void Wheel(int delta);
// A move on a real display, which names the top-level window of ours the pointer is over (null:
// none, as other programs may cover ours): until the next move the mouse path takes it instead of
// the layer's z-order.
void MoveOver(POINT screen, HWND top);
// Buttons up, no capture, tracking, move, double-click memory or display's window; the cursor at
// (0, 0).
void Reset();

}  // namespace qx::mouse
