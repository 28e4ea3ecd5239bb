// The toolkit's side of the program's resources: the theme slots that load the global skins,
// styles, colours and theme style, the toolkit's resource set-up at start-up, the translator
// manager and the program's folder.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "SApp.h"

// The kind of document a slot loads.
enum class ThemeResKind { Style = 0, ThemeStyle = 1, Skin = 2, Color = 3, String = 4 };

class ThemeResSlot {
 public:
  explicit ThemeResSlot(ThemeResKind kind) : kind_(kind) {}
  ThemeResKind GetKind() const { return kind_; }
  // address is "TYPE:NAME"; providerType a toolkit provider type (0: the module's resources).
  // True when the XML document was found and handed to the toolkit.
  bool Load(HMODULE module, const std::wstring& address, int providerType);
  SOUI::IResProvider* GetProvider() const { return provider_; }

 private:
  void HandOver(pugi::xml_node root) const;

  ThemeResKind kind_;
  SOUI::CAutoRefPtr<SOUI::IResProvider> provider_;
};

// Five optional slots; the string slot is never filled.
struct ThemeResSlots {
  std::shared_ptr<ThemeResSlot> skin, style, themeStyle, string, color;
  // Empties the slots in the order shutdown releases them: skin, style, string, color, themeStyle.
  void Release();
};

// Fills the skin, style, color and themeStyle slots and loads each from its UIDEFGLOBAL document;
// a part that fails is skipped. The theme applied is UiStyleNames' first name.
void LoadGlobalTheme(ThemeResSlots* slots, HMODULE module);

// The toolkit's translator manager, with no language loaded (texts show as the layouts write
// them). One reference; null when the toolkit cannot make one.
SOUI::ITranslatorMgr* CreateTranslatorManager();

// The toolkit's resource set-up as start-up runs it, once the application object exists: system
// resources, the widget-name table, the UI definition "uidef:xml_init", the translator, the style
// names and the global theme (the slots are emptied first). False when the system resources, the
// table or the UI definition could not be given to the toolkit; the later steps still run.
bool SetUpToolkitResources(SOUI::SApplication* app, HMODULE module, ThemeResSlots* slots);

// The program's folder without a trailing separator; the module path is read until it gives a
// non-empty folder, then kept.
std::wstring GetAppDir();

// GetAppDir's cache over a reader of the module path (tests give their own reader).
class AppDirCache {
 public:
  using Reader = std::function<std::wstring()>;
  explicit AppDirCache(Reader readModulePath) : read_(std::move(readModulePath)) {}
  std::wstring Get();

 private:
  Reader read_;
  std::mutex lock_;
  std::wstring dir_;  // lock_
};
