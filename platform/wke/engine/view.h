// The view's private state, shared by the engine's sources (loading, layout, paint, input).
#pragma once
#include <cairo.h>
#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "css.h"
#include "internal.h"
#include "net.h"

namespace qx::wke {

// The engine's strings handed to callbacks and returned by wkeGetString… calls.
struct StringBox {
  StringBox() = default;
  explicit StringBox(std::string text) : utf8(std::move(text)) {}
  std::string utf8;
  mutable std::wstring wide;
  mutable bool wideMade = false;
};

template <typename Fn>
struct Callback {
  Fn fn = nullptr;
  void* param = nullptr;
};

// A sub-resource the document asked for, in document order.
struct SubResource {
  enum class Kind { Style, Script, Image };
  Kind kind;
  Node* element;
  std::string url;
};

struct Paragraph;  // layout.cpp: one run of inline content laid out by Pango

struct View::Impl {
  explicit Impl(View* view) : self(view) {}

  View* const self;
  HWND window = nullptr;  // hidden, on the view's thread: results, paints and timers arrive here
  DWORD thread = 0;

  // Settings.
  bool transparent = false;
  bool newWindows = true;
  uint32_t background = 0xFFFFFFFF;  // 0xAARRGGBB
  std::string cookieJar;             // host path
  HWND host = nullptr;
  int width = 0, height = 0;  // view pixels
  float scale = 1;            // view pixels per CSS pixel

  // Registrations.
  Callback<wkeLoadUrlFailCallback> onFail;
  Callback<wkeLoadingFinishCallback> onFinish;
  Callback<wkeCreateViewCallback> onCreateView;
  Callback<wkePaintUpdatedCallback> onPaint;
  Callback<wkeLoadUrlBeginCallback> onBegin;
  Callback<wkeLoadUrlEndCallback> onEnd;
  Callback<wkeURLChangedCallback> onUrlChanged;
  Callback<wkeNavigationCallback> onNavigation;
  Callback<wkeTitleChangedCallback> onTitle;
  Callback<wkeDocumentReadyCallback> onReady;
  Callback<wkeConsoleCallback> onConsole;
  Callback<wkeAlertBoxCallback> onAlert;

  // The navigation.
  std::unique_ptr<Document> document;
  std::string url;      // shown (wkeGetURL)
  std::string loadUrl;  // asked for, until the document arrives
  bool loading = false;
  bool succeeded = false;
  bool remote = false;  // the document came over http(s)
  uint64_t nextId = 1;
  uint64_t generation = 0;  // rises with every navigation and stop
  uint64_t mainId = 0;      // the document's request while it is under way
  std::vector<SubResource> resources;
  size_t nextResource = 0;
  uint64_t resourceId = 0;                               // the sub-resource under way
  std::vector<std::string> styleSheets;                  // fetched style sheets, by element below
  std::map<const Node*, std::string> sheetOf, scriptOf;  // fetched texts by their element
  std::map<const Node*, cairo_surface_t*> imageOf;       // decoded pictures, owned
  std::string pendingNavigation;                         // page-initiated, run on the next turn

  // Results of the engine thread, handed over under resultsLock and taken on the view's thread.
  std::mutex resultsLock;
  std::deque<NetResult> results;                                          // resultsLock
  std::map<uint64_t, std::function<void(const FetchResponse&)>> fetches;  // script requests

  // Paint.
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  void* bits = nullptr;
  bool paintPending = false;
  bool layoutDirty = true;
  float scrollY = 0;
  float contentWidth = 0, contentHeight = 0;  // CSS pixels
  std::vector<std::shared_ptr<Paragraph>> paragraphs;
  std::map<const Node*, Paragraph*> paragraphAt;  // by the first node of its run
  std::vector<Rule> rules;                        // the document's style sheets, in order
  bool stylesDirty = true;
  bool focused = false;     // the view has the keyboard focus (wkeSetFocus)
  int cursor = 0;           // wkeCursorInfoType under the mouse
  Node* pressed = nullptr;  // the element a button went down on

  StringBox urlText;  // what wkeGetURL answered last

  std::unique_ptr<Net> net;  // last: its thread hands results to the fields above
};

View::Impl* ImplOf(wkeWebView handle);  // null for a dead or foreign handle

// Loading (loader.cpp).
void StartLoad(View::Impl& v, const std::string& url);
void StartHtml(View::Impl& v, const std::string& html, const std::string& baseUrl);
void StopLoad(View::Impl& v, bool report);
void TakeResults(View::Impl& v);
void RunPendingNavigation(View::Impl& v);

// Rendering (paint.cpp).
void RequestPaint(View::Impl& v);
void PaintNow(View::Impl& v);
void Resize(View::Impl& v, int w, int h);
void FreeSurface(View::Impl& v);

// Messages of the view's window.
inline constexpr UINT kMsgResults = WM_APP + 1;
inline constexpr UINT kMsgPaint = WM_APP + 2;
inline constexpr UINT kMsgNavigate = WM_APP + 3;
inline constexpr UINT_PTR kScriptTimer = 1;

void ConsoleLine(View::Impl& v, wkeConsoleLevel level, const std::string& text);
// View pixels per CSS pixel for new views (library.cpp).
float ScreenScale();

}  // namespace qx::wke
