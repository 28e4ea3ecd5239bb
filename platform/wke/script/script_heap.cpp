// Linux: Duktape heaps with an allocator of our own; the execution check reads the host's
// monotonic clock (a page loop must stop even while a test holds the layer clock still), timers
// and Date read the layer clock.
#include "script_heap.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "qx/clock.h"
#include "qx/utf8.h"
#include "script_bind.h"
#include "script_protect.h"
#include "script_values.h"

namespace qx::wke::script {
namespace {

std::atomic<uint32_t> g_runBudget{kRunBudgetMs};
std::atomic<size_t> g_heapLimit{kHeapLimit};
std::mutex g_heapsLock;
std::map<uint32_t, Heap*> g_heaps;  // g_heapsLock
uint32_t g_nextSerial = 1;          // g_heapsLock

constexpr size_t kMaxTimers = 10000;
constexpr uint32_t kMaxDelayMs = 0x7FFFFFFF;
const char kTimersKey[] = "timers";

// The allocator's block header: 16 bytes keep the payload aligned as malloc's.
struct Block {
  size_t size;
  size_t pad;
};

uint64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Fatal(void*, const char* message) {
  Log(std::string("fatal script error: ") + (message ? message : ""));
  std::abort();
}

std::string JoinArgs(duk_context* ctx) {
  std::string text;
  for (duk_idx_t i = 0, n = duk_get_top(ctx); i < n; ++i) {
    if (i) text += ' ';
    text += duk_safe_to_string(ctx, i);
  }
  return text;
}

duk_ret_t ConsoleWrite(duk_context* ctx) {
  auto level = static_cast<Host::Level>(duk_get_current_magic(ctx));
  Heap::FromContext(ctx)->GetHost().Console(level, JoinArgs(ctx));
  return 0;
}

duk_ret_t AlertBox(duk_context* ctx) {
  Heap::FromContext(ctx)->GetHost().Alert(duk_get_top(ctx) ? duk_safe_to_string(ctx, 0) : "");
  return 0;
}

duk_ret_t ConfirmBox(duk_context* ctx) {
  bool yes = Heap::FromContext(ctx)->GetHost().Confirm(duk_get_top(ctx) ? duk_safe_to_string(ctx, 0) : "");
  duk_push_boolean(ctx, yes);
  return 1;
}

duk_ret_t PromptBox(duk_context* ctx) {
  std::string text = duk_get_top(ctx) > 0 ? duk_safe_to_string(ctx, 0) : "";
  std::string initial = duk_get_top(ctx) > 1 ? duk_safe_to_string(ctx, 1) : "";
  std::string answer;
  if (!Heap::FromContext(ctx)->GetHost().Prompt(text, initial, &answer)) return duk_push_null(ctx), 1;
  duk_push_lstring(ctx, answer.data(), answer.size());
  return 1;
}

void PutFunction(duk_context* ctx, const char* name, duk_c_function fn, duk_idx_t nargs, int magic = 0) {
  duk_push_c_function(ctx, fn, nargs);
  duk_set_magic(ctx, -1, magic);
  duk_put_prop_string(ctx, -2, name);
}

}  // namespace

void Log(const std::string& line) { OutputDebugStringW(qx::utf8::Decode("wke: " + line).c_str()); }

void Host::Console(Level level, const std::string& text) {
  static const char* const kNames[] = {"log", "info", "warn", "error", "debug"};
  Log(std::string("console.") + kNames[static_cast<int>(level)] + ": " + text);
}

void Host::Alert(const std::string& text) { Log("alert: " + text); }

bool Host::Confirm(const std::string& text) {
  Log("confirm: " + text);
  return false;
}

bool Host::Prompt(const std::string& text, const std::string&, std::string*) {
  Log("prompt: " + text);
  return false;
}

void SetRunBudget(uint32_t ms) { g_runBudget = ms; }
void SetHeapLimit(size_t bytes) { g_heapLimit = bytes; }

// None once a lowered ceiling is below what a heap already holds.
size_t RoomAbove(size_t inUse) {
  const size_t limit = g_heapLimit;
  return inUse < limit ? limit - inUse : 0;
}

void* HeapAlloc(void* udata, duk_size_t size) {
  auto* heap = static_cast<Heap*>(udata);
  if (size == 0 || size > RoomAbove(heap->inUse_)) return nullptr;
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
  if (!block) return nullptr;
  block->size = size;
  heap->inUse_ += size;
  return block + 1;
}

void HeapFree(void* udata, void* ptr) {
  if (!ptr) return;
  Block* block = static_cast<Block*>(ptr) - 1;
  static_cast<Heap*>(udata)->inUse_ -= block->size;
  std::free(block);
}

void* HeapRealloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return HeapAlloc(udata, size);
  if (size == 0) return HeapFree(udata, ptr), nullptr;
  auto* heap = static_cast<Heap*>(udata);
  Block* block = static_cast<Block*>(ptr) - 1;
  size_t old = block->size;
  if (size > old && size - old > RoomAbove(heap->inUse_)) return nullptr;
  auto* grown = static_cast<Block*>(std::realloc(block, sizeof(Block) + size));
  if (!grown) return nullptr;
  grown->size = size;
  heap->inUse_ = heap->inUse_ - old + size;
  return grown + 1;
}

