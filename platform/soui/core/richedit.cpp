// The toolkit's text input: SRichEdit and SEdit.
#include "SRichEdit.h"

#include <windows.h>
#include <imm.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "SApp.h"
#include "qx/soui.h"
#include "qx/utf16.h"

namespace SOUI {

namespace {

// One target for measuring, kept for the process (never drawn into).
IRenderTarget* Measurer() {
  static IRenderTarget* rt = nullptr;
  SApplication* app = SApplication::getSingletonPtr();
  if (!rt && app && app->GetRenderFactory()) app->GetRenderFactory()->CreateRenderTarget(&rt, 0, 0);
  return rt;
}

// Letters, digits and ideographs make words; a double click selects a run of one class.
int CharClass(wchar_t c) {
  if (std::iswspace(c)) return 0;
  if (std::iswalnum(c) || c == L'_' || c >= 0x2E80) return 1;
  return 2;
}

bool KeyHeld(int vk) { return GetKeyState(vk) < 0; }

const COLORREF kSelectionBk = RGBA(0x33, 0x99, 0xFF, 255);
const COLORREF kSelectionText = RGBA(0xFF, 0xFF, 0xFF, 255);

// What an input method's context holds for the index (GCS_COMPSTR, GCS_RESULTSTR).
SStringW CompositionString(HWND hwnd, DWORD index) {
  HIMC himc = ImmGetContext(hwnd);
  LONG bytes = ImmGetCompositionStringW(himc, index, nullptr, 0);
  SStringW text(bytes > 0 ? bytes / sizeof(wchar_t) : 0, L'\0');
  if (bytes > 0) ImmGetCompositionStringW(himc, index, text.data(), static_cast<DWORD>(bytes));
  ImmReleaseContext(hwnd, himc);
  return text;
}

}  // namespace

SRichEdit::SRichEdit() {
  m_bFocusable = TRUE;
  m_evtSet.addEvent(EventRENotify::EventID, EventRENotify::GetEventName());
  m_maxWidth.fSize = -1.0f;
}

// ---- text and selection

void SRichEdit::SetWindowText(const SStringW& text) {
  SStringW kept = text;
  if (!m_bMultiLines) kept = kept.substr(0, kept.find_first_of(L"\r\n"));
  SWindow::SetWindowText(kept);
  m_nAnchor = m_nCaret = static_cast<long>(m_strText.size());
  ScrollToCaret();
  UpdateCaret();
  Notify(EN_CHANGE);
}

void SRichEdit::GetSel(long* start, long* end) const {
  if (start) *start = std::min(m_nAnchor, m_nCaret);
  if (end) *end = std::max(m_nAnchor, m_nCaret);
}

void SRichEdit::SetSel(long start, long end) {
  const long size = static_cast<long>(m_strText.size());
  if (start < 0) start = end = m_nCaret;  // no selection: the caret stays
  if (end < 0 || end > size) end = size;
  m_nAnchor = std::clamp(start, 0L, size);
  m_nCaret = end;
  ScrollToCaret();
  UpdateCaret();
  Invalidate();
}

SStringW SRichEdit::GetSelText() const {
  long a, b;
  GetSel(&a, &b);
  return m_strText.substr(a, b - a);
}

void SRichEdit::ReplaceSel(const SStringW& text) {
  if (m_bReadOnly) return;
  SStringW insert = text;
  if (!m_bMultiLines) insert = insert.substr(0, insert.find_first_of(L"\r\n"));
  long a, b;
  GetSel(&a, &b);
  if (insert.empty() && a == b) return;
  m_strText = m_strText.substr(0, a) + insert + m_strText.substr(b);
  m_nAnchor = m_nCaret = a + static_cast<long>(insert.size());
  if (GetLayoutParam().width.isWrapContent() || GetLayoutParam().height.isWrapContent()) RequestRelayout();
  ScrollToCaret();
  UpdateCaret();
  Invalidate();
  Notify(EN_CHANGE);
}

void SRichEdit::SetDefaultTextColor(COLORREF cr) {
  m_crDefText = cr;
  Invalidate();
}

void SRichEdit::Notify(DWORD code) {
  EventRENotify evt(this);
  evt.iNotify = code;
  FireEvent(evt);
}

HRESULT SRichEdit::OnAttrAlign(const SStringW& value, BOOL) {
  m_nParaAlign = value == L"center"  ? SwndStyle::Align_Center
                 : value == L"right" ? SwndStyle::Align_Right
                                     : SwndStyle::Align_Left;
  // The cue text and the style's drawn text follow it too.
  m_style.m_nAlign = m_nParaAlign;
  return S_OK;
}

// ---- measuring and layout of the lines

int SRichEdit::TextWidth(const SStringW& text, long start, long end) const {
  IRenderTarget* rt = Measurer();
  if (!rt || end <= start) return 0;
  if (IFont* font = m_style.GetTextFont(GetScale())) rt->SelectObject(font);
  SIZE sz{0, 0};
  rt->MeasureText(text.c_str() + start, static_cast<int>(end - start), &sz);
  return sz.cx;
}

int SRichEdit::LineHeight() const {
  IRenderTarget* rt = Measurer();
  if (!rt) return 16;
  if (IFont* font = m_style.GetTextFont(GetScale())) rt->SelectObject(font);
  SIZE sz{0, 0};
  rt->MeasureText(L"A", 1, &sz);
  return std::max<int>(sz.cy, 1);
}

std::vector<SRichEdit::Line> SRichEdit::LayoutLines(const SStringW& shown, int width) const {
  std::vector<Line> lines;
  long start = 0;
  const long size = static_cast<long>(shown.size());
  for (;;) {
    size_t nl = m_bMultiLines ? shown.find(L'\n', start) : SStringW::npos;
    long end = nl == SStringW::npos ? size : static_cast<long>(nl);
    long s = start;
    // A wrapped paragraph breaks after its last blank that fits, else where the width ends.
    while (m_bMultiLines && m_bWordWrap && width > 0 && s < end && TextWidth(shown, s, end) > width) {
      long e = s + 1;
      while (e < end && TextWidth(shown, s, e + 1) <= width) ++e;
      long brk = e;
      for (long k = e; k > s + 1; --k)
        if (shown[k - 1] == L' ') {
          brk = k;
          break;
        }
      lines.push_back(Line{s, brk});
      s = brk;
    }
    lines.push_back(Line{s, end});
    if (nl == SStringW::npos) break;
    start = end + 1;
  }
  return lines;
}

int SRichEdit::LineX(const SStringW& shown, const Line& line, const RECT& rc) const {
  const int w = TextWidth(shown, line.start, line.end), room = rc.right - rc.left;
  if (w >= room || m_nParaAlign == SwndStyle::Align_Left) return rc.left - m_nScrollX;
  return m_nParaAlign == SwndStyle::Align_Center ? rc.left + (room - w) / 2 : rc.right - w - 1;
}

namespace {

// The line holding the index: the first whose end is at or after it.
size_t LineOf(const std::vector<SRichEdit::Line>& lines, long index) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (index <= lines[i].end) return i;
  return lines.size() - 1;
}

}  // namespace

