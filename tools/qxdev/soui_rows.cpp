#include "soui_rows.h"

#include "lv_demo_adapter.h"
#include "qxdev.h"
#include "uikit/SMCListViewEx.h"

namespace qxdev {

namespace {

void Attach(SOUI::SWindow* w, int rows, int* count) {
  if (auto* list = SOUI::sobj_cast<SOUI::SMCListViewEx>(w)) {
    SOUI::CAutoRefPtr<qx::test::LvDemoAdapter> adapter;
    adapter.Attach(new qx::test::LvDemoAdapter(rows, [](const std::wstring& line) { Out(line); }));
    if (list->AttachAdapter(adapter)) ++*count;
  }
  for (SOUI::SWindow* c = w->GetWindow(SOUI::GSW_FIRSTCHILD); c; c = c->GetWindow(SOUI::GSW_NEXTSIBLING))
    Attach(c, rows, count);
}

}  // namespace

int AttachDemoRows(SOUI::SWindow* root, int rows) {
  int count = 0;
  Attach(root, rows, &count);
  return count;
}

}  // namespace qxdev
