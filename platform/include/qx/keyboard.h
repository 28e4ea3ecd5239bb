// The synthetic keyboard's state and its US layout, shared by the message core and the back ends.
#pragma once
#include <windows.h>

namespace qx::keyboard {

// The state GetKeyState reads: a key goes down or up; a press flips the key's toggle bit.
void SetKey(UINT vk, bool down);
bool IsDown(UINT vk);
bool Toggled(UINT vk);
// Every key up, nothing toggled, nothing pending.
void Reset();
// A key message of the synthetic keyboard was posted: its key changes state when the message is
// taken from the queue (Retrieved), so GetKeyState follows the messages the thread has read.
// ch: the character a real display's layout gave for the press (TranslateMessage gives it instead
// of the US table's; 0: none); -1: none given.
void Pending(const MSG& msg, int ch = -1);
// The queue gave out a message; a pending key message changes its key's state now.
void Retrieved(const MSG& msg);
// The character the display gave for a key-down the calling thread read last; false when it
// gave none for this message (the US table applies).
bool LookedUp(const MSG& msg, wchar_t* ch);
// The character a key-down gives (0: none) with the given modifiers.
wchar_t CharOf(UINT vk, bool shift, bool ctrl);
// The key that types the character, and whether it needs Shift; false when no key does.
bool KeyOf(wchar_t ch, UINT* vk, bool* shift);

}  // namespace qx::keyboard
