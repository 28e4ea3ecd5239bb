#include "uikit/SDlgTipChina.h"

#include <algorithm>

#include "SRichEdit.h"
#include "WinUtil.h"
#include "uikit/UiText.h"

namespace SOUI {

namespace {

// An edit keeps its own text.
void SetText(SWindow* pWnd, const SStringW& text) {
  if (auto* edit = sobj_cast<SRichEdit>(pWnd))
    edit->SetWindowText(text);
  else
    pWnd->SetWindowText(text);
  pWnd->SetToolTipText(text);
}

SStringW Number(int n) { return std::to_wstring(n); }

}  // namespace

SDlgTipChina::SDlgTipChina() : SDlgBase(L"LAYOUTGLOBAL:XML_TIP") {
  SetThemeName(UiStyleNames::GetSecond().c_str());
  SetDefaultSizes();
}

SDlgTipChina::SDlgTipChina(const SStringW& title, const SStringW& okText, const SStringW& noText) : SDlgTipChina() {
  title_ = title, okText_ = okText, noText_ = noText;
}

SDlgTipChina::SDlgTipChina(const SStringW& title, const SStringW& line1, const SStringW& line2,
                           const SStringW& imageSkin, const SStringW& okText, const SStringW& noText)
    : SDlgTipChina(title, okText, noText) {
  imageSkin_ = imageSkin;
  lines_ = {line1, line2};
}

SDlgTipChina& SDlgTipChina::SetTitle(const SStringW& title) { return title_ = title, *this; }
SDlgTipChina& SDlgTipChina::SetOkText(const SStringW& text) { return okText_ = text, *this; }
SDlgTipChina& SDlgTipChina::SetNoText(const SStringW& text) { return noText_ = text, *this; }
SDlgTipChina& SDlgTipChina::SetImageSkin(const SStringW& skin) { return imageSkin_ = skin, *this; }
SDlgTipChina& SDlgTipChina::AddTextLine(const SStringW& line) { return lines_.push_back(line), *this; }
SDlgTipChina& SDlgTipChina::SetOkCallback(Callback callback) { return onOk_ = std::move(callback), *this; }
SDlgTipChina& SDlgTipChina::SetNoCallback(Callback callback) { return onNo_ = std::move(callback), *this; }
SDlgTipChina& SDlgTipChina::SetAlignCenter(bool center) { return alignCenter_ = center, *this; }
SDlgTipChina& SDlgTipChina::SetEditLines(bool edit) { return editLines_ = edit, *this; }
SDlgTipChina& SDlgTipChina::SetMaxVisibleLines(int lines) { return maxVisibleLines_ = lines, *this; }
SDlgTipChina& SDlgTipChina::SetTopMost(bool topMost) { return topMost_ = topMost, *this; }

SDlgTipChina& SDlgTipChina::SetLayoutOption(int option) {
  layoutOption_ = option;
  if (initialised_) BuildBody();
  return *this;
}

void SDlgTipChina::SetDefaultSizes() {
  maxBodyWidth_ = 800;
  minDialogWidth_ = 320;
  minDialogHeight_ = 204;
}

bool SDlgTipChina::HasLineLimit() const {
  return maxVisibleLines_ != -1 && maxVisibleLines_ < static_cast<int>(lines_.size());
}

void SDlgTipChina::SetTextOrCollapse(SWindow* pWnd, const SStringW& text) {
  SetText(pWnd, text);
  pWnd->SetAttribute(L"size", text.empty() ? L"0,0" : L"-1,-1", FALSE);
}

BOOL SDlgTipChina::_HandleEvent(EventArgs* pEvt) {
  if (pEvt->GetID() != EVT_CMD || !pEvt->nameFrom) return SDlgBase::_HandleEvent(pEvt);
  const SStringW name = pEvt->nameFrom;
  if (name == L"btn_close")
    EndDialog(8);
  else if (name == L"btn_no")
    Answer(onNo_, 2);
  else if (name == L"btn_ok")
    Answer(onOk_, 1);
  else
    return SDlgBase::_HandleEvent(pEvt);
  return TRUE;
}

void SDlgTipChina::Answer(const Callback& callback, INT_PTR code) {
  if (!callback || callback()) EndDialog(code);
}

BOOL SDlgTipChina::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg != WM_INITDIALOG) return SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  OnInitDialog(hWnd, uMsg, wParam, lParam);
  lResult = TRUE;
  return TRUE;
}

void SDlgTipChina::OnInitDialog(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  titleName_ = FindChildByName(L"title_name");
  btnOk_ = FindChildByName(L"btn_ok");
  btnNo_ = FindChildByName(L"btn_no");
  btnClose_ = FindChildByName(L"btn_close");
  imgTip_ = FindChildByName(L"img_tip");
  wndBkgnd_ = FindChildByName(L"wnd_bkgnd");
  wndTip_ = FindChildByName(L"wnd_tip");
  BuildBody();
  LRESULT ignored = 0;
  SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, ignored);
  FitWidth();
  FitWorkArea();
  CenterAndRaise();
  initialised_ = true;
  FixSize();
}

