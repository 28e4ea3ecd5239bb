// Controls beyond the basic ones of SWnd.h: images, icons, links and tab controls.
#pragma once
#include "SWnd.h"

namespace SOUI {

// An image or a skin frame in the client rectangle: "skin", "iconIndex" (the skin's frame),
// "tile" (0 stretched, 1 own size, 2 tiled) and "filter" (0-3 or none/low/medium/high).
class SImageWnd : public SWindow {
 public:
  SOUI_CLASS_NAME(SImageWnd, SWindow, L"img")
 public:
  // The image replaces the skin's drawing while set; a reference is kept. Null clears it.
  BOOL SetImage(IBitmap* pBitmap, FilterLevel fl = kNone_FilterLevel);
  IBitmap* GetImage() const { return m_pImg; }
  BOOL SetSkin(SSkinObjBase* pSkin, int iFrame = 0);
  int GetIconIndex() const { return m_iIcon; }
  int GetTile() const { return m_nTile; }
  int GetFilter() const { return m_nFilter; }

  void OnPaint(IRenderTarget* pRT) override;
  // The image's size, else the skin's, else 0 x 0 (plus margin and padding).
  SIZE GetDesiredSize(int wHint, int hHint) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

 protected:
  CAutoRefPtr<IBitmap> m_pImg;
  int m_iIcon = 0;
  int m_nTile = 0;
  int m_nFilter = kNone_FilterLevel;
};

// Steps the frames of its skin on the host's timeline (10 ms a tick): "skin", "speed" (ticks per
// frame, at least 1; default 10), "autoStart" (default 1: plays from its creation) and "repeat"
// (times through the frames, then back on the first; default -1, for ever). It ticks only while
// it plays and is shown.
class SAnimateImgWnd : public SWindow, public ITimelineHandler {
 public:
  SOUI_CLASS_NAME(SAnimateImgWnd, SWindow, L"animateimg")
 public:
  ~SAnimateImgWnd() override;
  // From the first frame, counting the repetitions anew.
  void Start();
  // Back on the first frame, still.
  void Stop();
  BOOL IsPlaying() const { return m_bPlaying; }
  int GetCurrentFrame() const { return m_iFrame; }
  int GetSpeed() const { return m_nSpeed; }
  int GetRepeat() const { return m_nRepeat; }

  void OnNextFrame() override;
  void OnPaint(IRenderTarget* pRT) override;
  // The skin's size (plus margin and padding); 0 x 0 without one.
  SIZE GetDesiredSize(int wHint, int hHint) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  // On the timeline exactly while it plays, is shown and has a host.
  void SyncTimeline(bool shown);

  int m_nSpeed = 10;
  BOOL m_bAutoStart = TRUE;
  int m_nRepeat = -1;
  BOOL m_bPlaying = FALSE;
  bool m_bRegistered = false;
  int m_iFrame = 0;
  int m_nTicks = 0;
  int m_nPlayed = 0;  // whole passes through the frames since Start
};

// An icon stretched over the client rectangle: "src" ("NAME" or "NAME:SIZE" of the application's
// icons). The window owns its icon and destroys it when it is replaced and with the window.
class SIconWnd : public SWindow {
 public:
  SOUI_CLASS_NAME(SIconWnd, SWindow, L"icon")
 public:
  ~SIconWnd() override;
  // Takes the icon (null clears it); the one it replaces is destroyed.
  void SetIcon(HICON hIcon);
  HICON GetIcon() const { return m_theIcon; }

  void OnPaint(IRenderTarget* pRT) override;
  // Twice the icon's hot spot (its size for an ordinary icon); 0 x 0 without one.
  SIZE GetDesiredSize(int wHint, int hHint) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

 protected:
  HICON m_theIcon = nullptr;
};

// A text that underlines itself while hovered, shows the hand cursor and clicks like a button;
// an "href" that is an absolute http or https address opens in the browser on a click.
class SLink : public SStatic {
 public:
  SOUI_CLASS_NAME(SLink, SStatic, L"link")
 public:
  SLink();
  SStringW GetHref() const { return m_strHref; }
  void OnPaint(IRenderTarget* pRT) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  SStringW m_strHref;
};

// A page of a tab control: "title" names its head.
class STabPage : public SWindow {
 public:
  SOUI_CLASS_NAME(STabPage, SWindow, L"page")
 public:
  SStringW GetTitle() const { return m_strTitle; }
  void SetTitle(const SStringW& title);
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

 protected:
  SStringW m_strTitle;
};

// Pages of which one shows: "curSel" (the page shown after loading), "tabSize" ("w,h" of each
// head cell; "0,0", the default, shows no heads). The heads are plain title cells in a row over
// the pages; a click on one selects its page.
class STabCtrl : public SWindow {
 public:
  SOUI_CLASS_NAME(STabCtrl, SWindow, L"tabctrl")
 public:
  STabCtrl();
  // Shows the page and lays it out, then fires EventTabSelChanged (old, new). The current page
  // changes nothing (TRUE); an index out of range is refused (FALSE).
  BOOL SetCurSel(int nIndex);
  int GetCurSel() const { return m_nCurrentPage; }
  int GetItemCount() const;
  // Null out of range.
  STabPage* GetPage(int nIndex) const;
  // The rectangle of head cell i (container coordinates); empty without heads.
  RECT GetHeadRect(int nIndex) const;

  void OnPaint(IRenderTarget* pRT) override;
  void OnInitFinished(pugi::xml_node xmlNode) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  // Pages fill the children's rectangle below the heads.
  void LayoutChildren() override;
  SIZE HeadSize() const;
  // Only the current page visible, without events.
  void ShowOnlyCurrent();

  int m_nCurrentPage = 0;
  SLayoutSize m_szTab[2];
};

}  // namespace SOUI
