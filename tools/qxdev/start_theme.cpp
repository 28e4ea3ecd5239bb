// qxdev start theme: the toolkit's resource set-up as start-up runs it, then what of the global
// theme the toolkit holds, counted against the documents themselves; exit 1 when anything of them,
// or of the toolkit's system skins, did not load.
#include <windows.h>

#include <string>
#include <vector>

#include "R.h"
#include "ThemeRes.h"
#include "qxdev.h"
#include "render_factory.h"
#include "souistd.h"
#include "uikit/UiKit.h"

namespace qxdev {

namespace {

using namespace SOUI;

SStringW NameOf(pugi::xml_node n) { return XmlW(n.attribute("name").value()); }

// The named children of a UIDEFGLOBAL document's top element, and how many of them `found` finds.
template <class Found>
int Count(const SApplication& app, const wchar_t* address, const char* top, const char* pick, Found found,
          int* missing) {
  pugi::xml_document doc;
  if (!app.LoadXmlDocument(doc, address)) return Err(std::wstring(L"theme: no ") + address), ++*missing, 0;
  int n = 0;
  for (pugi::xml_node item : doc.child(top).children()) {
    if (item.type() != pugi::node_element || (pick && std::string(item.name()) != pick)) continue;
    if (found(item)) {
      ++n;
      continue;
    }
    ++*missing;
    SStringW name = NameOf(item).empty() ? XmlW(item.name()) : NameOf(item);
    Err(std::wstring(L"theme: ") + address + L" " + name + L" did not load");
  }
  return n;
}

bool HasStyle(pugi::xml_node c) { return static_cast<bool>(SStylePoolMgr::getSingleton().GetStyle(NameOf(c))); }

}  // namespace

int StartTheme(const std::vector<std::string>& args) {
  if (!args.empty()) return Usage("start");
  CAutoRefPtr<IRenderFactory> factory = MakeRenderFactory();
  if (!factory) return 1;
  HMODULE module = GetModuleHandleW(nullptr);
  SApplication app(factory, module, L"qxdev");
  RegisterUiKit(&app);
  ThemeResSlots slots;
  int missing = SetUpToolkitResources(&app, module, &slots) ? 0 : 1;

  pugi::xml_document theme;
  std::wstring names;
  if (app.LoadXmlDocument(theme, R.uidefglobal.global_theme_style))
    for (pugi::xml_node style : theme.child("themeStyle").children("style"))
      names += L" " + XmlW(style.attribute("theme").value());
  Out(L"themes:" + names);

  int skins = Count(
      app, R.uidefglobal.global_skin, "skin", nullptr,
      [](pugi::xml_node s) { return GETSKIN(NameOf(s), 100) != nullptr; }, &missing);
  int styles = Count(app, R.uidefglobal.global_style, "style", "class", HasStyle, &missing);
  for (pugi::xml_node style : theme.child("themeStyle").children("style"))
    if (XmlW(style.attribute("theme").value()) == L"default")
      for (pugi::xml_node c : style.children("class")) HasStyle(c) ? ++styles : ++missing;
  int colors = Count(
      app, R.uidefglobal.global_color, "color", nullptr,
      [](pugi::xml_node c) {
        COLORREF cr;
        return SUiDef::getSingleton().GetColor(XmlW(c.name()), &cr);
      },
      &missing);
  // The toolkit's own skins are checked, not counted: each must have its image.
  Count(
      app, R.xml.SYS_XML_SKIN, "skin", nullptr,
      [](pugi::xml_node s) {
        SSkinObjBase* skin = GETSKIN(NameOf(s), 100);
        return skin && skin->GetSkinSize().cx > 0;
      },
      &missing);
  Out(L"skins=" + std::to_wstring(skins) + L" styles=" + std::to_wstring(styles) + L" colors=" +
      std::to_wstring(colors) + L" widgets=" + std::to_wstring(kWidgetNameIdCount));
  slots.Release();
  return missing ? 1 : 0;
}

}  // namespace qxdev
