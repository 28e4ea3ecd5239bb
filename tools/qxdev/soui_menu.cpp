#include "soui_menu.h"

#include <fstream>
#include <iterator>

#include "qxdev.h"
#include "souistd.h"
#include "uikit/SMenuEx2.h"

namespace qxdev::soui_menu {

bool Parse(const std::vector<std::string>& args, size_t* i, MenuRequest* out) {
  if (*i + 3 >= args.size()) {
    Refuse(L"--menu needs FILE|TYPE:NAME X,Y FLAGS");
    return false;
  }
  const std::string& point = args[*i + 2];
  size_t comma = point.find(',');
  if (!Given("the --menu source", args[*i + 1])) return false;
  if (comma == std::string::npos) {
    Refuse(L"the --menu point " + Shown(point) + L" is not X,Y");
    return false;
  }
  auto x = Number("the --menu x", point.substr(0, comma), 32767);
  auto y = x ? Number("the --menu y", point.substr(comma + 1), 32767) : std::nullopt;
  auto flags = y ? Number("the --menu flags", args[*i + 3], 0xFFFFFFFF) : std::nullopt;
  if (!flags) return false;
  *out = MenuRequest{args[*i + 1], static_cast<int>(*x), static_cast<int>(*y), static_cast<UINT>(*flags)};
  *i += 3;
  return true;
}

void RunRequest(HWND host, const MenuRequest& request) {
  SOUI::SMenuEx2 menu;
  std::ifstream in(request.source, std::ios::binary);
  BOOL loaded = FALSE;
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), {});
    pugi::xml_document doc;
    loaded = doc.load_string(text.c_str()) && menu.LoadFromNode(doc.first_child(), host);
  } else {
    loaded = menu.LoadMenu(Wide(request.source), host);
  }
  if (!loaded) Err(L"no menu in " + Wide(request.source));
  int r = menu.TrackPopupMenu(request.flags, request.x, request.y, host, 100);
  Out(L"menu " + std::to_wstring(r));
}

void PrintCommand(WPARAM wParam) { Out(L"command " + std::to_wstring(wParam)); }

}  // namespace qxdev::soui_menu
