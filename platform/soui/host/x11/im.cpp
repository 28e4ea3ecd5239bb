// The X input method: one XIM for the connection, an XIC per top-level window. Its commits (CJK
// among them) reach the layer as the headless Type sends text without a key; its spot follows the
// caret the product gives ImmSetCompositionWindow and ImmSetCandidateWindow.
#include <windows.h>

#include <clocale>
#include <cstring>
#include <string>

#include "qx/utf8.h"
#include "x11.h"

namespace qx::soui::x11 {

namespace {

XIM g_im = nullptr;
XIMStyle g_style = 0;

// Over-the-spot when the method offers it (the composition shows at the caret), else none.
XIMStyle ChooseStyle(XIM im) {
  XIMStyles* styles = nullptr;
  if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) || !styles) return 0;
  XIMStyle chosen = 0;
  for (const XIMStyle wanted : {XIMPreeditPosition | XIMStatusNothing, XIMPreeditNothing | XIMStatusNothing})
    for (unsigned short i = 0; i < styles->count_styles && !chosen; ++i)
      if (styles->supported_styles[i] == wanted) chosen = wanted;
  XFree(styles);
  return chosen;
}

// UTF-8 text of a lookup, growing the buffer when the method has more.
std::string LookUp(XIC xic, XKeyEvent* k, KeySym* sym, Status* status) {
  std::string text(64, '\0');
  int n = Xutf8LookupString(xic, k, text.data(), static_cast<int>(text.size()), sym, status);
  if (*status == XBufferOverflow) {
    text.resize(static_cast<size_t>(n));
    n = Xutf8LookupString(xic, k, text.data(), static_cast<int>(text.size()), sym, status);
  }
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

}  // namespace

void OpenInputMethod(Display* d) {
  // The method's text is UTF-8: opened in a UTF-8 character type (the user's, else C.UTF-8); the
  // process's own locale is left as it was.
  const std::string before = setlocale(LC_CTYPE, nullptr);
  const char* chosen = setlocale(LC_CTYPE, "");
  if (!chosen || !strstr(chosen, "UTF-8")) setlocale(LC_CTYPE, "C.UTF-8");
  if (XSupportsLocale()) {
    XSetLocaleModifiers("");
    g_im = XOpenIM(d, nullptr, nullptr, nullptr);
  }
  setlocale(LC_CTYPE, before.c_str());
  if (g_im) g_style = ChooseStyle(g_im);
  if (!g_im || !g_style) Note("no input method; keysyms give their characters");
}

void MakeContext(XWin& x) {
  if (!g_im || !g_style) return;
  XPoint spot{0, 0};
  XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  if (g_style & XIMPreeditPosition)
    x.xic = XCreateIC(g_im, XNInputStyle, g_style, XNClientWindow, x.xid, XNFocusWindow, x.xid, XNPreeditAttributes,
                      preedit, nullptr);
  XFree(preedit);
  if (!x.xic)
    x.xic = XCreateIC(g_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, x.xid, XNFocusWindow,
                      x.xid, nullptr);
  if (!x.xic) return;
  unsigned long events = 0;
  XGetICValues(x.xic, XNFilterEvents, &events, nullptr);
  if (events & ~kHostEvents) XSelectInput(Dpy(), x.xid, kHostEvents | static_cast<long>(events));
}

void DropContext(XWin& x) {
  if (x.xic) XDestroyIC(x.xic);
  x.xic = nullptr;
}

void FocusContext(XWin& x, bool in) {
  if (!x.xic) return;
  in ? XSetICFocus(x.xic) : XUnsetICFocus(x.xic);
}

void SetSpot(HWND hwnd, POINT client) {
  XWin* x = Find(hwnd);
  if (!x || !x->xic) return;
  XPoint spot{static_cast<short>(client.x), static_cast<short>(client.y)};
  XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  XSetICValues(x->xic, XNPreeditAttributes, preedit, nullptr);
  XFree(preedit);
  x->spot = client;
}

bool LookUpPress(XWin& x, XKeyEvent& k, KeySym* sym, std::wstring* text) {
  if (!x.xic) return false;
  Status status = 0;
  const std::string utf8 = LookUp(x.xic, &k, sym, &status);
  if (status != XLookupKeySym && status != XLookupBoth) *sym = NoSymbol;
  text->clear();
  if (status == XLookupChars || status == XLookupBoth) *text = qx::utf8::Decode(utf8);
  return true;
}

}  // namespace qx::soui::x11
