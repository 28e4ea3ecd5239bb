// Combo boxes: the drop-down window, its owner interface and the combo base that opens it.
#pragma once
#include <memory>

#include "SHostWnd.h"
#include "SListBox.h"

namespace SOUI {

enum {
  EVT_CB_SELCHANGE = 19000,
  EVT_CB_DROPDOWN = 19001,
};

// The drop list's identifier inside a combo box.
enum { IDC_DROPDOWN_LIST = -200 };

class EventCBSelChange : public TplEventArgs<EventCBSelChange> {
 public:
  enum { EventID = EVT_CB_SELCHANGE };
  static LPCWSTR GetEventName() { return L"on_combobox_sel_change"; }
  using TplEventArgs::TplEventArgs;
  int nCurSel = -1;
};

class SDropDownWnd;

// Before the list drops down; bDropdown false refuses it.
class EventCBDropdown : public TplEventArgs<EventCBDropdown> {
 public:
  enum { EventID = EVT_CB_DROPDOWN };
  static LPCWSTR GetEventName() { return L"on_combobox_dropdown"; }
  using TplEventArgs::TplEventArgs;
  SDropDownWnd* pDropDown = nullptr;
  BOOL bDropdown = TRUE;
};

// What a drop-down window asks of the window that opened it.
struct ISDropDownOwner {
  virtual ~ISDropDownOwner() = default;
  virtual SWindow* GetDropDownOwner() = 0;
  // The window exists (its tree is empty): the owner fills it.
  virtual void OnCreateDropDown(SDropDownWnd* pDropDown) = 0;
  // The window is closing: the owner takes back what it lent.
  virtual void OnDestroyDropDown(SDropDownWnd* pDropDown) = 0;
};

// A topmost popup that never takes the activation, on the owner's screen. While it is open its
// filter in the owner host's loop closes it on a click outside it (IDCANCEL), Esc (IDCANCEL),
// Enter (IDOK) or when the owner's window loses the activation, and hands the other keys to the
// popup's focused window.
class SDropDownWnd : public SHostWnd, public IMessageFilter {
 public:
  explicit SDropDownWnd(ISDropDownOwner* pOwner);
  ~SDropDownWnd() override;
  ISDropDownOwner* GetDropDownOwner() const { return m_pOwner; }
  // At the screen rectangle, shown without activation.
  virtual BOOL Create(LPCRECT lpRect, LPVOID lParam, DWORD dwStyle = WS_POPUP,
                      DWORD dwExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE);
  // The owner's OnDestroyDropDown, then the window goes; the object stays until its owner drops it.
  virtual void EndDropDown(UINT uCode = IDCANCEL);
  UINT GetExitCode() const { return m_uExitCode; }
  BOOL IsClosing() const { return m_bClosing; }

  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

 protected:
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  // A key for the open popup; TRUE when it was used.
  virtual BOOL OnDropDownKey(MSG* pMsg);
  SMessageLoop* OwnerLoop() const;

  ISDropDownOwner* m_pOwner;
  SMessageLoop* m_pLoop = nullptr;  // where the filter is
  HWND m_hOwnerActive = nullptr;    // the active window when it opened
  UINT m_uExitCode = IDCANCEL;
  BOOL m_bClosing = FALSE;
};

class SComboBase;

// The combo box's drop-down window: characters go to an editable box's edit field.
class SDropDownWnd_ComboBox : public SDropDownWnd {
 public:
  explicit SDropDownWnd_ComboBox(SComboBase* pOwner);

 protected:
  BOOL OnDropDownKey(MSG* pMsg) override;
};

// "combobase": a closed box (skin, text or an edit field, and a drop button "btnSkin" with the
// states normal, hover, pushed, disabled) that opens a drop-down window with its list.
// "dropDown" 1 (default) is a list only; 0 an editable box whose edit field (class "edit") loses
// the selection when the user changes its text. "dropHeight", "curSel" (after loading),
// "canWheel", "animateTime" (no animation), and a child "dropdownStyle" whose attributes style
// the drop-down window. Closed: Up/Down (and the wheel with canWheel) select, F4 or Alt+Down open;
// open: the keys go to the list.
class SComboBase : public SWindow, public ISDropDownOwner {
 public:
  SOUI_CLASS_NAME(SComboBase, SWindow, L"combobase")
 public:
  SComboBase();
  ~SComboBase() override;

