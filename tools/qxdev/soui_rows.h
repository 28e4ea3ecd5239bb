// qxdev soui run --rows N: the demonstration adapter on each list view of a host.
#pragma once
#include "souistd.h"

namespace qxdev {

// Attaches an adapter of n rows to every "mclistviewex" below the window; each reports its calls
// on the output. Returns how many lists took one.
int AttachDemoRows(SOUI::SWindow* root, int rows);

}  // namespace qxdev
