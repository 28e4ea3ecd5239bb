// Every layout of the program's bundle and of the loading splash's folder, loaded the way the
// program loads it (hosts with their theme styles, included pages, menus, tile templates, opened
// drop-downs) under each theme: no attribute a layout sets is unknown to the control it lands on.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "SComboBase.h"
#include "SItemPanel.h"
#include "SMenuEx.h"
#include "SResProvider.h"
#include "debug_lines.h"
#include "main_support.h"
#include "qx/resources.h"
#include "uikit/SDlgHostBase.h"
#include "uikit/SMenuEx2.h"

namespace maintest {
namespace {

using Host = SDlgHostBase<SHostWnd>;

// Holds the item panels of a template; nothing is drawn.
struct TemplateFrame : IItemContainer {
  void OnItemSetCapture(SItemPanel*, BOOL) override {}
  BOOL OnItemGetRect(const SItemPanel*, RECT& rc) const override {
    rc = RECT{0, 0, 400, 200};
    return TRUE;
  }
  BOOL IsItemRedrawDelay() const override { return FALSE; }
  void OnItemRequestRelayout(SItemPanel* pItem) override { pItem->UpdateLayout(); }
};

void Walk(SWindow* w, const std::function<void(SWindow*)>& visit) {
  visit(w);
  for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) Walk(c, visit);
}

// Each combo box opens and closes its drop-down (its "dropdownStyle" applies then).
void OpenDropDowns(SWindow* root) {
  std::vector<SComboBase*> boxes;
  Walk(root, [&](SWindow* w) {
    if (auto* box = sobj_cast<SComboBase>(w)) boxes.push_back(box);
  });
  for (SComboBase* box : boxes) {
    box->DropDown();
    drv::PumpUntilIdle();
    box->CloseUp();
    drv::PumpUntilIdle();
  }
}

// Each "template" of the document makes an item panel, as the views' adapters do.
void MakeTemplates(SWindow* frame, pugi::xml_node node) {
  TemplateFrame container;
  for (pugi::xpath_node tpl : node.select_nodes(".//template")) {
    SItemPanel* panel = SItemPanel::Create(frame, pugi::xml_node(), &container);
    panel->InitFromXml(tpl.node());
    panel->Destroy();
  }
}

void LoadHost(Host& host, pugi::xml_node root) {
  ASSERT_NE(host.Create(nullptr), nullptr);
  ShowWindow(host.m_hWnd, SW_SHOW);
  drv::PumpUntilIdle();
  OpenDropDowns(host.GetRoot());
  MakeTemplates(host.GetRoot(), root);
  host.DestroyWindow();
  drv::PumpUntilIdle();
}

// "TYPE:NAME" of every <include> of the layouts: those load inside the layout that includes them.
std::set<std::wstring> Included(SApplication* app, const std::set<std::wstring>& types) {
  std::set<std::wstring> included;
  for (const auto& r : qx::resources::All()) {
    pugi::xml_document doc;
    if (!types.count(r.type) || !app->LoadXmlDocument(doc, r.type.c_str(), r.name.c_str())) continue;
    for (pugi::xpath_node inc : doc.select_nodes("//include[@src]"))
      included.insert(XmlW(inc.node().attribute("src").value()));
  }
  return included;
}

// A resource by its root element: a host, a part included in a host, or a menu.
void Load(const std::wstring& type, const std::wstring& name, pugi::xml_node root) {
  const std::wstring id = type + L":" + name;
  const std::string tag = root.name();
  SCOPED_TRACE(qx::utf8::Encode(id) + " <" + tag + ">");
  if (tag == "SOUI") {
    Host host(id.c_str());
    LoadHost(host, root);
  } else if (tag == "include") {
    Host host(nullptr);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        ("<SOUI width='1020' height='670'><root><include src='" + qx::utf8::Encode(id) + "'/></root></SOUI>").c_str()));
    ASSERT_TRUE(host.InitFromXml(doc.child("SOUI")));
    LoadHost(host, root);
  } else if (tag == "menu") {
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(id));
  } else if (tag == "menuRoot2") {
    SMenuEx2 menu;
    ASSERT_TRUE(menu.LoadMenu(id));
    menu.DestroyWindow();
  } else if (tag != "skin") {
    ADD_FAILURE() << "a kind of layout this test does not load";
  }
  drv::PumpUntilIdle();
}