Heap::Heap(Host* host) : host_(host ? host : &defaultHost_) {
  global_.heap = this;
  ctx_ = duk_create_heap(HeapAlloc, HeapRealloc, HeapFree, this, Fatal);
  if (!ctx_) Fatal(nullptr, "no memory for a heap");
  {
    std::lock_guard<std::mutex> lock(g_heapsLock);
    serial_ = g_nextSerial++;
    g_heaps[serial_] = this;
  }
  InstallGlobals();
}

Heap::~Heap() {
  {
    std::lock_guard<std::mutex> lock(g_heapsLock);
    g_heaps.erase(serial_);
  }
  duk_destroy_heap(ctx_);
}

Heap* Heap::FromContext(duk_context* ctx) {
  duk_memory_functions functions;
  duk_get_memory_functions(ctx, &functions);
  return static_cast<Heap*>(functions.udata);
}

Heap* Heap::FromSerial(uint32_t serial) {
  std::lock_guard<std::mutex> lock(g_heapsLock);
  auto found = g_heaps.find(serial);
  return found == g_heaps.end() ? nullptr : found->second;
}

bool Heap::IsGlobalExec(const ExecState* es) {
  std::lock_guard<std::mutex> lock(g_heapsLock);
  for (const auto& [serial, heap] : g_heaps)
    if (&heap->global_ == es) return true;
  return false;
}

void Heap::InstallGlobals() {
  Protect(ctx_, [](duk_context* ctx, duk_idx_t) {
    duk_push_heap_stash(ctx);
    duk_push_array(ctx);
    duk_put_prop_string(ctx, -2, kValuesKey);
    duk_push_object(ctx);
    duk_put_prop_string(ctx, -2, kTimersKey);
    duk_pop(ctx);

    duk_push_global_object(ctx);
    duk_push_global_object(ctx);
    duk_put_prop_string(ctx, -2, "window");
    duk_push_object(ctx);
    const char* const names[] = {"log", "info", "warn", "error", "debug"};
    for (int level = 0; level < 5; ++level) PutFunction(ctx, names[level], ConsoleWrite, DUK_VARARGS, level);
    duk_put_prop_string(ctx, -2, "console");
    PutFunction(ctx, "alert", AlertBox, DUK_VARARGS);
    PutFunction(ctx, "confirm", ConfirmBox, DUK_VARARGS);
    PutFunction(ctx, "prompt", PromptBox, DUK_VARARGS);
    PutFunction(ctx, "setTimeout", SetTimeout, DUK_VARARGS, 0);
    PutFunction(ctx, "setInterval", SetTimeout, DUK_VARARGS, 1);
    PutFunction(ctx, "clearTimeout", ClearTimeout, 1);
    PutFunction(ctx, "clearInterval", ClearTimeout, 1);
    duk_pop(ctx);
    return 0;
  });
}

