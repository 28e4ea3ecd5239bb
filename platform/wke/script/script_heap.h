// One Duktape heap per web view: its own allocator under a ceiling (64 MiB unless changed), the
// execution check that stops a run, timer or event after its budget (3 s unless changed), console
// and page dialogs through the view, timers on the layer clock, and the table behind the value
// handles the js calls hand out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "duktape.h"

namespace qx::wke::script {

constexpr size_t kHeapLimit = size_t{64} << 20;
constexpr uint32_t kRunBudgetMs = 3000;

// A value handle (the engine's jsValue): immediates in the handle itself, anything else in the
// table of the heap that made it, until the heap releases its values.
using Value = int64_t;

// Lines the engine writes when no view takes them: the debugger output, "wke: " first.
void Log(const std::string& line);

// What a heap asks of its view. The defaults log and answer as a page without a user would.
class Host {
 public:
  enum class Level { Log, Info, Warn, Error, Debug };
  virtual ~Host() = default;
  virtual void Console(Level level, const std::string& text);
  virtual void Alert(const std::string& text);
  virtual bool Confirm(const std::string& text);
  // False: the prompt answers null.
  virtual bool Prompt(const std::string& text, const std::string& initial, std::string* answer);
  // The engine's view handle, for jsGetWebView.
  virtual void* WebView() { return nullptr; }
  // The heap started holding values: the view releases them when its thread is back in its loop.
  virtual void ValuesHeld() {}
};

class Heap;

// The engine's jsExecState: the heap and, inside a bound function, the call's arguments.
struct ExecState {
  Heap* heap = nullptr;
  duk_idx_t argc = 0;  // arguments sit at stack indexes 0 .. argc-1 during a bound call
  bool inCall = false;
};

class Heap {
 public:
  explicit Heap(Host* host);
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  duk_context* Context() const { return ctx_; }
  Host& GetHost() const { return *host_; }
  uint32_t Serial() const { return serial_; }
  ExecState* GlobalExec() { return &global_; }
  size_t BytesInUse() const { return inUse_; }
  // Native code entered the heap and has not left it.
  bool Running() const { return depth_ > 0; }
  static Heap* FromContext(duk_context* ctx);
  // The live heap with this serial on any thread, or null once it is gone.
  static Heap* FromSerial(uint32_t serial);
  // es is the global state of a live heap.
  static bool IsGlobalExec(const ExecState* es);

  // Runs source (UTF-8) as global code under the execution check. Answers its completion value; an
  // exception is written to the console as an error and answers undefined (ok false).
  Value Run(const std::string& source, const std::string& name, bool* ok = nullptr);
  // Calls fn with thisValue and args under the execution check; exceptions as Run.
  Value Call(Value fn, Value thisValue, const Value* args, int argc, bool* ok = nullptr);

  // Runs every timer due on the layer clock, each under its own check, in due order. Timers set
  // meanwhile wait for the next turn.
  void RunDueTimers();
  // Layer tick (ms) of the next due timer, UINT64_MAX when none.
  uint64_t NextTimerDue() const;

  // The value table.
  Value Hold(duk_idx_t index);
  void Push(Value value);
  bool Owns(Value value) const;
  void ReleaseValues();
  size_t HeldValues() const { return held_; }
  bool Holding() const { return holding_; }
  // Text handed out by the js calls, valid until ReleaseValues.
  const char* KeepText(std::string text);
  const wchar_t* KeepText(std::wstring text);

  // Writes the exception at index to the console as an error.
  void ReportException(duk_idx_t index);
  // Inside a bound function: its call throws an Error with this message instead of returning.
  void ThrowOnReturn(const std::string& message);
  // The message of a pending throw (cleared by taking it), or null.
  const char* TakeThrow();

  // Internal: the execution check.
  bool TimedOut();
  class Entry;

 private:
  friend class Entry;
  struct Timer {
    uint64_t due = 0;
    uint32_t interval = 0;  // 0: runs once
  };

  // The heap stash's table of held values, by slot.
  static constexpr char kValuesKey[] = "values";

  void InstallGlobals();
  void SyncBindings();
  // After a protected run or call: holds its result, or reports its error; pops it either way.
  Value Settle(bool good, bool* ok);
  Value NoRoom(bool* ok);
  void NoteHeld();
  static duk_ret_t SetTimeout(duk_context* ctx);
  static duk_ret_t ClearTimeout(duk_context* ctx);
  int AddTimer(duk_context* ctx, bool repeat);
  bool RunTimer(int id);

  Host* host_;
  Host defaultHost_;
  duk_context* ctx_ = nullptr;
  uint32_t serial_ = 0;
  ExecState global_;
  size_t inUse_ = 0;  // bytes the allocator handed out
  int depth_ = 0;     // nested entries from native code
  uint64_t deadline_ = 0;
  bool timedOut_ = false;
  uint64_t bindingsSeen_ = 0;
  size_t held_ = 0;        // values in the stash's table
  uint8_t valuesGen_ = 0;  // tells a released handle from its slot's next value
  bool holding_ = false;   // the host was told about held values
  bool throwPending_ = false;
  std::string throwMessage_;
  std::deque<std::string> texts_;
  std::deque<std::wstring> wideTexts_;
  int nextTimer_ = 1;
  std::map<int, Timer> timers_;  // callbacks in the stash's timer object by id

  friend void* HeapAlloc(void*, duk_size_t);
  friend void* HeapRealloc(void*, void*, duk_size_t);
  friend void HeapFree(void*, void*);
};

// Enters a heap from native code: the outermost entry starts the execution check's budget,
// and new process-wide bindings become globals first.
class Heap::Entry {
 public:
  explicit Entry(Heap& heap);
  ~Entry();
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

 private:
  Heap& heap_;
};

// The budget of the execution check and the allocators' ceiling for every heap of the process
// (kRunBudgetMs and kHeapLimit unless changed): the engine sets its machine's, tests their own.
void SetRunBudget(uint32_t ms);
void SetHeapLimit(size_t bytes);

}  // namespace qx::wke::script
