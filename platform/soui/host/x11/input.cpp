// X input into the layer's input paths, and the driver's input through XTest.
#include <windows.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "qx/keyboard.h"
#include "qx/mouse.h"
#include "qx/soui.h"
#include "x11.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qx::soui::x11 {

namespace {

// Keys of a US keyboard and its keypad that are neither letters, digits nor function keys.
const struct {
  KeySym sym;
  UINT vk;
} kKeys[] = {
    {XK_BackSpace, VK_BACK},
    {XK_Tab, VK_TAB},
    {XK_Return, VK_RETURN},
    {XK_KP_Enter, VK_RETURN},
    {XK_Escape, VK_ESCAPE},
    {XK_space, VK_SPACE},
    {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},
    {XK_Caps_Lock, VK_CAPITAL},
    {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},
    {XK_End, VK_END},
    {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_Insert, VK_INSERT},
    {XK_Delete, VK_DELETE},
    {XK_semicolon, VK_OEM_1},
    {XK_equal, VK_OEM_PLUS},
    {XK_comma, VK_OEM_COMMA},
    {XK_minus, VK_OEM_MINUS},
    {XK_period, VK_OEM_PERIOD},
    {XK_slash, VK_OEM_2},
    {XK_grave, VK_OEM_3},
    {XK_bracketleft, VK_OEM_4},
    {XK_backslash, VK_OEM_5},
    {XK_bracketright, VK_OEM_6},
    {XK_apostrophe, VK_OEM_7},
    {XK_KP_Multiply, VK_MULTIPLY},
    {XK_KP_Add, VK_ADD},
    {XK_KP_Subtract, VK_SUBTRACT},
    {XK_KP_Decimal, VK_DECIMAL},
    {XK_KP_Divide, VK_DIVIDE},
};

UINT VkOf(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return 'A' + static_cast<UINT>(sym - XK_a);
  if (sym >= XK_A && sym <= XK_Z) return 'A' + static_cast<UINT>(sym - XK_A);
  if (sym >= XK_0 && sym <= XK_9) return '0' + static_cast<UINT>(sym - XK_0);
  if (sym >= XK_F1 && sym <= XK_F12) return VK_F1 + static_cast<UINT>(sym - XK_F1);
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return VK_NUMPAD0 + static_cast<UINT>(sym - XK_KP_0);
  for (const auto& k : kKeys)
    if (k.sym == sym) return k.vk;
  return 0;
}

// The character of a keysym: Latin-1 keysyms are their code points, Unicode ones carry theirs.
wchar_t CharOfSym(KeySym sym) {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<wchar_t>(sym);
  if ((sym & 0xFF000000) == 0x01000000) return static_cast<wchar_t>(sym & 0x00FFFFFF);
  return 0;
}

// The pointer is over the event's window (or the one holding the grab), wherever the layer's
// z-order puts it: other programs may cover ours.
void MoveOver(HWND hwnd, int xRoot, int yRoot) {
  qx::mouse::MoveOver(POINT{xRoot, yRoot}, hwnd);
  if (hwnd) FollowCursor(hwnd);  // the shape WM_SETCURSOR chose
}

Time g_userTime = CurrentTime;

void OnButton(HWND hwnd, const XButtonEvent& b, bool down) {
  g_userTime = b.time;
  if (b.button == Button1) ButtonAfterAsk(down, POINT{b.x_root, b.y_root});
  MoveOver(hwnd, b.x_root, b.y_root);
  qx::mouse::Button button;
  switch (b.button) {
    case Button1:
      button = qx::mouse::kLeft;
      break;
    case Button2:
      button = qx::mouse::kMiddle;
      break;
    case Button3:
      button = qx::mouse::kRight;
      break;
    case Button4:
    case Button5:
      if (down) qx::mouse::Wheel(b.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA);
      return;
    default:
      return;
  }
  down ? qx::mouse::Press(button) : qx::mouse::Release(button);
}

void OnMotion(HWND hwnd, XMotionEvent m) {
  XEvent later;
  while (XCheckTypedWindowEvent(Dpy(), m.window, MotionNotify, &later)) m = later.xmotion;  // only the latest
  MoveOver(hwnd, m.x_root, m.y_root);
}

// Keys Windows marks extended (lParam bit 24): the navigation block, the right-hand modifiers and
// the keypad's Enter and divide.
bool Extended(KeySym sym) {
  switch (sym) {
    case XK_Insert:
    case XK_Delete:
    case XK_Home:
    case XK_End:
    case XK_Prior:
    case XK_Next:
    case XK_Left:
    case XK_Up:
    case XK_Right:
    case XK_Down:
    case XK_Control_R:
    case XK_Alt_R:
    case XK_KP_Enter:
    case XK_KP_Divide:
    case XK_Num_Lock:
    case XK_Print:
      return true;
  }
  return false;
}

// The press's keysym and text: through the window's input context when it has one.
std::wstring LookUp(HWND hwnd, XKeyEvent& k, bool down, KeySym* sym) {
  XWin* x = Find(hwnd);
  std::wstring text;
  if (down && x && LookUpPress(*x, k, sym, &text)) return text;
  char bytes[16];
  const int n = XLookupString(&k, bytes, sizeof(bytes), sym, nullptr);
  if (n == 1) return std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(bytes[0])));
  const wchar_t ch = CharOfSym(*sym);
  return ch ? std::wstring(1, ch) : std::wstring();
}

