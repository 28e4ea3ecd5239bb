// Windows of the toolkit: a tree of SWindow objects inside a container (a host's root), with
// attributes, styles, skins, layout, messages and events. No native window here: hosts attach
// a tree to one.
#pragma once
#include <map>
#include <memory>

#include "SAccelerator.h"
#include "SEvents.h"
#include "SLayout.h"
#include "SSkin.h"
#include "SStyle.h"

struct IDropTarget;

namespace SOUI {

typedef ULONG_PTR SWND;

// Toolkit messages.
enum {
  UM_SETSCALE = 2024,     // wParam: the new scale; the whole subtree takes it
  UM_SETLANGUAGE = 2025,  // texts are translated again
};

// What OnGetDlgCode answers: the keys a window wants before its host uses them.
enum {
  SC_WANTARROWS = 0x0001,
  SC_WANTTAB = 0x0002,  // Tab is the window's, not the host's focus move
  SC_WANTRETURN = 0x0004,
  SC_WANTCHARS = 0x0008,
  SC_WANTALLKEYS = 0xFFFF,
  SC_WANTSYSKEY = 0x80000000,
};

enum { GSW_FIRSTCHILD = 0, GSW_LASTCHILD, GSW_PREVSIBLING, GSW_NEXTSIBLING, GSW_PARENT, GSW_OWNER };

class SWindow;
#define ICWND_FIRST ((SOUI::SWindow*)-1)
#define ICWND_LAST nullptr

// Called on every frame of its host's timeline (one per 10 ms while any handler is registered).
struct ITimelineHandler {
  virtual ~ITimelineHandler() = default;
  virtual void OnNextFrame() = 0;
};

// What a tree needs of its host: scale, translation context, the host's event map.
struct ISwndContainer {
  virtual ~ISwndContainer() = default;
  // Events no window handled and that bubbled up (the host's event map).
  virtual BOOL OnFireEvent(EventArgs& evt) = 0;
  virtual int GetScale() const = 0;
  virtual SStringW GetTranslatorContext() const = 0;
  // The rectangle (container coordinates) needs painting: hosts add it to their window's update
  // region and paint it on WM_PAINT.
  virtual void OnRedraw(const RECT&) {}
  // The window that takes the mouse until released (0: none).
  virtual SWND OnSetSwndCapture(SWND) { return 0; }
  virtual SWND OnGetSwndCapture() const { return 0; }
  virtual BOOL OnReleaseSwndCapture() { return FALSE; }
  // The native window carrying the tree (null without one).
  virtual HWND GetHostHwnd() const { return nullptr; }
  // In registration order; changes during a frame apply from the next one.
  virtual BOOL RegisterTimelineHandler(ITimelineHandler*) { return FALSE; }
  virtual BOOL UnregisterTimelineHandler(ITimelineHandler*) { return FALSE; }
  // The keyboard focus among the tree's windows (0: none).
  virtual BOOL OnSetSwndFocus(SWND) { return FALSE; }
  virtual SWND OnGetSwndFocus() const { return 0; }
  virtual IAcceleratorMgr* GetAcceleratorMgr() { return nullptr; }
  // The host's one caret, owned by the window that created it last (container coordinates).
  virtual BOOL OnCreateCaret(SWND, HBITMAP, int, int) { return FALSE; }
  virtual BOOL OnShowCaret(SWND, BOOL) { return FALSE; }
  virtual BOOL OnSetCaretPos(SWND, int, int) { return FALSE; }
  // Drags over the window go to the target, which the container keeps a reference to; FALSE for
  // a null target, a window already registered, or a container that takes no drags.
  virtual BOOL RegisterDragDrop(SWND, IDropTarget*) { return FALSE; }
};

// Handles of live windows.
class SWindowMgr {
 public:
  static SWindow* GetWindow(SWND swnd);
  static SWND NewWindow(SWindow* pWnd);
  static void DestroyWindow(SWND swnd);
};

class SWindow : public SObject {
 public:
  SOUI_CLASS_NAME_EX(SWindow, SObject, L"window", Window)
 public:
  SWindow();
  ~SWindow() override;