POINT SRichEdit::CaretPoint(long index) const {
  RECT rc;
  const_cast<SRichEdit*>(this)->GetTextRect(&rc);
  auto lines = LayoutLines(m_strText, rc.right - rc.left);
  const size_t i = LineOf(lines, index);
  const int lh = LineHeight();
  int top = m_bMultiLines ? rc.top - m_nScrollY : rc.top + (rc.bottom - rc.top - lh) / 2;
  return POINT{LineX(m_strText, lines[i], rc) + TextWidth(m_strText, lines[i].start, index),
               top + static_cast<int>(i) * lh};
}

long SRichEdit::HitTest(POINT pt) const {
  RECT rc;
  const_cast<SRichEdit*>(this)->GetTextRect(&rc);
  auto lines = LayoutLines(m_strText, rc.right - rc.left);
  const int lh = LineHeight();
  size_t i = 0;
  if (m_bMultiLines) {
    int row = (pt.y - rc.top + m_nScrollY) / lh;
    i = static_cast<size_t>(std::clamp(row, 0, static_cast<int>(lines.size()) - 1));
  }
  const Line& line = lines[i];
  const int x0 = LineX(m_strText, line, rc);
  long best = line.start;
  int bestGap = std::abs(pt.x - x0);
  for (long k = line.start + 1; k <= line.end; ++k) {
    int gap = std::abs(pt.x - (x0 + TextWidth(m_strText, line.start, k)));
    if (gap < bestGap) best = k, bestGap = gap;
  }
  return best;
}

