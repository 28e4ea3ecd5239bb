// The test driver: finds widgets of live hosts and drives them through the synthetic input of
// the headless back end; records fired events; runs steps inside whichever loop pumps.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SHostWnd.h"

namespace SOUI::testing {

// The active host first, then the running dialogs, innermost first, then the shown hosts, then
// the rest, newest first in each; null when no host has the name.
SWindow* Find(const SStringW& name);
// The host a widget lives on.
SHostWnd* HostOf(SWindow* swnd);
// Presses and releases the mouse at the widget's centre (posted input; pump to deliver), also
// inside a list's item. False when the widget is missing or hidden, or its host is, or the item
// holding it is not wholly in view.
bool Click(const SStringW& name);
bool Click(SWindow* w);
// Moves the mouse from just outside the widget onto its centre (posted input; pump to deliver);
// false as Click.
bool Hover(SWindow* w);
// Keys through the synthetic keyboard (posted input; pump to deliver): Key presses the modifiers
// (HOTKEYF_SHIFT, HOTKEYF_CONTROL, HOTKEYF_ALT), then the key, and releases them in reverse;
// Type types each character by its key, with Shift where it needs it, else as an input method's
// WM_CHAR.
void Key(UINT vk, UINT mods = 0);
void Type(const SStringW& text);
// An input method on the focused window: what is queued runs first; then, sent one by one, the
// composition opens (WM_IME_STARTCOMPOSITION) unless it is open, the reading arrives
// (WM_IME_COMPOSITION, GCS_COMPSTR) and, with a result, the result (GCS_RESULTSTR) and the end
// (WM_IME_ENDCOMPOSITION). An empty result leaves the composition open; then what is queued runs.
void Compose(const SStringW& reading, const SStringW& result);
// Runs everything queued (posts, input, paints, due timers) until the queue is empty, through the
// innermost modal dialog's loop (its filters) or the application's; a WM_QUIT met on the way is
// put back and ends it.
void PumpUntilIdle();
// Moves the manual clock on deadline by deadline (the thread's next timer; a millisecond at a
// time while other threads wait on the clock), pumping until idle after each step, so a periodic
// timer fires once per period.
void Advance(UINT ms);
// Pumps and steps the clock as Advance until pred() holds (true) or ms of clock time have passed
// (false). On the manual clock, workers get real time between steps, and as many real
// milliseconds in all before the wait fails; other clocks wait for real. Once the session has
// ended (qx::display::SessionEnded) and the thread's loop is asked to quit, it fails at once.
bool WaitFor(const std::function<bool()>& pred, UINT ms);
// WaitFor for a step, then done(whether pred came to hold). Inside a modal loop the step returns
// to that loop between turns of the wait, so a dialog ended meanwhile closes and the next one
// opens; the wait goes on in whichever loop runs next, ahead of the steps still waiting.
void WaitStep(std::function<bool()> pred, UINT ms, std::function<void(bool)> done);
// Steps run one by one at idle (after the input, posts and paints queued before them), in the
// loop that is pumping then (a step that opens a modal dialog has the next ones run in its loop).
void RunSteps(std::vector<std::function<void()>> steps);
bool StepsPending();
// Drops the steps not yet run and the OnModal steps not yet matched.
void ClearSteps();
// The steps run inside the next modal dialog whose layout name ("LAYOUT:NAME") or window title
// matches, as soon as its loop starts, before any step still waiting outside; `ended` runs once
// that loop has ended; `started` runs as the loop starts, before it takes any message (what the
// dialog's initialisation left is still there to see).
void OnModal(const SStringW& layoutOrTitle, std::vector<std::function<void()>> steps,
             std::function<void()> ended = nullptr, std::function<void()> started = nullptr);
// Drops the first OnModal wait for that layout or title not yet matched; false when there is none.
bool DropModalWait(const SStringW& layoutOrTitle);
// The innermost modal loop running now whose layout name or title matches; null when none does.
HWND RunningModal(const SStringW& layoutOrTitle);
// How many modal loops have started so far (counted from the first call on).
int ModalSerial();
// The innermost modal loop running now that started after ModalSerial() was `serial`; null when none.
HWND ModalStartedAfter(int serial);
// `ended` runs once the modal loop of that window, running now, has ended.
void OnModalEnd(HWND hwnd, std::function<void()> ended);
// The host the steps act on by default: the innermost modal dialog's, else the active window's,
// else the newest visible host; null when there is none.
SHostWnd* CurrentHost();
// Runs a driver file on this thread's loops, writing each step and its result to `log` (a host
// file, appended): one step of qxdev soui run per line, without its "--" ("click btn_ok",
// "advance 8000", "shot out/a.png": PNG paths are relative to the machine folder);
// "in-modal LAYOUT|TITLE" ... "end" waits up to 60 s on the process clock for that dialog and runs
// the lines between inside its loop, the lines after "end" once it has closed; "wait-shown TITLE
// MS" waits for a shown window of that title, of any process (looked for every 100 ms). A failed
// line is logged and the run goes on. Blank lines and lines starting with "#" are skipped.
void RunDriverFile(const std::string& file, const std::string& log);
// The next message box answers this button id.
void AnswerMessageBox(int id);

// Every event fired while recording: (sender's name, event id).
void RecordEvents(bool on);
std::vector<std::pair<std::wstring, int>>& Events();

// A host window's back buffer as a PNG.
bool Shot(HWND hwnd, const std::string& hostPng, SIZE* size = nullptr);
// 0xAARRGGBB of the back buffer.
uint32_t Pixel(HWND hwnd, int x, int y);
// The virtual screen (every monitor of the machine) with the visible windows composed bottom to
// top, as a PNG.
bool ScreenShot(const std::string& hostPng, SIZE* size = nullptr);

}  // namespace SOUI::testing
