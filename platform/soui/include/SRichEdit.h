// Text input: SRichEdit ("richedit"), one line or several, plain text only, and SEdit ("edit"),
// the same with a cue text shown while it is empty. The host's caret, the keyboard and mouse
// selection, the clipboard (CF_UNICODETEXT) and an input method's composition. No rich text,
// undo or password.
#pragma once
#include <richedit.h>

#include "SWnd.h"

namespace SOUI {

enum { EVT_RE_NOTIFY = 15000 };

// A notification of the edit: iNotify EN_CHANGE after each change of its text.
class EventRENotify : public TplEventArgs<EventRENotify> {
 public:
  enum { EventID = EVT_RE_NOTIFY };
  static LPCWSTR GetEventName() { return L"on_richedit_notify"; }
  using TplEventArgs::TplEventArgs;
  DWORD iNotify = 0;
  LPVOID pv = nullptr;
};

// Attributes: "multiLines" with "wordWrap", "readOnly", "align" (left, center, right), "maxWidth"
// (the widest it grows when its size is the content's). EM_EXGETSEL/EM_EXSETSEL through
// SSendMessage with a CHARRANGE* in lParam.
class SRichEdit : public SWindow {
 public:
  SOUI_CLASS_NAME(SRichEdit, SWindow, L"richedit")
 public:
  SRichEdit();

  struct Line {
    long start, end;  // characters of the shown text, the line break excluded
  };

  // Replaces the text (the caret goes to its end) and notifies EN_CHANGE.
  void SetWindowText(const SStringW& text);
  // The selection, start <= end; an empty one is the caret.
  void GetSel(long* start, long* end) const;
  void SetSel(long start, long end);
  SStringW GetSelText() const;
  // Replaces the selection with the text (read-only: nothing); EN_CHANGE when it changed.
  void ReplaceSel(const SStringW& text);
  BOOL GetReadOnly() const { return m_bReadOnly; }
  void SetReadOnly(BOOL bReadOnly) { m_bReadOnly = bReadOnly; }
  // The input method's reading shown at the caret, not yet part of the text.
  SStringW GetCompositionText() const { return m_strComp; }
  // The text colour while enabled (CR_INVALID: the style's for the state).
  void SetDefaultTextColor(COLORREF cr);

  void OnPaint(IRenderTarget* pRT) override;
  SIZE GetDesiredSize(int wHint, int hHint) override;
  UINT OnGetDlgCode() override;
  BOOL OnSetCursor(const POINT& pt) override;

  SOUI_ATTRS_BEGIN()
  ATTR_BOOL(L"multiLines", m_bMultiLines, TRUE)
  ATTR_BOOL(L"wordWrap", m_bWordWrap, TRUE)
  ATTR_BOOL(L"readOnly", m_bReadOnly, TRUE)
  ATTR_LAYOUTSIZE(L"maxWidth", m_maxWidth, TRUE)
  ATTR_CUSTOM(L"align", OnAttrAlign)
  SOUI_ATTRS_END()

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  // Paragraph alignment from "align" ("center", "right", else left); the style's alignment too.
  HRESULT OnAttrAlign(const SStringW& value, BOOL bLoading);
  // The text as painted: the composition spliced in at the caret.
  virtual void DrawContent(IRenderTarget* pRT, const SStringW& shown, long compStart, long compEnd);

  std::vector<Line> LayoutLines(const SStringW& shown, int width) const;
  int LineHeight() const;
  int TextWidth(const SStringW& text, long start, long end) const;
  // Where the line's first character is drawn, for the alignment.
  int LineX(const SStringW& shown, const Line& line, const RECT& rc) const;
  long HitTest(POINT pt) const;
  POINT CaretPoint(long index) const;
  void UpdateCaret();
  void ScrollToCaret();
  void MoveCaret(long index, bool extend);
  void OnKeyDown(UINT vk);
  void OnChar(wchar_t ch);
  void Copy();
  void Paste();
  void Notify(DWORD code);
  void PlaceComposition();
  void OnComposition(LPARAM lParam);
  void CancelComposition();
  COLORREF TextColor() const;

  BOOL m_bMultiLines = FALSE, m_bWordWrap = FALSE, m_bReadOnly = FALSE;
  int m_nParaAlign = SwndStyle::Align_Left;
  SLayoutSize m_maxWidth;
  long m_nAnchor = 0, m_nCaret = 0;  // the selection runs from the anchor to the caret
  int m_nScrollX = 0, m_nScrollY = 0;
  SStringW m_strComp;
  bool m_bDragging = false;
  COLORREF m_crDefText = CR_INVALID;
};

// "cueText" shown in "cueColor" while the text is empty.
class SEdit : public SRichEdit {
 public:
  SOUI_CLASS_NAME(SEdit, SRichEdit, L"edit")
 public:
  SStringW GetCueText() const { return m_strCue; }
  COLORREF GetCueColor() const { return m_crCue; }

  SOUI_ATTRS_BEGIN()
  ATTR_STRINGW(L"cueText", m_strCue, TRUE)
  ATTR_COLOR(L"cueColor", m_crCue, TRUE)
  SOUI_ATTRS_END()

 protected:
  void DrawContent(IRenderTarget* pRT, const SStringW& shown, long compStart, long compEnd) override;
  SStringW m_strCue;
  COLORREF m_crCue = RGBA(0xA0, 0xA0, 0xA0, 255);
};

}  // namespace SOUI
