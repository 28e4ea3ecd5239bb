// The engine's script host: a heap per view, made for each new document, fed the page's script
// elements, woken for its timers, and emptied of held values once the thread is back in its loop.
#include "host.h"

#include "qx/clock.h"
#include "qx/machine.h"

namespace qx::wke::script {
namespace {

wkeConsoleLevel LevelOf(Host::Level level) {
  switch (level) {
    case Host::Level::Info:
      return wkeLevelInfo;
    case Host::Level::Warn:
      return wkeLevelWarning;
    case Host::Level::Error:
      return wkeLevelError;
    case Host::Level::Debug:
      return wkeLevelDebug;
    default:
      return wkeLevelLog;
  }
}

class PageScripts : public ScriptHost {
 public:
  void DocumentCreated(View& view) override {
    Drop(view);
    ViewScripts::Of(view);
  }
  void RunScript(View& view, const std::string& source, const std::string& sourceUrl) override {
    ViewScripts& scripts = ViewScripts::Of(view);
    scripts.heap.Run(source, sourceUrl);
    scripts.ScheduleTimers();
  }
  void Dispatch(View& view, Event& event) override {
    if (!view.scriptState || !event.target) return;  // no script ran: no listener either
    ViewScripts& scripts = ViewScripts::Of(view);
    scripts.dom.Dispatch(event);
    scripts.ScheduleTimers();
  }
  void RunDueTimers(View& view) override {
    if (!view.scriptState) return;
    ViewScripts& scripts = ViewScripts::Of(view);
    if (!scripts.heap.Running()) scripts.heap.ReleaseValues();
    scripts.heap.RunDueTimers();
    scripts.ScheduleTimers();
  }
  void ViewDestroyed(View& view) override { Drop(view); }

 private:
  static void Drop(View& view) {
    delete static_cast<ViewScripts*>(view.scriptState);
    view.scriptState = nullptr;
  }
};

PageScripts g_scripts;

// Registered before any view can exist: static construction of the module.
struct Registration {
  Registration() { SetScriptHost(&g_scripts); }
} g_registration;

}  // namespace

ViewScripts::ViewScripts(View& view) : view_(view), heap(this), dom(view) {
  const auto machine = qx::machine::Current();
  SetRunBudget(machine->web.scriptBudgetMs);
  SetHeapLimit(size_t{machine->web.scriptHeapMb} << 20);
  dom.Install(heap);
}

ViewScripts& ViewScripts::Of(View& view) {
  if (!view.scriptState) view.scriptState = new ViewScripts(view);
  return *static_cast<ViewScripts*>(view.scriptState);
}

void ViewScripts::Console(Level level, const std::string& text) { view_.Console(LevelOf(level), text); }

void ViewScripts::ValuesHeld() { view_.WakeAt(qx::clock::TickMs()); }

void ViewScripts::ScheduleTimers() {
  // The view keeps one wake-up: held values need the next turn, whatever the timers say.
  uint64_t due = heap.Holding() ? qx::clock::TickMs() : heap.NextTimerDue();
  if (due != UINT64_MAX) view_.WakeAt(due);
}

}  // namespace qx::wke::script