std::vector<std::wstring> Themes(SApplication* app) {
  pugi::xml_document doc;
  app->LoadXmlDocument(doc, L"UIDEFGLOBAL:global_theme_style");
  std::vector<std::wstring> themes;
  for (pugi::xml_node style : doc.child("themeStyle").children("style"))
    themes.push_back(XmlW(style.attribute("theme").value()));
  return themes;
}

// The "unknown attribute" lines so far, each once.
std::set<std::string> Unknown(qx::test::DebugLines& lines) {
  std::set<std::string> unknown;
  for (const std::string& t : lines.Texts())
    if (t.find("unknown attribute") != std::string::npos) unknown.insert(t);
  return unknown;
}

class ProgramLayoutsTest : public MainWndTest {
 protected:
  // Made before the fixture's set-up reads the UI definition and the skins.
  qx::test::DebugLines lines_;
};

TEST_F(ProgramLayoutsTest, EveryLayoutSetsOnlyAttributesItsControlsKnow) {
  const std::set<std::wstring> kLayoutTypes{L"LAYOUT", L"LAYOUTGLOBAL", L"SMENUEX", L"XML"};
  std::vector<std::wstring> themes = Themes(app_.get());
  ASSERT_GE(themes.size(), 2u);
  const std::set<std::wstring> included = Included(app_.get(), kLayoutTypes);
  ASSERT_TRUE(included.count(L"LAYOUT:XML_PAGE_UDISK_RENEW_SELECT_WORK"));
  int loaded = 0;
  for (const std::wstring& theme : themes) {
    SCOPED_TRACE(qx::utf8::Encode(theme));
    pugi::xml_document styles;
    ASSERT_TRUE(app_->LoadXmlDocument(styles, L"UIDEFGLOBAL:global_theme_style"));
    SDlgBaseWnd::LoadThemeStyle(styles.child("themeStyle"), theme.c_str(), nullptr);
    UiStyleNames::Set(theme, theme);
    for (const auto& r : qx::resources::All()) {
      if (!kLayoutTypes.count(r.type) || included.count(r.type + L":" + r.name)) continue;
      pugi::xml_document doc;
      ASSERT_TRUE(app_->LoadXmlDocument(doc, r.type.c_str(), r.name.c_str())) << qx::utf8::Encode(r.name);
      Load(r.type, r.name, doc.document_element());
      ++loaded;
    }
  }
  EXPECT_GE(loaded, 25 * static_cast<int>(themes.size())) << "the bundle's layouts less the included ones";

  // The loading splash reads its own folder beside the program.
  const std::string splash = machine_.Path("drives/C/splash");
  std::filesystem::copy(qx::test::SourceDir() + "/resources/loading_uires", splash,
                        std::filesystem::copy_options::recursive);
  CAutoRefPtr<IResProvider> folder;
  ASSERT_TRUE(CreateResProvider(RES_FILE, reinterpret_cast<IObjRef**>(&folder)));
  ASSERT_TRUE(folder->Init(reinterpret_cast<WPARAM>(L"C:\\splash"), 0));
  ASSERT_TRUE(app_->AddResProvider(folder, L"UIDEF:XML_INIT"));
  pugi::xml_document splashLayout;
  ASSERT_TRUE(app_->LoadXmlDocument(splashLayout, L"LAYOUT:XML_LOADING"));
  Load(L"LAYOUT", L"XML_LOADING", splashLayout.document_element());

  std::set<std::string> unknown = Unknown(lines_);
  std::string all;
  for (const std::string& u : unknown) all += u;
  EXPECT_TRUE(unknown.empty()) << unknown.size() << " unknown attributes:\n" << all;
}

}  // namespace
}  // namespace maintest
