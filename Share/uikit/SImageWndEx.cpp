#include "uikit/SImageWndEx.h"

#include <cwchar>
#include <initializer_list>
#include <utility>

namespace SOUI {

unsigned SImageWndEx::nextKey_ = 0;

namespace {

// An exact value of the list, or -1.
int Choice(const SStringW& value, std::initializer_list<std::pair<const wchar_t*, int>> choices) {
  for (const auto& [text, number] : choices) {
    if (value == text) return number;
  }
  return -1;
}

bool HasWindow(SWindow* root, SWindow* wanted) {
  for (SWindow* child = root->GetWindow(GSW_FIRSTCHILD); child; child = child->GetWindow(GSW_NEXTSIBLING)) {
    if (child == wanted || HasWindow(child, wanted)) return true;
  }
  return false;
}

}  // namespace

SImageWndEx::SImageWndEx() : holder_(std::make_shared<CASyncBitmap>()), pool_(std::make_unique<CTaskThreadPool>()) {
  pool_->SetMaxThreads(1);
}

// The pool goes first: it stops the running task and waits for its thread.
SImageWndEx::~SImageWndEx() {
  url_.clear();
  pool_.reset();
  holder_.reset();
}

void SImageWndEx::LoadUrl(const SStringW& url) {
  if (changeLoad_ && url == url_) return;
  SIZE desired = GetDesiredSize(-1, -1);
  holder_->SetEnabled(!url.empty());
  holder_->SetShapeAndSize(shape_, RECT{0, 0, desired.cx, desired.cy});
  auto task = std::make_shared<CLoadFile>();
  url_ = url;
  task->url = url;
  task->host = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
  task->holder = holder_;
  task->owner = this;
  task->connectTimeoutMs = connectTimeoutMs_;
  task->sendTimeoutMs = sendTimeoutMs_;
  task->receiveTimeoutMs = receiveTimeoutMs_;
  task->retries = retries_;
  pool_->AddTask(std::to_wstring(nextKey_++), task);
}

HRESULT SImageWndEx::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  auto done = [&](HRESULT hr) { return AfterAttribute(name, value, bLoading, hr); };
  if (SAttr::NameIs(name, L"url")) {
    LoadUrl(value);
    return done(S_OK);
  }
  for (auto [attr, slot] : {std::pair{L"url_toconn", &connectTimeoutMs_}, std::pair{L"url_tosend", &sendTimeoutMs_},
                            std::pair{L"url_torecv", &receiveTimeoutMs_}, std::pair{L"url_retries", &retries_}}) {
    if (!SAttr::NameIs(name, attr)) continue;
    *slot = SAttr::Int(value);
    return done(S_FALSE);
  }
  if (SAttr::NameIs(name, L"url_changeLoad")) {
    changeLoad_ = std::wcstol(value.c_str(), nullptr, 10) != 0;
    return done(S_OK);
  }
  for (auto [attr, slot] :
       {std::pair{L"keepSkinRatio", &keepSkinRatio_}, std::pair{L"wndShapeChange", &wndShapeChange_}}) {
    if (!SAttr::NameIs(name, attr)) continue;
    *slot = SAttr::Bool(value);
    return done(S_OK);
  }
  if (SAttr::NameIs(name, L"filter")) {
    int level = Choice(value, {{L"none", 0}, {L"low", 1}, {L"medium", 2}, {L"high", 3}});
    if (level < 0) return E_FAIL;
    m_nFilter = level;
    return done(S_OK);
  }
  if (SAttr::NameIs(name, L"shape")) {
    int shape = Choice(value, {{L"none", CASyncBitmap::kKeep}, {L"circle", CASyncBitmap::kCircle}});
    if (shape < 0) return E_FAIL;
    shape_ = shape;
    return done(S_OK);
  }
  return SImageWnd::SetAttribute(name, value, bLoading);
}

void SImageWndEx::PaintSkinKeepingRatio(IRenderTarget* pRT) {
  SIZE skin = m_pBgSkin->GetSkinSize();
  RECT c;
  GetClientRect(&c);
  COLORREF bk = m_style.GetBkColor(m_dwState);
  if (bk != CR_INVALID) pRT->FillSolidRect(&c, bk);
  int W = c.right - c.left, H = c.bottom - c.top;
  int w = skin.cx, h = skin.cy;
  if ((W < skin.cx || H < skin.cy) && skin.cy > 0) {
    float ratio = float(skin.cx) / float(skin.cy);
    w = W;
    h = int(float(w) / ratio);
    if (h > H) {
      h = H;
      w = int(float(h) * ratio);
    }
  }
  RECT box{c.left + (W - w) / 2, c.top + (H - h) / 2, 0, 0};
  box.right = box.left + w;
  box.bottom = box.top + h;
  m_pBgSkin->DrawByIndex(pRT, &box, m_iIcon);
}

void SImageWndEx::OnPaint(IRenderTarget* pRT) {
  RECT r;
  GetClientRect(&r);
  bool clipped = false;
  if (wndShapeChange_ && shape_ == CASyncBitmap::kCircle) {
    CAutoRefPtr<IRegion> region;
    if (pRT->GetRenderFactory()->CreateRegion(&region)) {
      region->CombineRect(&r, RGN_COPY);
      region->CombineEllipse(&r, RGN_AND);
      clipped = SUCCEEDED(pRT->PushClipRegion(region, RGN_AND));
    }
  }
  if (keepSkinRatio_ && m_pBgSkin)
    PaintSkinKeepingRatio(pRT);
  else
    SImageWnd::OnPaint(pRT);
  holder_->Lock();
  CAutoRefPtr<IBitmap> picture = holder_->GetBitmap();
  if (picture) {
    static const EXPEND_MODE modes[] = {EM_STRETCH, EM_NULL, EM_TILE};
    RECT src{0, 0, LONG(picture->Width()), LONG(picture->Height())};
    int tile = m_nTile >= 0 && m_nTile <= 2 ? m_nTile : 0;
    pRT->DrawBitmapEx(&r, picture, &src, MAKELONG(modes[tile], m_nFilter), 0xFF);
  }
  holder_->Unlock();
  if (clipped) pRT->PopClip();
}

void SImageWndEx::OnScaleChanged(int nScale) {
  SImageWnd::OnScaleChanged(nScale);
  LoadUrl(SStringW(url_));
}

LRESULT SImageWndEx::OnImageLoaded() {
  Invalidate();
  return 0;
}

BOOL SImageWndEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_ASYNC_IMAGE_LOADED) {
    lResult = OnImageLoaded();
    return TRUE;
  }
  return SImageWnd::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

BOOL SImageWndEx::RouteImageLoaded(SWindow* root, LPARAM lParam) {
  auto* wanted = reinterpret_cast<SWindow*>(lParam);
  if (!root || !wanted || !HasWindow(root, wanted)) return FALSE;
  wanted->SSendMessage(WM_ASYNC_IMAGE_LOADED, 0, lParam);
  return TRUE;
}

}  // namespace SOUI