void OnKey(HWND hwnd, XKeyEvent& k, bool down) {
  g_userTime = k.time;
  KeySym sym = NoSymbol;
  const std::wstring text = LookUp(hwnd, k, down, &sym);
  const KeySym plain = XLookupKeysym(&k, 0);
  const UINT vk = k.keycode ? VkOf(plain) : 0;  // an input method's commit has no key
  if (vk && text.size() <= 1) {
    const int ch = !down ? -1 : text.empty() || text[0] == 0x7F ? 0 : text[0];  // Delete types nothing
    DisplayKey(vk, down, k.keycode - 8, Extended(plain), ch);
    return;
  }
  // Text without a key (a Unicode keysym, an input method's commit) comes as the headless Type
  // sends it.
  if (down && !text.empty()) Type(text);
}

// ---- The driver: XTest input, then a marker through the server, so that everything injected
// before it has been read once the marker is.
unsigned long g_markersSent = 0, g_markersSeen = 0;
unsigned long g_releasesSeen = 0;  // of the first button, on our windows

bool PumpUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // reads the display's events
    if (done()) return true;
    if (!ServesThisThread()) return false;  // the display went away
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Looked at again every 50 ms too: what a window manager does to its frames (the stacking
    // AwaitOnTop asks about) sends this client no event.
    pollfd p{ConnectionNumber(Dpy()), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50)));
  }
}

}  // namespace

KeySym SymOf(UINT vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= VK_F1 && vk <= VK_F12) return XK_F1 + (vk - VK_F1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return XK_KP_0 + (vk - VK_NUMPAD0);
  for (const auto& k : kKeys)
    if (k.vk == vk) return k.sym;
  return NoSymbol;
}

bool AwaitShown(HWND hwnd) {
  return PumpUntil([hwnd] {
           XWin* x = Find(hwnd);
           return !x || !x->mapped || x->exposed;
         }) &&
         Find(hwnd) && Find(hwnd)->exposed;
}

bool AwaitOnTop(HWND hwnd, POINT at) {
  auto onTop = [hwnd, at] {
    XWin* x = Find(hwnd);
    if (!x || !x->exposed) return false;
    // Down from the root through the windows under the point (a manager's frame first).
    Display* d = Dpy();
    const Window root = DefaultRootWindow(d);
    Window under = root, child = 0;
    int wx = 0, wy = 0;
    while (XTranslateCoordinates(d, root, under, at.x, at.y, &wx, &wy, &child) && child) {
      if (child == x->xid) return true;
      under = child;
    }
    return false;
  };
  return PumpUntil(onTop) && onTop();
}

void OnInput(HWND hwnd, XEvent& e) {
  // Input another client sends with XSendEvent is not the user's: it is dropped.
  if (e.xany.send_event) return;
  switch (e.type) {
    case ButtonPress:
    case ButtonRelease:
      if (e.type == ButtonRelease && e.xbutton.button == Button1) ++g_releasesSeen;
      OnButton(hwnd, e.xbutton, e.type == ButtonPress);
      break;
    case MotionNotify:
      OnMotion(hwnd, e.xmotion);
      break;
    case LeaveNotify:
      // Off our windows (not a grab's leave, nor while a button holds the implicit grab).
      if (e.xcrossing.mode == NotifyNormal && !(e.xcrossing.state & (Button1Mask | Button2Mask | Button3Mask)))
        MoveOver(nullptr, e.xcrossing.x_root, e.xcrossing.y_root);
      break;
    case KeyPress:
    case KeyRelease:
      OnKey(hwnd, e.xkey, e.type == KeyPress);
      break;
    case MappingNotify:
      XRefreshKeyboardMapping(&e.xmapping);
      break;
  }
}

void OnMarker() { ++g_markersSeen; }

Time LastUserTime() { return g_userTime; }

