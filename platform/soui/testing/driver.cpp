// The test driver over the headless back end.
#include "SDriver.h"

#include <windows.h>

#include <algorithm>
#include <deque>

#include "qx/clock.h"
#include "qx/soui.h"

namespace SOUI::testing {

namespace {

std::deque<std::function<void()>>& Steps() {
  static std::deque<std::function<void()>> steps;
  return steps;
}

// The step carrier: a WM_TIMER with a procedure, so that any loop's DispatchMessageW runs it.
void CALLBACK StepProc(HWND, UINT, UINT_PTR, DWORD) {
  if (Steps().empty()) return;
  std::function<void()> step = std::move(Steps().front());
  Steps().pop_front();
  step();
  if (!Steps().empty())
    PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, 0, reinterpret_cast<LPARAM>(&StepProc));
}

}  // namespace

SHostWnd* HostOf(SWindow* swnd) {
  if (!swnd) return nullptr;
  SWindow* root = swnd->GetRoot();
  for (SHostWnd* h : SHostWnd::Hosts())
    if (static_cast<SWindow*>(h) == root) return h;
  return nullptr;
}

SWindow* Find(const SStringW& name) {
  std::vector<SHostWnd*> order(SHostWnd::Hosts().rbegin(), SHostWnd::Hosts().rend());
  HWND active = GetActiveWindow();
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i]->m_hWnd && order[i]->m_hWnd == active) std::rotate(order.begin(), order.begin() + i, order.begin() + i + 1);
  for (SHostWnd* h : order) {
    if (!h->m_hWnd) continue;
    if (SWindow* w = h->FindChildByName(name)) return w;
  }
  return nullptr;
}

bool Click(const SStringW& name) {
  SWindow* w = Find(name);
  SHostWnd* host = HostOf(w);
  if (!w || !host || !w->IsVisible(TRUE)) return false;
  RECT rc = w->GetWindowRect();
  POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(host->m_hWnd, &pt);
  qx::soui::Click(pt);
  return true;
}

void PumpUntilIdle() {
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    GetAppMsgLoop()->HandleMessage(&msg);
  }
}

void Advance(UINT ms) {
  PumpUntilIdle();
  for (UINT i = 0; i < ms; ++i) {
    qx::clock::Advance(1);
    PumpUntilIdle();
  }
}

void RunSteps(std::vector<std::function<void()>> steps) {
  bool idle = Steps().empty();
  for (auto& s : steps) Steps().push_back(std::move(s));
  if (idle && !Steps().empty())
    PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, 0, reinterpret_cast<LPARAM>(&StepProc));
}

bool StepsPending() { return !Steps().empty(); }

std::vector<std::pair<std::wstring, int>>& Events() {
  static std::vector<std::pair<std::wstring, int>> events;
  return events;
}

void RecordEvents(bool on) {
  if (!on) {
    internal::EventObserver() = nullptr;
    return;
  }
  internal::EventObserver() = [](EventArgs* e) {
    Events().emplace_back(e->nameFrom ? e->nameFrom : L"", e->GetID());
  };
}

bool Shot(HWND hwnd, const std::string& hostPng, SIZE* size) {
  UpdateWindow(hwnd);
  return qx::soui::SavePng(hwnd, hostPng, size);
}

uint32_t Pixel(HWND hwnd, int x, int y) {
  UpdateWindow(hwnd);
  return qx::soui::Pixel(hwnd, x, y);
}

}  // namespace SOUI::testing
