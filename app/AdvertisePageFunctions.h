// The advert pages' functions and scripts. The engine binds a page function name for every view
// of the process, while the bottom bar's bridge and each advert panel bind the same names; so each
// name has one native here that hands a call to the object registered for the calling view's
// control. A view without one gets undefined. UI thread only.
#pragma once
#include <string>

#include "wke.h"

namespace SOUI {
class SWkeWebkit;
}

namespace AdvertisePageFunctions {

using Handler = jsValue (*)(jsExecState es, void* object);

// Binds the name (argument count 1) and makes object the one that answers it for the control.
void Register(const char* name, SOUI::SWkeWebkit* control, Handler handler, void* object);
// Forgets every name the object answers.
void Unregister(void* object);

}  // namespace AdvertisePageFunctions

// The page's status call: "adStatus('" + text + "')", the text written as a single-quoted
// JavaScript literal, so whatever a status holds reaches the page as that text.
std::wstring AdStatusScript(const std::wstring& text);