bool Heap::TimedOut() {
  if (timedOut_) return true;
  if (depth_ == 0 || MonotonicMs() < deadline_) return false;
  timedOut_ = true;
  return true;
}

Heap::Entry::Entry(Heap& heap) : heap_(heap) {
  if (heap_.depth_++ == 0) {
    heap_.deadline_ = MonotonicMs() + g_runBudget;
    heap_.timedOut_ = false;
  }
  heap_.SyncBindings();
}

Heap::Entry::~Entry() {
  if (--heap_.depth_ == 0) heap_.timedOut_ = false;
}

void Heap::SyncBindings() {
  uint64_t generation = BindingGeneration();
  if (generation == bindingsSeen_) return;
  bindingsSeen_ = generation;
  for (const std::string& name : BindingNames()) InstallBinding(ctx_, name);
}

void Heap::ReportException(duk_idx_t index) {
  std::string text = duk_safe_to_stacktrace(ctx_, index);
  if (timedOut_) text = "script stopped after " + std::to_string(g_runBudget) + " ms: " + text;
  host_->Console(Host::Level::Error, "Uncaught " + text);
}

Value Heap::Run(const std::string& source, const std::string& name, bool* ok) {
  Entry entry(*this);
  std::string text = ToCesu(qx::utf8::Decode(source));
  if (!duk_check_stack(ctx_, 4)) return NoRoom(ok);
  duk_push_lstring(ctx_, text.data(), text.size());
  duk_push_lstring(ctx_, name.data(), name.size());
  return Settle(duk_pcompile(ctx_, DUK_COMPILE_EVAL) == 0 && duk_pcall(ctx_, 0) == DUK_EXEC_SUCCESS, ok);
}

Value Heap::Call(Value fn, Value thisValue, const Value* args, int argc, bool* ok) {
  Entry entry(*this);
  if (argc < 0 || !duk_check_stack(ctx_, argc + 4)) return NoRoom(ok);
  Push(fn);
  Push(thisValue);
  for (int i = 0; i < argc; ++i) Push(args[i]);
  return Settle(duk_pcall_method(ctx_, argc) == DUK_EXEC_SUCCESS, ok);
}

Value Heap::NoRoom(bool* ok) {
  if (ok) *ok = false;
  Log("no room on the script stack");
  return MakeUndefined();
}

Value Heap::Settle(bool good, bool* ok) {
  if (ok) *ok = good;
  Value result = good ? Hold(-1) : MakeUndefined();
  if (!good) ReportException(-1);
  duk_pop(ctx_);
  return result;
}

duk_ret_t Heap::SetTimeout(duk_context* ctx) {
  Heap* heap = FromContext(ctx);
  duk_push_int(ctx, heap->AddTimer(ctx, duk_get_current_magic(ctx) != 0));
  return 1;
}

int Heap::AddTimer(duk_context* ctx, bool repeat) {
  if (timers_.size() >= kMaxTimers) (void)duk_range_error(ctx, "too many timers");
  duk_idx_t top = duk_get_top(ctx);
  double delay = top > 1 ? duk_to_number(ctx, 1) : 0;
  uint32_t ms = std::isnan(delay) || delay < 0 ? 0 : static_cast<uint32_t>(std::min<double>(delay, kMaxDelayMs));
  int id = nextTimer_;
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kTimersKey);
  duk_push_array(ctx);
  duk_dup(ctx, 0);
  duk_put_prop_index(ctx, -2, 0);
  for (duk_idx_t i = 2; i < top; ++i) {
    duk_dup(ctx, i);
    duk_put_prop_index(ctx, -2, i - 1);
  }
  duk_put_prop_index(ctx, -2, id);
  duk_pop_2(ctx);
  ++nextTimer_;
  timers_[id] = Timer{qx::clock::TickMs() + ms, repeat ? std::max<uint32_t>(ms, 1) : 0};
  return id;
}

