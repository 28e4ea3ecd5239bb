// The skinned popup menu: each level a topmost popup host that never takes the activation, whose
// only content is a "menuRoot2"; an item holding a submenu owns a further menu window. Tracking
// runs a modal loop of its own (keys, hot keys, submenus after 500 ms of hover, outside clicks,
// foreground loss) and delivers the command as WM_COMMAND or as the return value.
#pragma once
#include <functional>

#include "SHostWnd.h"
#include "uikit/SMenuExRunData.h"

namespace SOUI {

class SMenuExItem2;
class SMenuExRoot2;

// Sent to the owner for an event of a widget inside a menu that is not an item: lParam the event.
enum { UM_MENUEVENT = 11226 };

class SMenuEx2 : public SHostWnd {
 public:
  // A top menu.
  SMenuEx2();
  // The submenu window of the item.
  explicit SMenuEx2(SMenuExItem2* pParentItem);
  ~SMenuEx2() override;

  // "TYPE:NAME" ("NAME" alone: type "SMenuEx2"); the name must not be empty.
  BOOL LoadMenu(const SStringW& strResId, HWND hParent = nullptr);
  // From a "menuRoot2" (or, for a submenu, "menuItem2") element; FALSE when the window exists,
  // the element is neither, or no native window can be made.
  BOOL LoadFromNode(pugi::xml_node xmlNode, HWND hParent = nullptr);
  // Shows the menu at the screen point and runs the loop; with TPM_RETURNCMD the command (-1:
  // none), otherwise WM_COMMAND (its low word) to the owner and 1. -1 without a window.
  int TrackPopupMenu(UINT uFlags, int x, int y, HWND hOwner, int nScale = 100);
  // Ends the running menu with the command and wakes its loop.
  static void EndMenu(int nCmdId);

  void ShowAt(UINT uFlags, int x, int y);
  // True when a WM_QUIT ended it (posted again for the loops outside).
  bool RunModalLoop(HWND hTopWnd);
  BOOL OnMenuEvent(EventArgs* pEvt);
  void OnTimer(UINT_PTR id);
  BOOL OnKeyDown(UINT vk);
  void OpenSubMenu(SMenuExItem2* pItem, BOOL bSelectFirst);
  // The current item's submenu hides without keeping the parent selection.
  void CloseSubMenu();
  void Hide(BOOL bKeepParentSel);

  // MF_BYPOSITION: the root's child at that index (none for 0xFFFFFFFF); otherwise the item of
  // that id at any depth of this window.
  SWindow* FindMenuItem(UINT uPosition, UINT uFlags);
  BOOL InsertMenu(UINT uPosition, UINT uFlags, int nIDNewItem, LPCWSTR strText, int iIcon = -1);
  BOOL DeleteMenu(UINT uPosition, UINT uFlags);
  BOOL CheckMenuItem(UINT uIdCheckItem, UINT uCheck);
  BOOL CheckMenuRadioItem(UINT idFirst, UINT idLast, UINT idCheck, UINT uFlags);
  SMenuEx2* GetSubMenu(int nID);
  BOOL CreateEmptyMenuWindow(SMenuExRoot2* pRootToCopy);
  int GetContextHelpId() const;
  void SetContextHelpId(int id);

  SMenuExRoot2* GetMenuRoot() const { return root_; }
  SMenuExItem2* GetParentItem() const { return parentItem_; }
  SMenuExItem2* GetCurrentItem() const { return currentItem_; }
  HWND GetCreationParent() const { return creationParent_; }

  SStringW GetTranslatorContext() const override;
  int GetScale() const override;
  BOOL _HandleEvent(EventArgs* pEvt) override { return OnMenuEvent(pEvt); }
  SMessageLoop* GetMsgLoop() override { return &loop_; }
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

 protected:
  enum Verdict { kGo, kLeave, kEat, kQuit, kWheel };
  // The loop's rules for one message, also run for the messages a test driver pumps inside it.
  struct Loop : SMessageLoop {
    SMenuEx2* menu = nullptr;
    BOOL PreTranslateMessage(MSG* pMsg) override { return menu->FilterInLoop(pMsg); }
  };
  Verdict Judge(const MSG& msg);
  void Deliver(MSG& msg);
  BOOL FilterInLoop(MSG* pMsg);
  BOOL MakeWindow(HWND hParent, DWORD dwExStyle, const SStringW& trCtx);
  // The root becomes this window's content, is initialised, and takes its own size.
  void AdoptRoot(SMenuExRoot2* pRoot, const std::function<void()>& init);
  void SetCurrent(SMenuExItem2* pItem);
  void NotifyOwner(SMenuEx2* pMenu, LPARAM index);

  SMenuExItem2* parentItem_ = nullptr;
  SMenuExItem2* pendingItem_ = nullptr;
  SMenuExItem2* currentItem_ = nullptr;
  BOOL notified_ = FALSE;
  HWND creationParent_ = nullptr;
  SMenuExRoot2* root_ = nullptr;
  Loop loop_;
  HWND lastMove_ = nullptr;  // the window of the loop's last mouse move
};

}  // namespace SOUI
