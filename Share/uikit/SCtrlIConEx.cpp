#include "uikit/SCtrlIConEx.h"

#include <windows.h>

namespace SOUI {

namespace {

// value x scale / 100, rounded half up.
int ScaleValue(int value, int scale) { return static_cast<int>(value * scale / 100.0 + 0.5); }

HICON LoadAppIcon(const SStringW& name, int size) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app) return nullptr;
  return app->LoadIcon(size > 0 ? name + L":" + std::to_wstring(size) : name);
}

}  // namespace

SCtrlIConEx::~SCtrlIConEx() {
  // The base destroys what is left attached.
  if (callerOwned_) m_theIcon = nullptr;
}

void SCtrlIConEx::DropOwnIcon() {
  if (m_theIcon && !callerOwned_) DestroyIcon(m_theIcon);
  m_theIcon = nullptr;
}

void SCtrlIConEx::TakeIcon(HICON hIcon) {
  m_theIcon = hIcon;
  ReadIconBitmapInfo();
  const SLayoutParam& p = GetLayoutParam();
  if (p.width.isWrapContent() || p.height.isWrapContent()) RequestRelayout();
  Invalidate();
}

void SCtrlIConEx::SetIcon(HICON hIcon) {
  if (hIcon == m_theIcon) return;
  DropOwnIcon();
  source_.clear();
  callerOwned_ = true;
  TakeIcon(hIcon);
}

HICON SCtrlIConEx::LoadIconSource(const SStringW& source) {
  std::vector<SStringW> parts = SAttr::Split(source, L':');
  source_ = parts.empty() ? SStringW() : parts[0];
  if (parts.size() == 2) {
    iconSize_ = static_cast<int>(wcstol(parts[1].c_str(), nullptr, 10));
    return LoadAppIcon(source_, ScaleValue(iconSize_, GetScale()));
  }
  HICON icon = LoadAppIcon(source_, 0);
  ICONINFO ii{};
  if (icon && GetIconInfo(icon, &ii)) {
    iconSize_ = static_cast<int>((ii.xHotspot * 2.0 * 100 / GetScale()) / 2);
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
  }
  return icon;
}

HRESULT SCtrlIConEx::OnAttrSrc2(const SStringW& value, BOOL) {
  DropOwnIcon();
  callerOwned_ = false;
  HICON icon = LoadIconSource(value);
  if (!icon) SLogW(SLOG_WARN, L"iconex src2 %ls: not found", value.c_str());
  TakeIcon(icon);
  return S_FALSE;
}

HRESULT SCtrlIConEx::OnAttrSrc(const SStringW& value, BOOL) {
  // The base's "src" destroys whatever is current: never the caller's icon.
  DropOwnIcon();
  callerOwned_ = false;
  SApplication* app = SApplication::getSingletonPtr();
  TakeIcon(app ? app->LoadIcon(value) : nullptr);
  return S_OK;
}

BOOL SCtrlIConEx::ReadIconBitmapInfo() {
  bmInfo_ = BITMAP{};
  ICONINFO ii{};
  if (!m_theIcon || !GetIconInfo(m_theIcon, &ii)) return FALSE;
  BOOL read = ii.hbmColor && GetObjectW(ii.hbmColor, sizeof(bmInfo_), &bmInfo_) == sizeof(bmInfo_);
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  if (ii.hbmMask) DeleteObject(ii.hbmMask);
  if (!read) bmInfo_ = BITMAP{};
  return read;
}

void SCtrlIConEx::OnScaleChanged(int nScale) {
  if (!source_.empty()) {
    DropOwnIcon();
    m_theIcon = LoadAppIcon(source_, ScaleValue(iconSize_, nScale));
    ReadIconBitmapInfo();
  }
  SIconWnd::OnScaleChanged(nScale);
}

void SCtrlIConEx::OnPaint(IRenderTarget* pRT) {
  if (!m_theIcon) return;
  RECT rc;
  GetClientRect(&rc);
  int cw = rc.right - rc.left, ch = rc.bottom - rc.top;
  if (bmInfo_.bmWidth > 0 && bmInfo_.bmHeight > 0) {
    double ratio = static_cast<double>(bmInfo_.bmWidth) / bmInfo_.bmHeight;
    int w = std::min<int>(bmInfo_.bmWidth, cw), h = std::min<int>(bmInfo_.bmHeight, ch);
    if (bmInfo_.bmWidth < bmInfo_.bmHeight)
      w = static_cast<int>(h * ratio);
    else
      h = static_cast<int>(w / ratio);
    rc = RECT{rc.left + (cw - w) / 2, rc.top + (ch - h) / 2, 0, 0};
    rc.right = rc.left + w, rc.bottom = rc.top + h;
  }
  pRT->DrawIconEx(rc.left, rc.top, m_theIcon, rc.right - rc.left, rc.bottom - rc.top, DI_NORMAL);
}

}  // namespace SOUI