duk_ret_t Heap::ClearTimeout(duk_context* ctx) {
  Heap* heap = FromContext(ctx);
  int id = duk_to_int(ctx, 0);
  if (!heap->timers_.erase(id)) return 0;
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kTimersKey);
  duk_del_prop_index(ctx, -1, id);
  return 0;
}

uint64_t Heap::NextTimerDue() const {
  uint64_t next = UINT64_MAX;
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
  return next;
}

void Heap::RunDueTimers() {
  uint64_t now = qx::clock::TickMs();
  std::vector<std::pair<uint64_t, int>> due;
  for (const auto& [id, timer] : timers_)
    if (timer.due <= now) due.emplace_back(timer.due, id);
  std::sort(due.begin(), due.end());
  for (const auto& [when, id] : due) {
    auto timer = timers_.find(id);
    if (timer == timers_.end()) continue;  // cleared by an earlier one
    if (timer->second.interval)
      timer->second.due = now + timer->second.interval;
    else
      timers_.erase(timer);
    RunTimer(id);
  }
}

bool Heap::RunTimer(int id) {
  Entry entry(*this);
  bool once = !timers_.count(id);
  // [entry] from the stash: a string is code, else a function called with the saved arguments.
  duk_int_t rc = Protect(
      ctx_,
      [id, once](duk_context* ctx, duk_idx_t) {
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, kTimersKey);
        duk_get_prop_index(ctx, -1, id);
        if (once) duk_del_prop_index(ctx, -2, id);
        return 1;
      },
      0, 1);
  if (rc != DUK_EXEC_SUCCESS || !duk_is_array(ctx_, -1)) return duk_pop(ctx_), false;
  duk_idx_t entryIndex = duk_get_top_index(ctx_);
  duk_size_t count = duk_get_length(ctx_, entryIndex);
  bool good = duk_check_stack(ctx_, static_cast<duk_idx_t>(count) + 4);
  if (good) {
    duk_get_prop_index(ctx_, entryIndex, 0);
    if (duk_is_string(ctx_, -1)) {
      duk_push_string(ctx_, "timer");
      good = duk_pcompile(ctx_, DUK_COMPILE_EVAL) == 0 && duk_pcall(ctx_, 0) == DUK_EXEC_SUCCESS;
    } else {
      duk_push_undefined(ctx_);
      for (duk_size_t i = 1; i < count; ++i) duk_get_prop_index(ctx_, entryIndex, static_cast<duk_uarridx_t>(i));
      good = duk_pcall_method(ctx_, static_cast<duk_idx_t>(count - 1)) == DUK_EXEC_SUCCESS;
    }
    if (!good) ReportException(-1);
    duk_pop(ctx_);
  }
  duk_pop(ctx_);
  return good;
}

}  // namespace qx::wke::script

extern "C" duk_bool_t qx_wke_exec_timed_out(void* heapUdata) {
  return heapUdata && static_cast<qx::wke::script::Heap*>(heapUdata)->TimedOut();
}

extern "C" double qx_wke_date_now(void) {
  constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;
  return std::floor(static_cast<double>(qx::clock::NowFileTime() - kUnixEpochFileTime) / 10000.0);
}

extern "C" duk_int_t qx_wke_tz_offset(double timeMs) {
  if (!std::isfinite(timeMs)) return 0;
  return static_cast<duk_int_t>(qx::clock::UtcToLocal(static_cast<int64_t>(std::floor(timeMs / 1000))).offsetSeconds);
}