  SWND GetSwnd() const { return m_swnd; }

  // ---- tree
  SWindow* GetParent() const { return m_pParent; }
  SWindow* GetRoot() const;
  SWindow* GetWindow(int uCode) const;
  SWindow* GetChild(int nID) const;  // direct children only
  UINT GetChildrenCount() const { return m_nChildrenCount; }
  void InsertChild(SWindow* pNewChild, SWindow* pInsertAfter = ICWND_LAST);
  // Takes the child out of the tree without destroying it.
  BOOL RemoveChild(SWindow* pChild);
  // WM_DESTROY to it and its subtree (parent first), then deletes them.
  BOOL DestroyChild(SWindow* pChild);
  void DestroyAllChildren();
  SWindow* FindChildByID(int nID, int nDeep = -1);
  SWindow* FindChildByName(const SStringW& strName, int nDeep = -1);
  template <class T>
  T* FindChildByID2(int nID, int nDeep = -1) {
    T* p = sobj_cast<T>(FindChildByID(nID, nDeep));
    if (!p)
      SLogW(SLOG_WARN, L"FindChildByID2 Failed, no window of class [%ls] with id of [%d] was found within [%d] levels",
            T::GetClassName(), nID, nDeep);
    return p;
  }
  template <class T>
  T* FindChildByName2(const SStringW& strName, int nDeep = -1) {
    T* p = sobj_cast<T>(FindChildByName(strName, nDeep));
    if (!p)
      SLogW(SLOG_WARN,
            L"FindChildByName2 Failed, no window of class [%ls] with name of [%ls] was found within [%d] levels",
            T::GetClassName(), strName.c_str(), nDeep);
    return p;
  }

  ISwndContainer* GetContainer() const { return m_pContainer; }
  void SetContainer(ISwndContainer* pContainer);
  SWindow* GetOwner() const { return m_pOwner; }
  void SetOwner(SWindow* pOwner) { m_pOwner = pOwner; }

  // ---- identity and texts
  int GetID() const override { return m_nID; }
  void SetID(int nID) { m_nID = nID; }
  LPCWSTR GetName() const override { return m_strName.c_str(); }
  void SetName(const SStringW& name) { m_strName = name; }
  // Translated with the container's context unless raw.
  SStringW GetWindowText(BOOL bRawText = FALSE) const;
  void SetWindowText(const SStringW& text);
  SStringW GetToolTipText() const;
  void SetToolTipText(const SStringW& text) { m_strToolTip = text; }
  ULONG_PTR GetUserData() const { return m_uData; }
  ULONG_PTR SetUserData(ULONG_PTR uData);
  SStringW GetTrCtx() const;

  // ---- states
  DWORD GetState() const { return m_dwState; }
  // Fires EventSwndStateChanged when the check, disabled or invisible bit changes.
  DWORD ModifyState(DWORD dwStateAdd, DWORD dwStateRemove, BOOL bUpdate = FALSE);
  BOOL IsVisible(BOOL bCheckParent = FALSE) const;
  BOOL IsDisabled(BOOL bCheckParent = FALSE) const;
  BOOL IsChecked() const { return (m_dwState & WndState_Check) != 0; }
  void SetVisible(BOOL bVisible, BOOL bUpdate = FALSE);
  void EnableWindow(BOOL bEnable, BOOL bUpdate = FALSE);
  void SetCheck(BOOL bCheck);
  BOOL IsDisplay() const { return m_bDisplay; }
  BOOL IsFocusable() const { return m_bFocusable; }
  BOOL IsMsgTransparent() const { return m_bMsgTransparent; }
  // The window's rectangle needs painting (a host paints it); nothing while it is hidden.
  virtual void Invalidate();

