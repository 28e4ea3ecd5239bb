// Language packs of the UI toolkit, loaded from the program's resources.
#pragma once
#include <windows.h>

#include <string>

#include "souistd.h"

// A provider over the running program's own resources (one reference, held by the pointer).
SOUI::CAutoRefPtr<SOUI::IResProvider> CreateModuleResProvider();

// Installs the language document (name, type) as the current language and the extra document
// as a further language, then lets the fonts follow them. True only when both loaded; a language
// installed before a failure stays. The application's providers are as they were afterwards.
bool SwitchUiLanguage(const std::wstring& langName, const std::wstring& langType, const std::wstring& extraName,
                      const std::wstring& extraType);