void SRichEdit::ScrollToCaret() {
  RECT rc;
  GetTextRect(&rc);
  if (rc.right <= rc.left) return;
  POINT pt = CaretPoint(m_nCaret);
  if (!m_bMultiLines) {
    if (pt.x > rc.right - 1) m_nScrollX += pt.x - (rc.right - 1);
    if (pt.x < rc.left) m_nScrollX = std::max(0, m_nScrollX - (rc.left - pt.x));
    return;
  }
  const int lh = LineHeight();
  if (pt.y + lh > rc.bottom) m_nScrollY += pt.y + lh - rc.bottom;
  if (pt.y < rc.top) m_nScrollY = std::max(0, m_nScrollY - (rc.top - pt.y));
}

void SRichEdit::UpdateCaret() {
  if (!IsFocused()) return;
  POINT pt = CaretPoint(m_nCaret);
  // After a composition's reading, where typing goes on.
  if (!m_strComp.empty()) {
    SStringW shown = m_strText.substr(0, m_nCaret) + m_strComp;
    pt.x += TextWidth(shown, m_nCaret, static_cast<long>(shown.size()));
  }
  SetCaretPos(pt.x, pt.y);
}

void SRichEdit::MoveCaret(long index, bool extend) {
  m_nCaret = std::clamp(index, 0L, static_cast<long>(m_strText.size()));
  if (!extend) m_nAnchor = m_nCaret;
  ScrollToCaret();
  UpdateCaret();
  Invalidate();
}

// ---- painting

COLORREF SRichEdit::TextColor() const {
  COLORREF cr = IsDisabled(TRUE)            ? m_style.GetTextColor(WndState_Disable)
                : m_crDefText != CR_INVALID ? m_crDefText
                                            : m_style.GetTextColor(m_dwState);
  return cr == CR_INVALID ? RGBA(0, 0, 0, 255) : cr;
}

void SRichEdit::OnPaint(IRenderTarget* pRT) {
  RECT client;
  GetClientRect(&client);
  COLORREF bk = m_style.GetBkColor(IsDisabled(TRUE) ? (DWORD)WndState_Disable : m_dwState);
  if (bk != CR_INVALID) pRT->FillSolidRect(&client, bk);
  if (m_pBgSkin) m_pBgSkin->DrawByState(pRT, &client, m_dwState);
  RECT rc;
  GetTextRect(&rc);
  pRT->PushClipRect(&rc);
  if (IFont* font = m_style.GetTextFont(GetScale())) pRT->SelectObject(font);
  const SStringW shown = m_strText.substr(0, m_nCaret) + m_strComp + m_strText.substr(m_nCaret);
  DrawContent(pRT, shown, m_nCaret, m_nCaret + static_cast<long>(m_strComp.size()));
  pRT->PopClip();
}

void SRichEdit::DrawContent(IRenderTarget* pRT, const SStringW& shown, long compStart, long compEnd) {
  RECT rc;
  GetTextRect(&rc);
  auto lines = LayoutLines(shown, rc.right - rc.left);
  const int lh = LineHeight();
  int y = m_bMultiLines ? rc.top - m_nScrollY : rc.top + (rc.bottom - rc.top - lh) / 2;
  long selA, selB;
  GetSel(&selA, &selB);
  // A selection shows while the edit has the focus and no composition is open.
  if (!IsFocused() || compEnd > compStart) selA = selB = 0;
  for (const Line& line : lines) {
    const int x = LineX(shown, line, rc);
    const long a = std::max(selA, line.start), b = std::min(selB, line.end);
    const int n = static_cast<int>(line.end - line.start);
    pRT->SetTextColor(TextColor());
    pRT->TextOut(x, y, shown.c_str() + line.start, n);
    if (a < b) {
      RECT sel{x + TextWidth(shown, line.start, a), y, x + TextWidth(shown, line.start, b), y + lh};
      pRT->FillSolidRect(&sel, kSelectionBk);
      pRT->SetTextColor(kSelectionText);
      pRT->TextOut(sel.left, y, shown.c_str() + a, static_cast<int>(b - a));
    }
    const long ca = std::max(compStart, line.start), cb = std::min(compEnd, line.end);
    if (ca < cb) {
      RECT under{x + TextWidth(shown, line.start, ca), y + lh - 1, x + TextWidth(shown, line.start, cb), y + lh};
      pRT->FillSolidRect(&under, TextColor());
    }
    y += lh;
  }
}

