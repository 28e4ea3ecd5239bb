// The open modal dialogs and the owner windows they disable, and the two UI theme names. UI
// thread only.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// How the owner stack reaches an open dialog (the modal dialog base implements it).
class IDlgRecall {
 public:
  // Ends the dialog with code 100; 100.
  virtual int CloseDialog() = 0;
  virtual HWND GetDialogHwnd() = 0;

 protected:
  ~IDlgRecall() = default;
};

class CDlgOwnerStack {
 public:
  static CDlgOwnerStack& Instance();

  // Adds an opened dialog and disables the owners; 101.
  int PushDialog(IDlgRecall* dialog);
  // Removes a dialog (mode 0: with those opened after it, which are closed; mode 1: alone) and
  // enables the owners once none is left; 100.
  int PopDialog(IDlgRecall* dialog);
  int PopDialogWithMode(IDlgRecall* dialog, int mode);
  // Closes every dialog from the top down: 101, or 100 when none is open.
  int CloseAllDialogs();
  bool IsEmpty() const { return dialogs_.empty(); }
  size_t GetDialogCount() const { return dialogs_.size(); }
  void AddOwnerWindow(HWND window, bool append);
  void RemoveOwnerWindow(HWND window);
  // Enables or disables every owner; the number of owners.
  size_t EnableOwners(bool enable);
  const std::vector<HWND>& GetOwners() const { return owners_; }
  void SetMainWindow(HWND window) { mainWindow_ = window; }
  HWND GetMainWindow() const { return mainWindow_; }
  // The window a new dialog should take as parent: the top visible dialog, a visible owner, the
  // main window, else the desktop.
  HWND GetTopVisibleWindow();
  // Puts every open dialog above all non-topmost windows, the last opened first.
  void SetWindowsTopMost();

 private:
  CDlgOwnerStack() = default;
  int mode_ = 0;
  std::vector<IDlgRecall*> dialogs_;
  std::vector<HWND> owners_;
  HWND mainWindow_ = nullptr;
};

// The theme applied at start-up and carried by web requests (first), and the theme whose
// "themeStyle" the dialogs load (second). Both "default" until set.
class UiStyleNames {
 public:
  // An empty second name takes the first.
  static void Set(const std::wstring& first, const std::wstring& second);
  static std::wstring GetFirst();
  static std::wstring GetSecond();
};
