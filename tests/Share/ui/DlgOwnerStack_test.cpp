// The dialog owner stack (one per process, emptied again by each case) and the style names.
#include "DlgOwnerStack.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "task_window.h"

namespace {

// A dialog as the dialog base keeps it: closing pops it and destroys its window.
class Dialog : public IDlgRecall {
 public:
  explicit Dialog(std::vector<Dialog*>* closed = nullptr) : hwnd_(MakeTaskWindow()), closed_(closed) {
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  }
  ~Dialog() {
    CDlgOwnerStack::Instance().PopDialogWithMode(this, 1);
    DestroyWindow(hwnd_);
  }
  int CloseDialog() override {
    if (closed_) closed_->push_back(this);
    CDlgOwnerStack::Instance().PopDialog(this);
    DestroyWindow(hwnd_);
    return 100;
  }
  HWND GetDialogHwnd() override { return hwnd_; }

 private:
  HWND hwnd_;
  std::vector<Dialog*>* closed_;
};

class OwnerStack : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = MakeTaskWindow();
    ShowWindow(owner_, SW_SHOWNOACTIVATE);
    s.AddOwnerWindow(owner_, true);
  }
  void TearDown() override {
    EXPECT_TRUE(s.IsEmpty());
    s.RemoveOwnerWindow(owner_);
    DestroyWindow(owner_);
    s.SetMainWindow(nullptr);
  }
  CDlgOwnerStack& s = CDlgOwnerStack::Instance();
  HWND owner_ = nullptr;
};

TEST_F(OwnerStack, PushDisablesOwnersAndTheLastPopEnablesThem) {
  Dialog a, b;
  EXPECT_EQ(s.PushDialog(&a), 101);
  EXPECT_FALSE(IsWindowEnabled(owner_));
  s.PushDialog(&b);
  EXPECT_EQ(s.PopDialog(&b), 100);
  EXPECT_FALSE(IsWindowEnabled(owner_));
  s.PopDialog(&a);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_TRUE(s.IsEmpty());
}

TEST_F(OwnerStack, PoppingAMiddleDialogClosesThoseAboveIt) {
  std::vector<Dialog*> closed;
  Dialog a(&closed), b(&closed), c(&closed);
  s.PushDialog(&a), s.PushDialog(&b), s.PushDialog(&c);
  EXPECT_EQ(s.PopDialog(&b), 100);
  EXPECT_EQ(closed, (std::vector<Dialog*>{&c}));
  EXPECT_FALSE(IsWindow(c.GetDialogHwnd()));
  EXPECT_EQ(s.GetDialogCount(), 1u);
  EXPECT_FALSE(IsWindowEnabled(owner_));
  s.PushDialog(&b);
  EXPECT_EQ(s.PopDialogWithMode(&a, 1), 100);  // only that one
  EXPECT_EQ(s.GetDialogCount(), 1u);
  EXPECT_EQ(s.PopDialogWithMode(&b, 2), 100);  // no mode that removes
  EXPECT_EQ(s.GetDialogCount(), 1u);
}

TEST_F(OwnerStack, UnknownAndNullPopsChangeNothing) {
  Dialog a, stranger;
  s.PushDialog(&a);
  EXPECT_EQ(s.PopDialog(&stranger), 100);
  EXPECT_EQ(s.PopDialog(nullptr), 100);
  EXPECT_EQ(s.GetDialogCount(), 1u);
  EXPECT_FALSE(IsWindowEnabled(owner_));
}

TEST_F(OwnerStack, AnOwnerAddedDuringADialogIsDisabledAndKeptOnce) {
  Dialog a;
  s.PushDialog(&a);
  HWND late = MakeTaskWindow();
  s.AddOwnerWindow(late, false);
  s.AddOwnerWindow(late, true);
  EXPECT_FALSE(IsWindowEnabled(late));
  EXPECT_EQ(s.GetOwners(), (std::vector<HWND>{late, owner_}));
  s.RemoveOwnerWindow(late);
  EXPECT_TRUE(IsWindowEnabled(late));
  EXPECT_EQ(s.EnableOwners(true), 1u);
  DestroyWindow(late);
}

TEST_F(OwnerStack, TopVisibleWindowSkipsHiddenAndMinimisedOnes) {
  Dialog a, b;
  s.PushDialog(&a), s.PushDialog(&b);
  EXPECT_EQ(s.GetTopVisibleWindow(), b.GetDialogHwnd());
  ShowWindow(b.GetDialogHwnd(), SW_MINIMIZE);
  EXPECT_EQ(s.GetTopVisibleWindow(), a.GetDialogHwnd());
  ShowWindow(a.GetDialogHwnd(), SW_HIDE);
  EXPECT_EQ(s.GetTopVisibleWindow(), owner_);
  ShowWindow(owner_, SW_HIDE);
  HWND main = MakeTaskWindow();
  ShowWindow(main, SW_SHOWNOACTIVATE);
  s.SetMainWindow(main);
  EXPECT_EQ(s.GetTopVisibleWindow(), main);
  ShowWindow(main, SW_HIDE);
  EXPECT_EQ(s.GetTopVisibleWindow(), GetDesktopWindow());
  DestroyWindow(main);
}

TEST_F(OwnerStack, CloseAllAndTopMost) {
  EXPECT_EQ(s.CloseAllDialogs(), 100);
  std::vector<Dialog*> closed;
  Dialog a(&closed), b(&closed);
  s.PushDialog(&a), s.PushDialog(&b);
  s.SetWindowsTopMost();
  EXPECT_TRUE(GetWindowLongPtrW(a.GetDialogHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(GetWindowLongPtrW(b.GetDialogHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(s.CloseAllDialogs(), 101);
  EXPECT_EQ(closed, (std::vector<Dialog*>{&b, &a}));
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST(UiStyleNames, AnEmptySecondNameTakesTheFirst) {
  struct Restore {  // the names are the process's: the next run in this process starts from the defaults
    ~Restore() { UiStyleNames::Set(L"default", L"default"); }
  } restore;
  EXPECT_EQ(UiStyleNames::GetFirst(), L"default");
  EXPECT_EQ(UiStyleNames::GetSecond(), L"default");
  UiStyleNames::Set(L"dark", L"");
  EXPECT_EQ(UiStyleNames::GetSecond(), L"dark");
  UiStyleNames::Set(L"dark", L"light");
  EXPECT_EQ(UiStyleNames::GetFirst(), L"dark");
  EXPECT_EQ(UiStyleNames::GetSecond(), L"light");
}

}  // namespace
