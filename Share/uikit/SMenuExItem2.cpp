#include "uikit/SMenuExItem2.h"

#include <cwctype>

#include "uikit/SMenuEx2.h"
#include "uikit/SMenuExRoot2.h"

namespace SOUI {

namespace {

// A y of -1000 px centres the symbol in the bar.
constexpr int kCentred = -1000;

bool HasItemChild(pugi::xml_node node) {
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_element && SAttr::NameIs(XmlW(c.name()), L"menuItem2")) return true;
  return false;
}

}  // namespace

SMenuExItem2::SMenuExItem2(SMenuEx2* pHostMenu, SSkinObjBase* pBgSkin) : host_(pHostMenu) {
  m_pBgSkin = pBgSkin;
  m_bTrackMouseEvent = TRUE;
  m_style.m_nAlign = SwndStyle::Align_Left;
}

SMenuExItem2::~SMenuExItem2() {
  subMenu_.reset();
  if (hIcon_) DestroyIcon(hIcon_);
}

void SMenuExItem2::SetSubMenu(SMenuEx2* pSubMenu) { subMenu_.reset(pSubMenu); }

SMenuExRoot2* SMenuExItem2::Root() const { return host_ ? host_->GetMenuRoot() : nullptr; }

void SMenuExItem2::SetIcon(HICON hIcon, SIZE size) {
  if (!autoIcon_) return;
  if (hIcon_) DestroyIcon(hIcon_);
  hIcon_ = hIcon ? CopyIcon(hIcon) : nullptr;
  iconSize_ = size;
  Invalidate();
}

void SMenuExItem2::OpenSubMenu(BOOL bSelectFirst) {
  if (subMenu_ && host_) host_->OpenSubMenu(this, bSelectFirst);
}

void SMenuExItem2::CloseSubMenu() {
  if (subMenu_) subMenu_->Hide(FALSE);
}

HRESULT SMenuExItem2::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  struct Int {
    const wchar_t* name;
    int* member;
  } const ints[] = {{L"icon", &icon_}, {L"check", &check_}, {L"radio", &radio_}, {L"autoIcon", &autoIcon_}};
  for (const Int& i : ints)
    if (SAttr::NameIs(name, i.name)) {
      *i.member = SAttr::Int(value);
      if (!bLoading) Invalidate();
      return S_OK;
    }
  if (SAttr::NameIs(name, L"hotKey")) {
    hotKey_ = value.empty() ? 0 : value[0];
    return S_FALSE;
  }
  if (SAttr::NameIs(name, L"text-x")) {
    textIndent_ = SLayoutSize::Parse(value);
    return S_FALSE;
  }
  return SWindow::SetAttribute(name, value, bLoading);
}

BOOL SMenuExItem2::InitFromXml(pugi::xml_node xmlNode) {
  if (!HasItemChild(xmlNode) || !host_) return SWindow::InitFromXml(xmlNode);
  // The element describes a submenu: its children are the submenu's, its text stays the item's.
  pugi::xml_document own;
  pugi::xml_node self = own.append_child(xmlNode.name());
  for (pugi::xml_attribute a : xmlNode.attributes()) self.append_copy(a);
  for (pugi::xml_node c : xmlNode.children())
    if (c.type() == pugi::node_pcdata) self.append_copy(c);
  if (!SWindow::InitFromXml(self)) return FALSE;
  subMenu_ = std::make_unique<SMenuEx2>(this);
  subMenu_->LoadFromNode(xmlNode, host_->GetCreationParent());
  return TRUE;
}

int SMenuExItem2::ArrowWidth() const {
  SMenuExRoot2* root = Root();
  return subMenu_ && root && root->ArrowSkin() ? root->ArrowSkin()->GetSkinSize().cx : 0;
}

SIZE SMenuExItem2::GetDesiredSize(int wHint, int hHint) {
  if (!IsVisible()) return SIZE{0, 0};
  SIZE sz = SWindow::GetDesiredSize(wHint, hHint);
  SMenuExRoot2* root = Root();
  if (!root) return sz;
  if (!GetLayoutParam().width.isSpecifiedSize()) sz.cx += root->IconBarWidth() + root->TextOffset() + ArrowWidth();
  if (!GetLayoutParam().height.isSpecifiedSize()) sz.cy = root->ItemHeight();
  return sz;
}

void SMenuExItem2::GetTextRect(LPRECT pRect) {
  GetClientRect(pRect);
  SMenuExRoot2* root = Root();
  if (!root) return;
  pRect->left += root->TextOffset() + root->IconBarWidth() + textIndent_.toPixelSize(GetScale());
  pRect->right -= ArrowWidth();
}

void SMenuExItem2::EraseBackground(IRenderTarget* pRT) {
  if (!m_pBgSkin) return;
  int state = 0;
  if (m_dwState & WndState_Disable)
    state = 2;
  else if (m_dwState & (WndState_Check | WndState_PushDown | WndState_Hover))
    state = 1;
  RECT rc;
  GetClientRect(&rc);
  m_pBgSkin->DrawByIndex(pRT, &rc, state);
}

void SMenuExItem2::OnPaint(IRenderTarget* pRT) {
  EraseBackground(pRT);
  RECT text;
  GetTextRect(&text);
  DrawWindowText(pRT, text);
  SMenuExRoot2* root = Root();
  if (!root) return;
  RECT client;
  GetClientRect(&client);
  RECT bar = client;
  bar.right = bar.left + root->IconBarWidth();
  POINT pos = root->IconPos();
  bar.left += pos.x;
  const int barHeight = bar.bottom - bar.top;
  auto top = [&](int h) { return bar.top + (pos.y == kCentred ? (barHeight - h) / 2 : pos.y); };
  if (check_ || radio_) {
    if (SSkinObjBase* s = root->CheckSkin()) {
      SIZE sz = s->GetSkinSize();
      RECT rc{bar.left, top(sz.cy), bar.left + sz.cx, top(sz.cy) + sz.cy};
      s->DrawByIndex(pRT, &rc, CheckState());
    }
  } else if (autoIcon_ && hIcon_) {
    pRT->DrawIconEx(bar.left, top(iconSize_.cy), hIcon_, iconSize_.cx, iconSize_.cy, DI_NORMAL);
  } else if (SSkinObjBase* s = root->IconSkin()) {
    SIZE sz = s->GetSkinSize();
    RECT rc{bar.left, top(sz.cy), bar.left + sz.cx, top(sz.cy) + sz.cy};
    s->DrawByIndex(pRT, &rc, icon_);
  }
  if (SSkinObjBase* arrow = subMenu_ ? root->ArrowSkin() : nullptr) {
    SIZE sz = arrow->GetSkinSize();
    const int inset = (client.bottom - client.top - sz.cy) / 2;
    RECT rc{client.right - sz.cx, client.top + inset, client.right, client.bottom - inset};
    arrow->DrawByIndex(pRT, &rc, (m_dwState & WndState_Hover) ? 1 : 0);
  }
}

}  // namespace SOUI
