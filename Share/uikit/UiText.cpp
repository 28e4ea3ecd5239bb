#include "UiText.h"

#include <shlwapi.h>

#include <vector>

#include "SUIUtil.h"

namespace UiText {

namespace {

using SOUI::SStringW;

const SStringW& Ellipsis() {
  static const SStringW dots = L"...";
  return dots;
}

// A measuring target holding the window's paint settings; null without a render factory.
SOUI::CAutoRefPtr<SOUI::IRenderTarget> TargetFor(SOUI::SWindow* pWnd) {
  SOUI::CAutoRefPtr<SOUI::IRenderTarget> rt;
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  if (!pWnd || !app || !app->GetRenderFactory()) return rt;
  if (!app->GetRenderFactory()->CreateRenderTarget(&rt, 0, 0)) return nullptr;
  if (rt) pWnd->BeforePaintEx(rt);
  return rt;
}

bool IsEmpty(const RECT& rc) { return rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0; }

int AvailableWidth(SOUI::SWindow* pWnd, const RECT& rc) {
  if (!IsEmpty(rc)) return rc.right - rc.left;
  RECT client;
  pWnd->GetClientRect(&client);
  RECT pad = pWnd->GetStyle().GetPadding(pWnd->GetScale());
  return (client.right - client.left) - pad.left - pad.right;
}

int Width(SOUI::IRenderTarget* rt, const SStringW& text) {
  SIZE sz{0, 0};
  rt->MeasureText(text.c_str(), static_cast<int>(text.size()), &sz);
  return sz.cx;
}

int CharWidth(SOUI::IRenderTarget* rt, LPCWSTR from, LPCWSTR to) {
  return Width(rt, SStringW(from, static_cast<size_t>(to - from)));
}

}  // namespace

SIZE MeasureTextSize(SOUI::SWindow* pWnd, const SStringW& text) {
  if (text.empty() || !pWnd) return SIZE{0, 0};
  auto rt = TargetFor(pWnd);
  return rt ? SUIUtil::MeasureDesiredSize(rt, pWnd, text) : SIZE{0, 0};
}

SIZE MeasureTextSizeAtWidth(SOUI::SWindow* pWnd, const SStringW& text, bool unbounded) {
  if (text.empty() || !pWnd) return SIZE{0, 0};
  auto rt = TargetFor(pWnd);
  return rt ? SUIUtil::MeasureDesiredSizeAtWidth(rt, pWnd, text, unbounded) : SIZE{0, 0};
}

SStringW ElideMiddle(const SStringW& text, SOUI::SWindow* pWnd, const RECT& rc) {
  auto rt = TargetFor(pWnd);
  if (!rt) return text;
  int w = AvailableWidth(pWnd, rc);
  if (Width(rt, text) < w) return text;
  int dots = Width(rt, Ellipsis());
  if (dots > w) return SStringW();
  int half = (w - dots) / 2;
  LPCWSTR begin = text.c_str(), end = begin + text.size();
  LPCWSTR head = begin;
  for (int sum = 0; head < end;) {
    LPCWSTR next = head + 1;  // a wchar_t is a whole code point here
    sum += CharWidth(rt, head, next);
    if (sum > half) break;
    head = next;
  }
  LPCWSTR tail = end;
  for (int sum = 0; tail > head;) {
    LPCWSTR prev = tail - 1;
    sum += CharWidth(rt, prev, tail);
    if (sum > half) break;
    tail = prev;
  }
  return SStringW(begin, head) + Ellipsis() + SStringW(tail, end);
}

SStringW ElideEnd(SOUI::SWindow* pWnd, const SStringW& text, const RECT& rc) {
  auto rt = TargetFor(pWnd);
  if (!rt) return text;
  int w = AvailableWidth(pWnd, rc);
  // Prefixes are never wider than the whole: a text narrower than W is its own longest prefix.
  if (Width(rt, text) < w) return text;
  SStringW prefix;
  for (wchar_t c : text) {
    prefix.push_back(c);
    if (Width(rt, prefix) >= w) {
      prefix.pop_back();
      break;
    }
  }
  if (prefix == text) return text;
  for (size_t k = text.size(); k >= 1; --k) {
    SStringW candidate = prefix.substr(0, k) + Ellipsis();
    if (Width(rt, candidate) <= w) return candidate;
  }
  return SStringW();
}

SStringW ElideKeepExtension(SOUI::SWindow* pWnd, const SStringW& text, const RECT& rc) {
  auto rt = TargetFor(pWnd);
  if (!rt) return text;
  int w = AvailableWidth(pWnd, rc);
  if (SUIUtil::MeasureDesiredSize(rt, pWnd, text).cx <= w) return text;
  size_t dot = text.rfind(L'.');
  if (dot == SStringW::npos) return ElideEnd(pWnd, text, RECT{0, 0, 0, 0});
  SStringW name = text.substr(0, dot), ext = text.substr(dot);
  SStringW kept;
  for (size_t i = 1; i <= name.size(); ++i) {
    SStringW candidate = name.substr(0, i) + L"... " + ext;
    if (SUIUtil::MeasureDesiredSize(rt, pWnd, candidate).cx > w) break;
    kept = candidate;
  }
  return kept;
}

SStringW ElidePath(SOUI::SWindow* pWnd, const SStringW& text) {
  auto rt = TargetFor(pWnd);
  if (!rt) return text;
  int w = AvailableWidth(pWnd, RECT{0, 0, 0, 0});
  std::vector<wchar_t> buffer(text.size() * 2 + 1, L'\0');
  std::copy(text.begin(), text.end(), buffer.begin());
  HDC dc = rt->GetDC(0);
  PathCompactPathW(dc, buffer.data(), static_cast<UINT>(std::max(w, 0)));
  rt->ReleaseDC(dc);
  return SStringW(buffer.data());
}

}  // namespace UiText
