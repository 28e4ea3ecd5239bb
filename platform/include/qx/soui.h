// Toolkit internals for its own sources and tests.
#pragma once
#include <functional>

#include "SEvents.h"

namespace SOUI::internal {

void SetUiThread();
// Sees each fired event once, before its slots (tests).
std::function<void(EventArgs*)>& EventObserver();

}  // namespace SOUI::internal
