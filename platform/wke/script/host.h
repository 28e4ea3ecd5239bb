// A view's scripts: its heap, and the view as the heap's host.
#pragma once
#include "dom.h"
#include "internal.h"
#include "script_heap.h"

namespace qx::wke::script {

class ViewScripts : public Host {
 public:
  // The view's scripts, made on first use (a script run before any document).
  static ViewScripts& Of(View& view);

  void Console(Level level, const std::string& text) override;
  void* WebView() override { return view_.handle(); }
  // Released at the next wake-up, which comes once the thread is back in its loop.
  void ValuesHeld() override;
  // Asks the view to wake at the next timer's tick (or at once while values are held).
  void ScheduleTimers();

 private:
  explicit ViewScripts(View& view);
  View& view_;

 public:
  Heap heap;
  Dom dom;
};

}  // namespace qx::wke::script
