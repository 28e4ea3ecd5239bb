// qxdev soui run over the product's window bases: --base wnd (the host is a window base with the
// program's UI definition and the global theme style) and --tip (a tip dialog over the host).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SApp.h"
#include "SHostWnd.h"
#include "SRender-i.h"
#include "SResProvider.h"

namespace qxdev::soui_base {

// The toolkit application over the program's own resources, as start-up makes it: sizes in dp,
// the kit's controls registered and the toolkit's built-in skins loaded.
struct ProgramApp {
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> factory;
  std::unique_ptr<SOUI::SApplication> app;
  SOUI::CAutoRefPtr<SOUI::IResProvider> provider;
  // False (with a message) when the render factory cannot be made.
  bool Open();
};

// The value of "--base" among the arguments; empty without one.
std::string BaseOf(const std::vector<std::string>& args);
// The host of that base ("wnd"); null for another base.
std::unique_ptr<SOUI::SHostWnd> MakeHost(const std::string& base);
// As start-up: the program's skins and style classes (unless a UI definition was given) and the
// global theme style of theme "default"; false when the program lacks them.
bool LoadProgramUi(bool skins);
// The host becomes the UI-thread dispatcher's window and is initialised (at its monitor's scale),
// as the main window is; its top-left corner stays where it was.
void AttachDispatcher(HWND host);
// As start-up over a plain host the size of the main window (GDI+, the setup font, the program's
// UI and, with wke, the web engine): the body runs with the shown host; 1 (printed with `what`)
// when the program's UI or the host cannot be made, else the body's result.
int RunOverPlainHost(const std::wstring& what, bool wke, const std::function<int(HWND host)>& body);
// "TITLE|LINE|OK|NO": a step that asks the host, through the dispatcher, to run the tip dialog
// modally over itself and print "tip CODE"; null for another form.
std::function<void()> TipStep(const std::wstring& spec);

}  // namespace qxdev::soui_base