  virtual int GetCurSel() const = 0;
  virtual int GetCount() const = 0;
  // Selects (events included); FALSE when nothing changed.
  virtual BOOL SetCurSel(int nIndex) = 0;
  virtual SStringW GetLBText(int nIndex, BOOL bRawText = FALSE) = 0;

  // Opens the drop-down window (19001 first; its flag false refuses).
  void DropDown();
  // Closes it (IDOK or IDCANCEL).
  void CloseUp(UINT uCode = IDCANCEL);
  SDropDownWnd* GetDropDownWnd() const { return m_pDropDownWnd.get(); }
  BOOL IsDropdown() const { return m_pDropDownWnd && !m_pDropDownWnd->IsClosing(); }
  // The edit field of an editable box (null for a list-only one).
  SWindow* GetEditWindow() const { return m_pEdit; }
  SStringW GetWindowText(BOOL bRawText = FALSE) const;
  int GetDropHeight() const { return m_nDropHeight.toPixelSize(GetScale()); }

  SWindow* GetDropDownOwner() override { return this; }
  void OnCreateDropDown(SDropDownWnd* pDropDown) override;
  void OnDestroyDropDown(SDropDownWnd* pDropDown) override;

  void OnPaint(IRenderTarget* pRT) override;
  void GetTextRect(LPRECT pRect) override;
  UINT OnGetDlgCode() override { return SC_WANTARROWS; }
  BOOL FireEvent(EventArgs& evt) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
  BOOL InitFromXml(pugi::xml_node xmlNode) override;
  void OnScaleChanged(int nScale) override;

 protected:
  virtual SDropDownWnd* CreateDropDownWnd();
  // The selection changed: the edit field's text (flagged as the box's own), a repaint, 19000.
  virtual void OnSelChanged();
  // The popup's screen rectangle for a list of nHeight; TRUE when it opens below the box.
  virtual BOOL CalcPopupRect(int nHeight, RECT& rcPopup);
  // Makes the list from the box's node.
  virtual BOOL CreateListBox(pugi::xml_node xmlNode) = 0;
  virtual int GetListBoxHeight();
  // The user changed an editable box's text: the list loses its selection (no events).
  virtual void OnEditTextChanged() {}
  // The list inside the open popup, where its keys go.
  virtual SWindow* GetDropListWnd() = 0;

  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  RECT GetDropBtnRect();
  void CreateEdit();
  void LayoutEdit();
  bool OnEditNotify(EventArgs* pEvt);
  BOOL OnBoxKeyDown(UINT vk, BOOL bAlt);
  void DrawDropButton(IRenderTarget* pRT);
  DWORD ButtonState() const;

  std::unique_ptr<SDropDownWnd> m_pDropDownWnd;
  std::unique_ptr<SDropDownWnd> m_pClosedWnd;  // kept until no frame of its close runs any more
  SWindow* m_pEdit = nullptr;                  // a child: destroyed with the box
  BOOL m_bEditSetting = FALSE;                 // the box is setting the edit text
  SStringW m_strEditText;                      // what the box last set
  BOOL m_bDropdown = TRUE;
  SLayoutSize m_nDropHeight;
  int m_iInitSel = -1;
  BOOL m_bCanWheel = TRUE;
  DWORD m_dwBtnState = WndState_Normal;
  SStringW m_strBtnSkin;
  CAutoRefPtr<SSkinObjBase> m_pSkinBtn;
  pugi::xml_document m_xmlDropdownStyle;
};

}  // namespace SOUI