SIZE SRichEdit::GetDesiredSize(int wHint, int hHint) {
  (void)hHint;
  const int scale = GetScale();
  RECT pad = m_style.GetPadding(scale), mar = m_style.GetMargin(scale);
  const int extraW = pad.left + pad.right + mar.left + mar.right, extraH = pad.top + pad.bottom + mar.top + mar.bottom;
  int most = m_maxWidth.isWrapContent() ? -1 : m_maxWidth.toPixelSize(scale) - extraW;
  int wrap = wHint > 0 ? wHint - extraW : most;
  auto lines = LayoutLines(m_strText, wrap);
  int w = 0;
  for (const Line& line : lines) w = std::max(w, TextWidth(m_strText, line.start, line.end));
  w += 1;  // the caret after the last character
  if (most > 0) w = std::min(w, most);
  return SIZE{w + extraW, static_cast<int>(lines.size()) * LineHeight() + extraH};
}

UINT SRichEdit::OnGetDlgCode() { return SC_WANTCHARS | SC_WANTARROWS | (m_bMultiLines ? UINT{SC_WANTRETURN} : 0u); }

BOOL SRichEdit::OnSetCursor(const POINT&) {
  ::SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
  return TRUE;
}

// ---- clipboard

void SRichEdit::Copy() {
  const SStringW text = GetSelText();
  HWND owner = m_pContainer ? m_pContainer->GetHostHwnd() : nullptr;
  if (text.empty() || !OpenClipboard(owner)) return;
  // Unicode text on the clipboard is UTF-16 with its zero, as everywhere.
  const std::string bytes = qx::utf16::Encode(text) + std::string(2, '\0');
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (void* p = GlobalLock(block)) memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(block);
  if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
  CloseClipboard();
}

void SRichEdit::Paste() {
  HWND owner = m_pContainer ? m_pContainer->GetHostHwnd() : nullptr;
  if (m_bReadOnly || !OpenClipboard(owner)) return;
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  const void* p = h ? GlobalLock(h) : nullptr;
  SStringW text = p ? qx::utf16::Decode(std::string_view(static_cast<const char*>(p), GlobalSize(h))) : L"";
  if (h) GlobalUnlock(h);
  CloseClipboard();
  text = text.substr(0, text.find(L'\0'));
  text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
  ReplaceSel(text);
}

// ---- input

void SRichEdit::OnKeyDown(UINT vk) {
  const bool shift = KeyHeld(VK_SHIFT), ctrl = KeyHeld(VK_CONTROL);
  long a, b;
  GetSel(&a, &b);
  const long size = static_cast<long>(m_strText.size());
  switch (vk) {
    case VK_LEFT:
      return MoveCaret(a != b && !shift ? a : m_nCaret - 1, shift);
    case VK_RIGHT:
      return MoveCaret(a != b && !shift ? b : m_nCaret + 1, shift);
    case VK_UP:
    case VK_DOWN: {
      if (!m_bMultiLines) return;
      POINT pt = CaretPoint(m_nCaret);
      pt.y += (vk == VK_UP ? -1 : 1) * LineHeight() + LineHeight() / 2;
      return MoveCaret(HitTest(pt), shift);
    }
    case VK_HOME:
    case VK_END: {
      RECT rc;
      GetTextRect(&rc);
      auto lines = LayoutLines(m_strText, rc.right - rc.left);
      const Line& line = lines[LineOf(lines, m_nCaret)];
      if (ctrl || !m_bMultiLines) return MoveCaret(vk == VK_HOME ? 0 : size, shift);
      return MoveCaret(vk == VK_HOME ? line.start : line.end, shift);
    }
    case VK_BACK:
    case VK_DELETE:
      if (m_bReadOnly) return;
      if (a == b && vk == VK_BACK && a > 0) m_nAnchor = a - 1;
      if (a == b && vk == VK_DELETE && b < size) m_nAnchor = b + 1;
      return ReplaceSel(L"");
    case VK_RETURN:
      if (m_bMultiLines) ReplaceSel(L"\n");
      return;
  }
  if (!ctrl) return;
  switch (vk) {
    case 'A':
      return SetSel(0, -1);
    case 'C':
      return Copy();
    case 'X':
      if (m_bReadOnly) return;
      Copy();
      return ReplaceSel(L"");
    case 'V':
      return Paste();
  }
}

void SRichEdit::OnChar(wchar_t ch) {
  // Control characters (Backspace, Enter, Ctrl+letter) are the keys' business.
  if (ch < 0x20 || ch == 0x7F) return;
  ReplaceSel(SStringW(1, ch));
}

// ---- the input method

void SRichEdit::PlaceComposition() {
  HWND hwnd = m_pContainer ? m_pContainer->GetHostHwnd() : nullptr;
  if (!hwnd) return;
  HIMC himc = ImmGetContext(hwnd);
  COMPOSITIONFORM form{CFS_POINT, CaretPoint(m_nCaret), RECT{}};
  GetTextRect(&form.rcArea);
  ImmSetCompositionWindow(himc, &form);
  ImmReleaseContext(hwnd, himc);
}

