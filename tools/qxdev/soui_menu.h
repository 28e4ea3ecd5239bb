// qxdev soui run --menu: a popup menu tracked by the run's host, the steps after it inside the
// menu's loop.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace qxdev::soui_menu {

// The host gets this posted with a MenuRequest* in lParam; it answers with RunRequest.
constexpr UINT kTrackRequest = WM_APP + 0x136;

struct MenuRequest {
  std::string source;  // a host file, else a resource "TYPE:NAME"
  int x = 0, y = 0;
  UINT flags = 0;
};

// Reads "FILE|TYPE:NAME X,Y FLAGS" at args[*i + 1...]; false (refused on stderr) when they are
// missing or wrong, else *i is left at the last one.
bool Parse(const std::vector<std::string>& args, size_t* i, MenuRequest* out);
// Loads the menu, tracks it at the point with the host as owner at scale 100 and prints
// "menu R" with what tracking answered.
void RunRequest(HWND host, const MenuRequest& request);
// The line of a WM_COMMAND the host received: "command W".
void PrintCommand(WPARAM wParam);

}  // namespace qxdev::soui_menu
