#include "DlgOwnerStack.h"

#include <algorithm>

namespace {

bool Showing(HWND window) { return window && IsWindowVisible(window) && !IsIconic(window); }

std::wstring& FirstName() {
  static std::wstring name = L"default";
  return name;
}

std::wstring& SecondName() {
  static std::wstring name = L"default";
  return name;
}

}  // namespace

CDlgOwnerStack& CDlgOwnerStack::Instance() {
  static CDlgOwnerStack* stack = new CDlgOwnerStack;  // lives to the end of the process
  return *stack;
}

int CDlgOwnerStack::PushDialog(IDlgRecall* dialog) {
  if (dialog) dialogs_.push_back(dialog);
  if (!dialogs_.empty()) EnableOwners(false);
  return 101;
}

int CDlgOwnerStack::PopDialog(IDlgRecall* dialog) {
  if (!dialog) return 100;
  auto at = std::find(dialogs_.begin(), dialogs_.end(), dialog);
  if (at == dialogs_.end()) return 100;
  std::vector<IDlgRecall*> above(at + 1, dialogs_.end());
  if (mode_ == 0) {
    dialogs_.erase(at, dialogs_.end());
    // Each close comes back here through the dialog base and finds nothing to pop.
    for (auto it = above.rbegin(); it != above.rend(); ++it)
      if (IsWindow((*it)->GetDialogHwnd())) (*it)->CloseDialog();
  } else if (mode_ == 1) {
    dialogs_.erase(at);
  }
  if (dialogs_.empty()) EnableOwners(true);
  return 100;
}

int CDlgOwnerStack::PopDialogWithMode(IDlgRecall* dialog, int mode) {
  const int stored = mode_;
  mode_ = mode;
  int result = PopDialog(dialog);
  mode_ = stored;
  return result;
}

int CDlgOwnerStack::CloseAllDialogs() {
  if (dialogs_.empty()) return 100;
  std::vector<IDlgRecall*> open = dialogs_;  // closing pops them meanwhile
  for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->CloseDialog();
  return 101;
}

void CDlgOwnerStack::AddOwnerWindow(HWND window, bool append) {
  if (std::find(owners_.begin(), owners_.end(), window) != owners_.end()) return;
  if (append)
    owners_.push_back(window);
  else
    owners_.insert(owners_.begin(), window);
  if (!dialogs_.empty()) EnableWindow(window, FALSE);
}

void CDlgOwnerStack::RemoveOwnerWindow(HWND window) {
  auto at = std::find(owners_.rbegin(), owners_.rend(), window);
  if (at == owners_.rend()) return;
  EnableWindow(window, TRUE);
  owners_.erase(std::next(at).base());
}

size_t CDlgOwnerStack::EnableOwners(bool enable) {
  for (HWND owner : owners_) EnableWindow(owner, enable ? TRUE : FALSE);
  return owners_.size();
}

HWND CDlgOwnerStack::GetTopVisibleWindow() {
  for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it)
    if (Showing((*it)->GetDialogHwnd())) return (*it)->GetDialogHwnd();
  for (auto it = owners_.rbegin(); it != owners_.rend(); ++it)
    if (Showing(*it)) return *it;
  if (Showing(mainWindow_)) return mainWindow_;
  return GetDesktopWindow();
}

void CDlgOwnerStack::SetWindowsTopMost() {
  for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it)
    SetWindowPos((*it)->GetDialogHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void UiStyleNames::Set(const std::wstring& first, const std::wstring& second) {
  FirstName() = first;
  SecondName() = second.empty() ? first : second;
}

std::wstring UiStyleNames::GetFirst() { return FirstName(); }

std::wstring UiStyleNames::GetSecond() { return SecondName(); }