void SRichEdit::OnComposition(LPARAM lParam) {
  HWND hwnd = m_pContainer ? m_pContainer->GetHostHwnd() : nullptr;
  if (!hwnd) return;
  if (lParam & GCS_RESULTSTR) {
    m_strComp.clear();
    ReplaceSel(CompositionString(hwnd, GCS_RESULTSTR));
  }
  if ((lParam & GCS_COMPSTR) && !m_bReadOnly) m_strComp = CompositionString(hwnd, GCS_COMPSTR);
  UpdateCaret();
  Invalidate();
}

void SRichEdit::CancelComposition() {
  HWND hwnd = m_pContainer ? m_pContainer->GetHostHwnd() : nullptr;
  if (m_strComp.empty() || !hwnd) return;
  m_strComp.clear();
  HIMC himc = ImmGetContext(hwnd);
  ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
  ImmReleaseContext(hwnd, himc);
  Invalidate();
}

BOOL SRichEdit::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  lResult = 0;
  switch (uMsg) {
    case WM_SIZE:
      // A scroll taken while the edit was smaller (text set before its first layout) would hide
      // text that now fits: start again from the top left and only keep the caret in view.
      m_nScrollX = m_nScrollY = 0;
      ScrollToCaret();
      UpdateCaret();
      break;
    case WM_SETFOCUS:
      CreateCaret(nullptr, 1, LineHeight());
      UpdateCaret();
      ShowCaret(TRUE);
      PlaceComposition();
      Invalidate();
      break;
    case WM_KILLFOCUS:
      CancelComposition();
      ShowCaret(FALSE);
      m_bDragging = false;
      Invalidate();
      break;
    case WM_LBUTTONDOWN:
      SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
      m_bDragging = true;
      MoveCaret(HitTest(internal::PointOf(lParam)), KeyHeld(VK_SHIFT));
      return TRUE;
    case WM_LBUTTONDBLCLK: {
      SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
      long at = HitTest(internal::PointOf(lParam)), a = at, b = at;
      const long size = static_cast<long>(m_strText.size());
      const int cls = at < size ? CharClass(m_strText[at]) : at > 0 ? CharClass(m_strText[at - 1]) : 0;
      while (a > 0 && CharClass(m_strText[a - 1]) == cls) --a;
      while (b < size && CharClass(m_strText[b]) == cls) ++b;
      SetSel(a, b);
      return TRUE;
    }
    case WM_MOUSEMOVE:
      if (m_bDragging) MoveCaret(HitTest(internal::PointOf(lParam)), true);
      break;
    case WM_LBUTTONUP:
      m_bDragging = false;
      break;
    case WM_KEYDOWN:
      OnKeyDown(static_cast<UINT>(wParam));
      return TRUE;
    case WM_CHAR:
      OnChar(static_cast<wchar_t>(wParam));
      return TRUE;
    case WM_IME_STARTCOMPOSITION:
      PlaceComposition();
      return TRUE;
    case WM_IME_COMPOSITION:
      OnComposition(lParam);
      return TRUE;
    case WM_IME_ENDCOMPOSITION:
      m_strComp.clear();
      UpdateCaret();
      Invalidate();
      return TRUE;
    case EM_EXGETSEL:
      if (auto* range = reinterpret_cast<CHARRANGE*>(lParam)) {
        long a, b;
        GetSel(&a, &b);
        *range = CHARRANGE{static_cast<LONG>(a), static_cast<LONG>(b)};
      }
      return TRUE;
    case EM_EXSETSEL:
      if (auto* range = reinterpret_cast<CHARRANGE*>(lParam)) SetSel(range->cpMin, range->cpMax);
      lResult = std::max(m_nAnchor, m_nCaret);
      return TRUE;
  }
  return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

// ---- SEdit

void SEdit::DrawContent(IRenderTarget* pRT, const SStringW& shown, long compStart, long compEnd) {
  if (!shown.empty() || m_strCue.empty()) return SRichEdit::DrawContent(pRT, shown, compStart, compEnd);
  RECT rc;
  GetTextRect(&rc);
  pRT->SetTextColor(m_crCue);
  UINT format = (m_style.GetTextAlign() & ~UINT{DT_WORDBREAK}) | DT_SINGLELINE | DT_VCENTER;
  pRT->DrawText(m_strCue.c_str(), static_cast<int>(m_strCue.size()), &rc, format);
}

}  // namespace SOUI