  // ---- messages
  LRESULT SSendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0, BOOL* pbMsgHandled = nullptr);
  BOOL IsMsgHandled() const { return m_bMsgHandled; }
  void SetMsgHandled(BOOL bHandled) { m_bMsgHandled = bHandled; }

  // ---- events
  SEventSet* GetEventSet() { return &m_evtSet; }
  bool subscribeEvent(int id, const ISlotFunctor& slot) { return m_evtSet.subscribeEvent(id, slot); }
  bool subscribeEvent(LPCWSTR name, const ISlotFunctor& slot) { return m_evtSet.subscribeEvent(name, slot); }
  template <class E>
  bool subscribeEvent(const ISlotFunctor& slot) {
    return m_evtSet.subscribeEvent(static_cast<int>(E::EventID), slot);
  }
  // Nothing while muted; the slots; unhandled with bubbleUp, the owner, else the container.
  virtual BOOL FireEvent(EventArgs& evt);
  BOOL FireCommand();

  // ---- style, skin, layout
  SwndStyle& GetStyle() { return m_style; }
  const SwndStyle& GetStyle() const { return m_style; }
  SSkinObjBase* GetSkin() const { return m_pBgSkin; }
  SStringW GetSkinName() const { return m_strSkinName; }
  int GetScale() const;
  SLayoutParam& GetLayoutParam() { return m_layoutParam; }
  SLayoutAttrs& GetLayoutAttrs() { return m_layout; }
  void GetWindowRect(LPRECT prect) const { *prect = m_rcWindow; }
  RECT GetWindowRect() const { return m_rcWindow; }
  virtual void GetClientRect(LPRECT prect) const;
  // The client rectangle less the padding: where children are laid out (a scrolled view moves it).
  virtual RECT GetChildrenLayoutRect() const;
  void RequestRelayout();
  // Lays out what is dirty below this window.
  void UpdateLayout();
  BOOL IsLayoutDirty() const { return m_bLayoutDirty; }
  // Pins the window to a rectangle (relative to the container); the parent's layout leaves it.
  void Move(LPCRECT prect);
  void Move(int x, int y, int cx = -1, int cy = -1);
  // Places the window (layouts call it); sends WM_SIZE when the size changes.
  void OnRelayout(const RECT& rcWnd);
  BOOL IsFloat() const { return m_bFloat; }

  // ---- XML
  BOOL InitFromXml(pugi::xml_node xmlNode) override;
  // Creates each element below the node as a child; returns the last one made.
  SWindow* CreateChildren(pugi::xml_node xmlNode);
  // The text is parsed whole first; text that does not parse creates nothing.
  SWindow* CreateChildren(LPCWSTR pszXml);

  SOUI_ATTRS_BEGIN()
  ATTR_RAW_STRINGW(L"name", m_strName, FALSE)
  ATTR_CUSTOM(L"id", OnAttrId)
  ATTR_CUSTOM(L"text", OnAttrText)
  ATTR_STRINGW(L"tip", m_strToolTip, FALSE)
  ATTR_CUSTOM(L"data", OnAttrData)
  ATTR_CUSTOM(L"visible", OnAttrVisible)
  ATTR_CUSTOM(L"enable", OnAttrEnable)
  ATTR_CUSTOM(L"display", OnAttrDisplay)
  ATTR_CUSTOM(L"class", OnAttrClass)
  ATTR_CUSTOM(L"skin", OnAttrSkin)
  ATTR_BOOL(L"focusable", m_bFocusable, FALSE)
  ATTR_BOOL(L"drawFocusRect", m_bDrawFocusRect, TRUE)
  ATTR_BOOL(L"msgTransparent", m_bMsgTransparent, FALSE)
  ATTR_BOOL(L"trackMouseEvent", m_bTrackMouseEvent, FALSE)
  ATTR_CUSTOM(L"cache", OnAttrCache)
  SOUI_ATTRS_END_WITH(SetPlaceOrStyleAttribute)

