// qxdev soui: lays out a toolkit layout without a window and lists the program's resources.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "qx/resources.h"
#include "qxdev.h"
#include "render_factory.h"
#include "souistd.h"

namespace {

using namespace SOUI;

const char kFamily[] = "soui";

// "NAME CLASS X,Y,W,H" per window, two spaces per level.
void Print(SWindow* w, int depth) {
  RECT r = w->GetWindowRect();
  std::wstring name = w->GetName();
  qxdev::Out(std::wstring(static_cast<size_t>(depth) * 2, L' ') + (name.empty() ? L"-" : name) + L" " +
             w->GetObjectClass() + L" " + std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," +
             std::to_wstring(r.right - r.left) + L"," + std::to_wstring(r.bottom - r.top));
  for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) Print(c, depth + 1);
}

// A host file, else a resource of the program ("TYPE:NAME").
bool LoadLayout(SApplication& app, const std::string& source, pugi::xml_document* doc) {
  std::ifstream in(source, std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return static_cast<bool>(doc->load_string(text.c_str()));
  }
  return app.LoadXmlDocument(*doc, qxdev::Wide(source));
}

int Layout(const std::vector<std::string>& args) {
  if (args.empty()) return qxdev::Usage(kFamily);
  int w = -1, h = -1, scale = 100;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size()) {
      if (std::sscanf(args[++i].c_str(), "%dx%d", &w, &h) != 2 || w < 0 || h < 0) return qxdev::Usage(kFamily);
    } else if (args[i] == "--scale" && i + 1 < args.size()) {
      scale = std::atoi(args[++i].c_str());
      if (scale <= 0) return qxdev::Usage(kFamily);
    } else {
      return qxdev::Usage(kFamily);
    }
  }
  CAutoRefPtr<IRenderFactory> factory = qxdev::MakeRenderFactory();
  if (!factory) return 1;
  SApplication app(factory, GetModuleHandleW(nullptr), L"qxdev");
  CAutoRefPtr<IResProvider> provider;
  CreateResProvider(RES_PE, reinterpret_cast<IObjRef**>(&provider));
  provider->Init(reinterpret_cast<WPARAM>(GetModuleHandleW(nullptr)), 0);
  app.AddResProvider(provider, nullptr);

  pugi::xml_document doc;
  if (!LoadLayout(app, args[0], &doc) || !doc.child("SOUI")) {
    qxdev::Err(L"no layout in " + qxdev::Wide(args[0]));
    return 1;
  }
  auto root = std::make_unique<SRootWindow>();
  if (scale != 100) root->SSendMessage(UM_SETSCALE, static_cast<WPARAM>(scale));
  if (!root->InitFromXml(doc.child("SOUI"))) {
    qxdev::Err(L"the layout has no root");
    return 1;
  }
  if (w >= 0) root->Resize(w, h);
  Print(root.get(), 0);
  return 0;
}

int Soui(const std::string& command, const std::vector<std::string>& args) {
  if (command == "layout") return Layout(args);
  if (command == "resources" && args.empty()) {
    for (const auto& r : qx::resources::All()) qxdev::Out(r.type + L":" + r.name);
    return 0;
  }
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Soui, "layout FILE|TYPE:NAME [--size WxH] [--scale N] | resources");
