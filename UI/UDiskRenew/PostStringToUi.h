// How a worker hands a narrow text to the main window: the window runs the callable with the
// text on its UI thread, and the worker goes on once it has.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

// Sends WM_APP+5 with a heap record the window frees; the callable receives the text up to its
// first NUL. A window that is gone runs nothing and the record is freed here.
void PostStringToUi(HWND window, const std::string& text, const std::function<void(std::string)>& callback);