  // ---- input
  // The deepest visible window under the point (container coordinates) that takes messages.
  SWindow* SwndFromPoint(POINT pt);
  SWND SetCapture();
  BOOL ReleaseCapture();

  // ---- keyboard: the old focus gets WM_KILLFOCUS, the new one WM_SETFOCUS.
  void SetFocus();
  void KillFocus();
  BOOL IsFocused() const;
  // A solid caret of the size (the bitmap is not drawn); hidden until shown; it blinks.
  BOOL CreateCaret(HBITMAP pBmp, int nWidth, int nHeight);
  void ShowCaret(BOOL bShow);
  void SetCaretPos(int x, int y);

  // ---- timers: WM_TIMER with the id at this window, carried by a native timer of the host
  // with a procedure of its own, so no native map sees it; killed with the window.
  BOOL SetTimer(UINT id, UINT uElapse);
  BOOL KillTimer(UINT id);

  // ---- painting
  // Paints this window and its visible children into the target (container coordinates).
  void PaintTree(IRenderTarget* pRT);
  // The window's font, its state's text colour and line spacing into the target: what its text
  // is drawn and measured with.
  void BeforePaintEx(IRenderTarget* pRT);

  // ---- filled by the hosts and controls
  virtual void OnPaint(IRenderTarget* pRT);
  virtual BOOL OnSetCursor(const POINT& pt);
  virtual BOOL OnUpdateToolTip(const POINT& pt, SStringW* pText);
  virtual UINT OnGetDlgCode() { return 0; }
  // A focused window's own focus marks (the toolkit draws none of its own).
  virtual void DrawFocus(IRenderTarget*) {}
  // DrawFocus when the window has the focus, unless "drawFocusRect" is 0.
  void PaintFocus(IRenderTarget* pRT);
  // The size the window wants at its scale: children's extent (plus padding), else the text's,
  // else the skin's; wHint/hHint -1 when free.
  virtual SIZE GetDesiredSize(int wHint, int hHint);
  virtual void GetTextRect(LPRECT pRect);
  virtual void OnScaleChanged(int nScale);
  // Texts were translated again.
  virtual void OnLanguageChanged();