void SDlgTipChina::BuildBody() {
  // A rebuild shows each line once.
  wndTip_->DestroyAllChildren();
  SetText(titleName_, title_);
  SetWindowTextW(m_hWnd, title_.c_str());
  imgTip_->SetAttribute(L"skin", imageSkin_, FALSE);
  if (imageSkin_.empty()) imgTip_->SetAttribute(L"extend", L"0,0,0,0", FALSE);
  if (alignCenter_) wndTip_->SetAttribute(L"gravity", L"center", FALSE);
  SIZE body{0, 0};
  int counted = maxVisibleLines_ < 1 ? static_cast<int>(lines_.size()) : maxVisibleLines_;
  for (const SStringW& line : lines_) {
    SWindow* w = AddTextWindow(line);
    if (!w) continue;
    RECT p = w->GetStyle().GetPadding(w->GetScale());
    SIZE sz = UiText::MeasureTextSize(w, line);
    if (counted > 0) body.cy += sz.cy + p.top + p.bottom, --counted;
    body.cx = std::max(body.cx, static_cast<LONG>(sz.cx + p.left + p.right));
  }
  const bool tooWide = body.cx > maxBodyWidth_;
  if (HasLineLimit() || tooWide) {
    SStringW width = Number(tooWide ? maxBodyWidth_ : -1), height = Number(HasLineLimit() ? body.cy : -1);
    wndTip_->SetAttribute(L"size", width + L"," + height, FALSE);
    wndTip_->SetAttribute(L"viewSize", L"-2,-1", FALSE);
  }
  // The body keeps a minimum width.
  if (wndTip_->GetChildrenCount() == 0) AddTextWindow(SStringW(28, L' '));
  SetButton(btnOk_, okText_);
  SetButton(btnNo_, noText_);
}

SWindow* SDlgTipChina::AddTextWindow(const SStringW& line) {
  if (line.empty()) return nullptr;
  SStringW align = alignCenter_ ? L"align=\"center\"" : L"align=\"left\"";
  SStringW xml = (editLines_ ? L"<edit class=\"cls_tip_txt\" " : L"<window class=\"cls_tip_txt\" ") + align + L"/>";
  SWindow* w = wndTip_->CreateChildren(xml.c_str());
  if (w) SetText(w, line);
  return w;
}

void SDlgTipChina::SetButton(SWindow* pButton, const SStringW& text) {
  if (!pButton) return;
  SetText(pButton, text);
  pButton->RequestRelayout();
  pButton->SetVisible(!text.empty(), TRUE);
}

void SDlgTipChina::FitWidth() {
  RequestRelayout();
  UpdateLayout();
  // The window was sized before the lines and the buttons' texts existed: a size that follows
  // the content takes the built content's.
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int scale = GetScale();
  if (m_hostAttr.GetWidth(scale) < 0 || m_hostAttr.GetHeight(scale) < 0) {
    SIZE want = GetDesiredSize(-1, -1);
    if (m_hostAttr.GetWidth(scale) >= 0) want.cx = rc.right - rc.left;
    if (m_hostAttr.GetHeight(scale) >= 0) want.cy = rc.bottom - rc.top;
    SetWindowPos(m_hWnd, nullptr, 0, 0, want.cx, want.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::GetWindowRect(m_hWnd, &rc);
  }
  RECT pad = GetStyle().GetPadding(scale);
  int minWidth = WinUtil::ScaleByPercent(minDialogWidth_, scale) + pad.left + pad.right;
  if (rc.right - rc.left >= minWidth) return;
  FindChildByName(L"wnd_content")->SetAttribute(L"width", L"-2", FALSE);
  wndTip_->SetAttribute(L"width", L"-2", FALSE);
  SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, minWidth, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

void SDlgTipChina::FitWorkArea() {
  const RECT area = WorkArea();
  const SIZE limit{area.right - area.left, area.bottom - area.top};
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  SIZE win{rc.right - rc.left, rc.bottom - rc.top};
  auto body = [this] {
    RECT r = wndTip_->GetWindowRect();
    return SIZE{r.right - r.left, r.bottom - r.top};
  };
  // In pixels: the scale is already applied.
  auto setBody = [this](int width, int height) {
    SStringW h = height < 0 ? SStringW(L"-1") : Number(height) + L"px";
    wndTip_->SetAttribute(L"size", Number(std::max(width, 1)) + L"px," + h, FALSE);
    wndTip_->SetAttribute(L"viewSize", L"-2,-1", FALSE);
  };
  if (win.cx > limit.cx) {
    setBody(body().cx - (win.cx - limit.cx), HasLineLimit() ? body().cy : -1);
    win = FitContent();
  }
  if (win.cy > limit.cy) {
    setBody(body().cx, std::max<int>(body().cy - (win.cy - limit.cy), 1));
    win = FitContent();
  }
  if (win.cx <= limit.cx && win.cy <= limit.cy) return;
  SetWindowPos(m_hWnd, nullptr, 0, 0, std::min(win.cx, limit.cx), std::min(win.cy, limit.cy),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE SDlgTipChina::FitContent() {
  RequestRelayout();
  UpdateLayout();
  SIZE want = GetDesiredSize(-1, -1);
  SetWindowPos(m_hWnd, nullptr, 0, 0, want.cx, want.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return want;
}

void SDlgTipChina::CenterAndRaise() {
  CenterWindow();
  if (!topMost_) return;
  SetForegroundWindow(m_hWnd);
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void SDlgTipChina::FixSize() {
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  m_hostAttr.SetAttribute(L"width", Number(rc.right - rc.left), FALSE);
  m_hostAttr.SetAttribute(L"height", Number(rc.bottom - rc.top), FALSE);
  wndBkgnd_->SetAttribute(L"size", L"-2,-2", FALSE);
  // Laid out at once: a click before the first paint must find the buttons where they are shown.
  UpdateLayout();
}

}  // namespace SOUI