bool Inject(const std::function<void(Display*)>& input) {
  Display* d = Dpy();
  Window to = AnyWindow();
  if (!to) return false;
  input(d);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = to;
  e.xclient.message_type = Names().qxMarker;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(++g_markersSent);
  XSendEvent(d, to, False, NoEventMask, &e);
  XFlush(d);
  const unsigned long want = g_markersSent;
  if (PumpUntil([want] { return g_markersSeen >= want; })) return true;
  Note("injected input was not read back within 5 s");
  return true;
}

// A click read back to its release: a window manager that holds a click on a window it has yet to
// focus hands it on only after the marker has come.
bool InjectClick(POINT pt) {
  const unsigned long before = g_releasesSeen;
  if (!Inject([pt](Display* d) {
        XTestFakeMotionEvent(d, DefaultScreen(d), pt.x, pt.y, CurrentTime);
        XTestFakeButtonEvent(d, Button1, True, CurrentTime);
        XTestFakeButtonEvent(d, Button1, False, CurrentTime);
      }))
    return false;
  if (!PumpUntil([before] { return g_releasesSeen > before; })) Note("the click was not read back within 5 s");
  return true;
}

// Keys go to the X window of the layer's active window (without a window manager the server
// would give them to whatever lies under the pointer).
void FocusActiveWindow(Display* d) {
  HWND active = GetActiveWindow();
  XWin* x = active ? Find(active) : nullptr;
  if (x && x->mapped) XSetInputFocus(d, x->xid, RevertToParent, CurrentTime);
}

void FakeKey(Display* d, KeySym sym, bool down) {
  if (KeyCode code = XKeysymToKeycode(d, sym)) XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
}

// The highest keycode without keysyms, found once; 0 when every keycode has some.
int SpareKeycode(Display* d) {
  static int spare = -1;
  if (spare >= 0) return spare;
  int low = 0, high = 0, per = 0;
  XDisplayKeycodes(d, &low, &high);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per);
  spare = 0;
  for (int code = high; code >= low && !spare; --code) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(code - low) * per + i] == NoSymbol;
    if (empty) spare = code;
  }
  XFree(map);
  return spare;
}

// A character no key types, on the spare keycode mapped to its Unicode keysym. The mapping stays
// until the next such character: the reader looks it up when the press arrives, so each one is
// injected on its own.
void FakeSpareChar(Display* d, wchar_t ch) {
  const int spare = SpareKeycode(d);
  if (!spare) return;
  KeySym sym = 0x01000000 | static_cast<KeySym>(ch);
  XChangeKeyboardMapping(d, spare, 1, &sym, 1);
  XTestFakeKeyEvent(d, static_cast<KeyCode>(spare), True, CurrentTime);
  XTestFakeKeyEvent(d, static_cast<KeyCode>(spare), False, CurrentTime);
}

}  // namespace qx::soui::x11

namespace qx::soui {

bool AwaitShown(HWND hwnd) { return x11::ServesThisThread() && x11::AwaitShown(hwnd); }

bool AwaitOnTop(HWND hwnd, POINT at) { return x11::ServesThisThread() && x11::AwaitOnTop(hwnd, at); }

bool XMove(POINT pt) {
  return x11::ServesThisThread() &&
         x11::Inject([pt](Display* d) { XTestFakeMotionEvent(d, DefaultScreen(d), pt.x, pt.y, CurrentTime); });
}

bool XButton(int button, bool down) {
  return x11::ServesThisThread() &&
         x11::Inject([=](Display* d) { XTestFakeButtonEvent(d, static_cast<unsigned>(button), down, CurrentTime); });
}

bool XClick(POINT pt) { return x11::ServesThisThread() && x11::InjectClick(pt); }

bool XKeys(const std::vector<std::pair<UINT, bool>>& strokes) {
  for (const auto& [vk, down] : strokes)
    if (x11::SymOf(vk) == NoSymbol) return false;
  return x11::ServesThisThread() && x11::Inject([&](Display* d) {
           x11::FocusActiveWindow(d);
           for (const auto& [vk, down] : strokes) x11::FakeKey(d, x11::SymOf(vk), down);
         });
}

bool XType(const std::wstring& text) {
  if (!x11::ServesThisThread()) return false;
  for (wchar_t ch : text) {
    UINT vk = 0;
    bool shift = false;
    const bool keyed = qx::keyboard::KeyOf(ch, &vk, &shift);
    bool ok = x11::Inject([&](Display* d) {
      x11::FocusActiveWindow(d);
      if (!keyed) return x11::FakeSpareChar(d, ch);
      if (shift) x11::FakeKey(d, XK_Shift_L, true);
      x11::FakeKey(d, x11::SymOf(vk), true);
      x11::FakeKey(d, x11::SymOf(vk), false);
      if (shift) x11::FakeKey(d, XK_Shift_L, false);
    });
    if (!ok) return false;
  }
  return true;
}

}  // namespace qx::soui