 protected:
  virtual BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  // The map a CHAIN_MSG_MAP of this class runs.
  BOOL QxMap_(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  }
  // Mouse defaults of every window: press, release and click.
  void OnLButtonDown(POINT pt);
  void OnLButtonUp(POINT pt);
  // A WM_LBUTTONUP's point (lParam) inside this window while it holds the capture: a click ends.
  BOOL ReleasedInside(LPARAM lParam) const;
  // Paints the text in the text rectangle with the state's colour and the style's format.
  void DrawWindowText(IRenderTarget* pRT, const RECT& rc);
  HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading, HRESULT hr) override;
  HRESULT DefAttributeProc(const SStringW& name, const SStringW& value, BOOL bLoading) override;
  // Applies a style class (from the pools) over the current values.
  void ApplyClass(const SStringW& className, BOOL bLoading);
  // Names the map leaves: the layout parameters, the children's layout, then the style.
  HRESULT SetPlaceOrStyleAttribute(const SStringW& name, const SStringW& value, BOOL bLoading);
  HRESULT OnAttrId(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrText(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrData(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrVisible(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrEnable(const SStringW& value, BOOL bLoading);
  // Before WM_CREATE the state alone changes, without messages.
  HRESULT OnAttrState(DWORD bit, bool on, BOOL bLoading);
  HRESULT OnAttrDisplay(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrClass(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrSkin(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrCache(const SStringW& value, BOOL bLoading);
  // A skin attribute of a control: the skin at the window's scale, its name kept for a new scale.
  HRESULT TakeSkin(const SStringW& value, SStringW& name, CAutoRefPtr<SSkinObjBase>& skin);

  int OnCreate(LPVOID) { return 0; }
  void OnDestroy() {}

  // Layout of the children in their rectangle.
  virtual void LayoutChildren();
  SIZE MeasureChildren(int wHint, int hHint);

  void DispatchToChildren(UINT uMsg, WPARAM wParam, LPARAM lParam);
  SWindow* FindChild(bool byId, int nID, const SStringW& name, int nDeep);
  SWindow* CreateChildrenImpl(pugi::xml_node xmlNode, int includeDepth);
  // The children of the window's element, at creation; FALSE fails the window's creation.
  virtual BOOL OnCreateChildren(pugi::xml_node xmlNode) {
    CreateChildrenImpl(xmlNode, 0);
    return TRUE;
  }

  SWND m_swnd = 0;
  SWindow* m_pParent = nullptr;
  SWindow* m_pFirstChild = nullptr;
  SWindow* m_pLastChild = nullptr;
  SWindow* m_pPrevSibling = nullptr;
  SWindow* m_pNextSibling = nullptr;
  UINT m_nChildrenCount = 0;
  SWindow* m_pOwner = nullptr;
  ISwndContainer* m_pContainer = nullptr;

  int m_nID = 0;
  SStringW m_strName;
  SStringW m_strText;
  SStringW m_strToolTip;
  ULONG_PTR m_uData = 0;
  DWORD m_dwState = WndState_Normal;
  BOOL m_bDisplay = TRUE;
  BOOL m_bFocusable = FALSE;
  BOOL m_bDrawFocusRect = TRUE;
  BOOL m_bMsgTransparent = FALSE;
  BOOL m_bTrackMouseEvent = FALSE;
  BOOL m_bMsgHandled = FALSE;
  BOOL m_bLayoutDirty = TRUE;
  BOOL m_bFloat = FALSE;
  BOOL m_bHasId = FALSE;

  SEventSet m_evtSet;
  SwndStyle m_style;
  SStringW m_strSkinName;
  CAutoRefPtr<SSkinObjBase> m_pBgSkin;
  SLayoutParam m_layoutParam;
  SLayoutAttrs m_layout;
  RECT m_rcWindow{0, 0, 0, 0};
  int m_nInvalidate = 0;

  // The area of the container shows something else now, whether this window is seen or not
  // (it was moved, hidden or taken out).
  void RedrawArea(const RECT& rc);
  // Its own paint, the children's, then the non-client skin.
  void PaintSelf(IRenderTarget* pRT);
  // "ncSkin" over the margin, around the client rectangle; over the children.
  virtual void PaintNonClient(IRenderTarget* pRT);
  // This window's kept bitmap and those of its ancestors are stale.
  void MarkCacheDirty();
  // "cache": the subtree is drawn into a kept bitmap, drawn again only after an invalidation
  // inside it or a layout change.
  BOOL m_bCacheDraw = FALSE;
  BOOL m_bCacheDirty = TRUE;
  CAutoRefPtr<IRenderTarget> m_cachedRT;

  friend class SLayoutEngine;
};

// What a layout's <SOUI> element says about its host window.
class SHostWndAttr : public SObject {
 public:
  SOUI_CLASS_NAME(SHostWndAttr, SObject, L"hostattr")
 public:
  SOUI_ATTRS_BEGIN()
  ATTR_RAW_STRINGW(L"name", m_strName, TRUE)
  ATTR_STRINGW(L"title", m_strTitle, TRUE)
  ATTR_RAW_STRINGW(L"trCtx", m_strTrCtx, TRUE)
  ATTR_LAYOUTSIZE(L"width", m_width, TRUE)
  ATTR_LAYOUTSIZE(L"height", m_height, TRUE)
  ATTR_RECT(L"margin", m_rcMargin, TRUE)
  ATTR_CUSTOM(L"minsize", OnAttrMinSize)
  ATTR_BOOL(L"translucent", m_bTranslucent, TRUE)
  ATTR_BOOL(L"resizable", m_bResizable, TRUE)
  ATTR_BOOL(L"appWnd", m_bAppWnd, TRUE)
  ATTR_BOOL(L"toolWindow", m_bToolWindow, TRUE)
  ATTR_RAW_STRINGW(L"wndType", m_strWndType, TRUE)
  ATTR_RAW_STRINGW(L"smallIcon", m_strSmallIcon, TRUE)
  ATTR_RAW_STRINGW(L"bigIcon", m_strBigIcon, TRUE)
  ATTR_BOOL(L"sendWheel2Hover", m_bSendWheel2Hover, TRUE)
  SOUI_ATTRS_END()
  // -1: the root's own size.
  int GetWidth(int nScale) const;
  int GetHeight(int nScale) const;
  SIZE GetMinSize(int nScale) const;

  SStringW m_strName, m_strTitle, m_strTrCtx, m_strWndType, m_strSmallIcon, m_strBigIcon;
  SLayoutSize m_width, m_height;
  SLayoutSize m_minWidth, m_minHeight;
  RECT m_rcMargin{0, 0, 0, 0};
  BOOL m_bTranslucent = FALSE, m_bResizable = FALSE, m_bAppWnd = FALSE, m_bToolWindow = FALSE;
  // The wheel goes to the window under the cursor instead of the focused one.
  BOOL m_bSendWheel2Hover = FALSE;

 protected:
  // "w,h": two lengths.
  HRESULT OnAttrMinSize(const SStringW& value, BOOL bLoading);
};

// The root of a tree and its container when no native host is attached: class "root".
class SRootWindow : public SWindow, public ISwndContainer {
 public:
  SOUI_CLASS_NAME(SRootWindow, SWindow, L"root")
 public:
  SRootWindow();
  // The tree is deleted after the container part of this object: it is taken from the container
  // first, so no window of it calls a container that is gone.
  ~SRootWindow() override;
  // <SOUI host attributes><root …>children</root></SOUI>: host attributes to GetHostAttr, the
  // root element to this window; the size from the host's width and height.
  BOOL InitFromXml(pugi::xml_node xmlNode) override;
  SHostWndAttr& GetHostAttr() { return m_hostAttr; }
  // Lays out the tree at this size.
  void Resize(int cx, int cy);

  BOOL OnFireEvent(EventArgs& evt) override { return _HandleEvent(&evt); }
  int GetScale() const override { return m_nScale; }
  SStringW GetTranslatorContext() const override { return m_hostAttr.m_strTrCtx; }
  // The host's event map; none here.
  virtual BOOL _HandleEvent(EventArgs*) { return FALSE; }

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  // The host's width and height (-1: the content's); with fixedToo false a given size stays.
  void FitToHost(bool fixedToo);
  int m_nScale = 100;
  SHostWndAttr m_hostAttr;
};

// Simple controls: their drawing and input come with the hosts.
class SStatic : public SWindow {
 public:
  SOUI_CLASS_NAME(SStatic, SWindow, L"text")
};
class SButton : public SWindow, public IAcceleratorTarget {
 public:
  SOUI_CLASS_NAME(SButton, SWindow, L"button")
 public:
  SButton() {
    m_bFocusable = TRUE;
    m_style.m_nAlign = SwndStyle::Align_Center;
  }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
  // "accel": its host clicks a visible, enabled button (10000) when the key is pressed.
  DWORD GetAccel() const { return m_accel; }
  bool OnAcceleratorPressed(const SAccelerator& accelerator) override;

 protected:
  DWORD m_accel = 0;
};
class SImageButton : public SButton {
 public:
  SOUI_CLASS_NAME(SImageButton, SButton, L"imgbtn")
};
// A box (skin "_skin.sys.checkbox" by default) left of the text; a click toggles the check.
class SCheckBox : public SButton {
 public:
  SOUI_CLASS_NAME(SCheckBox, SButton, L"check")
 public:
  SCheckBox();
  void OnPaint(IRenderTarget* pRT) override;
  SIZE GetDesiredSize(int wHint, int hHint) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  RECT BoxRect();
};

// As a check box; a click checks it and unchecks its checked sibling radios.
class SRadioBox : public SCheckBox {
 public:
  SOUI_CLASS_NAME(SRadioBox, SCheckBox, L"radio")

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
};

// A bar: "bkgndSkin" over the client, "posSkin" over w x (value - min) / (max - min) of it.
class SProgress : public SWindow {
 public:
  SOUI_CLASS_NAME(SProgress, SWindow, L"progress")
 public:
  void SetRange(int nMin, int nMax);
  void GetRange(int* pMin, int* pMax) const;
  // Kept inside the range.
  BOOL SetValue(int nValue);
  int GetValue() const { return m_nValue; }
  void OnPaint(IRenderTarget* pRT) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

 protected:
  int m_nMin = 0, m_nMax = 100, m_nValue = 0;
  CAutoRefPtr<SSkinObjBase> m_pSkinBg, m_pSkinPos;
};

}  // namespace SOUI

// Message maps of toolkit windows. An entry sets the handled flag before its handler; a handler
// clears it to pass the message on; the first entry that leaves it set ends the search.
#define SOUI_MSG_MAP_BEGIN()                                                                    \
 protected:                                                                                     \
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override { \
    return QxMap_(nullptr, uMsg, wParam, lParam, lResult);                                      \
  }                                                                                             \
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {           \
    (void)hWnd;                                                                                 \
    (void)wParam;                                                                               \
    (void)lParam;
#define SOUI_MSG_MAP_END()                                             \
  return __baseCls::ProcessSwndMessage(uMsg, wParam, lParam, lResult); \
  }
#define SOUI_MSG_MAP_END_BASE() \
  return FALSE;                 \
  }
#define SOUI_MSG_ENTRY_(cond, stmt)  \
  if (cond) {                        \
    SetMsgHandled(TRUE);             \
    stmt;                            \
    if (IsMsgHandled()) return TRUE; \
  }
#define MSG_WM_CREATE(func) SOUI_MSG_ENTRY_(uMsg == WM_CREATE, lResult = (LRESULT)func((LPVOID)lParam))
#define MSG_WM_DESTROY(func) SOUI_MSG_ENTRY_(uMsg == WM_DESTROY, func(); lResult = 0)
#define MSG_WM_SIZE(func) \
  SOUI_MSG_ENTRY_(uMsg == WM_SIZE, func((UINT)wParam, SIZE{(short)LOWORD(lParam), (short)HIWORD(lParam)}); lResult = 0)
#define MSG_WM_SHOWWINDOW(func) SOUI_MSG_ENTRY_(uMsg == WM_SHOWWINDOW, func((BOOL)wParam, (int)lParam); lResult = 0)
#define MSG_WM_ENABLE(func) SOUI_MSG_ENTRY_(uMsg == WM_ENABLE, func((BOOL)wParam); lResult = 0)
#define MSG_WM_TIMER(func) SOUI_MSG_ENTRY_(uMsg == WM_TIMER, func((UINT_PTR)wParam); lResult = 0)
#define MSG_WM_COMMAND(func) \
  SOUI_MSG_ENTRY_(uMsg == WM_COMMAND, func((UINT)HIWORD(wParam), (int)LOWORD(wParam), (HWND)lParam); lResult = 0)
#define MESSAGE_HANDLER_EX(msg, func) SOUI_MSG_ENTRY_(uMsg == (UINT)(msg), lResult = func(uMsg, wParam, lParam))
#define MESSAGE_RANGE_HANDLER_EX(msgFirst, msgLast, func) \
  SOUI_MSG_ENTRY_(uMsg >= (UINT)(msgFirst) && uMsg <= (UINT)(msgLast), lResult = func(uMsg, wParam, lParam))
#define CHAIN_MSG_MAP(theChainClass) \
  if (theChainClass::QxMap_(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
#define CHAIN_MSG_MAP_MEMBER(theChainMember) \
  if ((theChainMember).ProcessSwndMessage(uMsg, wParam, lParam, lResult)) return TRUE;
