// The web view engine's public interface: node.dll's types and its 367 exported functions.
// Programs load node.dll at run time (LoadLibraryW) and resolve the functions by name; the
// module's exports and a caller's function table both come from the lists at the end of this
// file, so the two cannot disagree. Everything here is plain C types over the Windows layer.
#pragma once
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

// Views, strings and frames are the engine's objects, owned by it; callers hold opaque handles.
typedef struct wkeViewImpl* wkeWebView;
typedef struct wkeStringImpl* wkeString;
typedef struct wkeFrameImpl* wkeWebFrameHandle;
// One request of a view (the document or a sub-resource), valid during the callback it comes with.
typedef void* wkeNetJob;

// A script call's state (the page and the call's arguments) and a script value of that page.
// Values are handles that stay valid until the calling thread is back in its message loop.
typedef struct jsExecStateImpl* jsExecState;
typedef int64_t jsValue;

// An area in view pixels.
typedef struct wkeRect {
  int x;
  int y;
  int w;
  int h;
} wkeRect;

// The view's settings: size is reserved (0), bgColor is 0xAARRGGBB painted under the page.
typedef struct wkeViewSettings {
  int size;
  unsigned int bgColor;
} wkeViewSettings;

// wkeInitializeEx's settings; null means all defaults. Unknown mask bits are ignored.
#define WKE_SETTING_LOG_PATH 0x1
typedef struct wkeSettings {
  unsigned int mask;
  const wchar_t* logPath;  // WKE_SETTING_LOG_PATH: a machine path for the engine's console lines
} wkeSettings;

// Where a page asked for a new view to open: the asking view's area, in view pixels.
typedef struct wkeWindowFeatures {
  int x;
  int y;
  int width;
  int height;
} wkeWindowFeatures;

// An object's own enumerable property names, valid until the thread is back in its loop.
typedef struct jsKeys {
  unsigned int length;
  const char** keys;
} jsKeys;

// What jsTypeOf and jsArgType answer.
typedef enum jsType {
  JSTYPE_UNDEFINED,
  JSTYPE_NULL,
  JSTYPE_BOOLEAN,
  JSTYPE_NUMBER,
  JSTYPE_STRING,
  JSTYPE_OBJECT,
  JSTYPE_FUNCTION,
  JSTYPE_ARRAY,
} jsType;

// Mouse flags (the Windows MK_ values) and key flags of the wkeFire… calls.
typedef enum wkeMouseFlags {
  WKE_LBUTTON = 0x01,
  WKE_RBUTTON = 0x02,
  WKE_SHIFT = 0x04,
  WKE_CONTROL = 0x08,
  WKE_MBUTTON = 0x10,
} wkeMouseFlags;

typedef enum wkeKeyFlags {
  WKE_EXTENDED = 0x0100,
  WKE_REPEAT = 0x4000,
} wkeKeyFlags;

// The page's cursor under the mouse (wkeGetCursorInfoType): CSS pointer and text, else the arrow.
typedef enum wkeCursorInfoType {
  WkeCursorInfoPointer = 0,
  WkeCursorInfoHand = 2,
  WkeCursorInfoIBeam = 3,
} wkeCursorInfoType;

// The finish callback only comes for a load that succeeded; a failed one ends in load-URL-fail.
typedef enum wkeLoadingResult {
  WKE_LOADING_SUCCEEDED,
} wkeLoadingResult;

// Why a page asks to navigate or open a view: a link it followed or its script's request.
typedef enum wkeNavigationType {
  WKE_NAVIGATION_TYPE_LINKCLICK,
} wkeNavigationType;

// Console lines: the page's console calls and the engine's own warnings and errors.
typedef enum wkeConsoleLevel {
  wkeLevelLog,
  wkeLevelInfo,
  wkeLevelWarning,
  wkeLevelError,
  wkeLevelDebug,
} wkeConsoleLevel;

// Callbacks: each is called on the view's thread, with the view and the registration's parameter
// first. Texts passed as wkeString or const char* (UTF-8) live only during the call.
typedef void (*wkeTitleChangedCallback)(wkeWebView webView, void* param, const wkeString title);
typedef void (*wkeURLChangedCallback)(wkeWebView webView, void* param, const wkeString url);
typedef void (*wkePaintUpdatedCallback)(wkeWebView webView, void* param, const HDC hdc, int x, int y, int cx, int cy);
typedef void (*wkeAlertBoxCallback)(wkeWebView webView, void* param, const wkeString msg);
// Asked before a page-initiated navigation; false cancels it.
typedef bool (*wkeNavigationCallback)(wkeWebView webView, void* param, wkeNavigationType navigationType, wkeString url);
// Answers the view the new page opens in: the asking view itself, another, or null for none.
typedef wkeWebView (*wkeCreateViewCallback)(wkeWebView webView, void* param, wkeNavigationType navigationType,
                                            const wkeString url, const wkeWindowFeatures* windowFeatures);
typedef void (*wkeDocumentReadyCallback)(wkeWebView webView, void* param);
typedef void (*wkeLoadingFinishCallback)(wkeWebView webView, void* param, const wkeString url, wkeLoadingResult result,
                                         const wkeString failedReason);
typedef void (*wkeConsoleCallback)(wkeWebView webView, void* param, wkeConsoleLevel level, const wkeString message,
                                   const wkeString sourceName, unsigned sourceLine, const wkeString stackTrace);
// Before each request (the document and every sub-resource): true cancels that request.
typedef bool (*wkeLoadUrlBeginCallback)(wkeWebView webView, void* param, const char* url, wkeNetJob job);
typedef void (*wkeLoadUrlEndCallback)(wkeWebView webView, void* param, const char* url, wkeNetJob job, void* buf,
                                      int len);
typedef void (*wkeLoadUrlFailCallback)(wkeWebView webView, void* param, const char* url, wkeNetJob job);
// The callbacks of events this engine never raises share one shape.
typedef void (*wkeGenericCallback)(wkeWebView webView, void* param);

// Native functions bound into pages by name: jsBindFunction's, and wkeJsBindFunction's with a param.
typedef jsValue (*jsNativeFunction)(jsExecState es);
typedef jsValue (*wkeJsNativeFunction)(jsExecState es, void* param);

// X(return type, name, (parameters)): the 366 functions of the callers' table in the order they
// are resolved, family by family: the library and views (203), wkeOn… (31), wkeNet… (32),
// wkeFire… (7), wkeEditor… (8), wkeDragTarget… (5), wkeUtil… (9), wkePluginListBuilder… (3), js… (68).
#define WKE_FOR_EACH_FUNCTION(X) \
  WKE_LIBRARY_FUNCTIONS(X)       \
  WKE_ON_FUNCTIONS(X)            \
  WKE_NET_FUNCTIONS(X)           \
  WKE_FIRE_FUNCTIONS(X)          \
  WKE_EDITOR_FUNCTIONS(X)        \
  WKE_DRAG_TARGET_FUNCTIONS(X)   \
  WKE_UTIL_FUNCTIONS(X)          \
  WKE_PLUGIN_LIST_FUNCTIONS(X)   \
  WKE_JS_FUNCTIONS(X)

// The initialiser: resolved and called before the table, not part of it.
#define WKE_INITIALIZER(X) X(void, wkeInitializeEx, (const wkeSettings* settings))

// Every export of node.dll: the initialiser and the table (367).
#define WKE_FOR_EACH_EXPORT(X) \
  WKE_INITIALIZER(X)           \
  WKE_FOR_EACH_FUNCTION(X)

#define WKE_LIBRARY_FUNCTIONS(X)                                                                                     \
  X(void, wkeShutdown, ())                                                                                           \
  X(wkeWebView, wkeCreateWebView, ())                                                                                \
  X(void, wkeDestroyWebView, (wkeWebView webView))                                                                   \
  X(void, wkeSetTransparent, (wkeWebView webView, bool transparent))                                                 \
  X(void, wkeSetNavigationToNewWindowEnable, (wkeWebView webView, bool b))                                           \
  X(void, wkeSetHandle, (wkeWebView webView, HWND wnd))                                                              \
  X(void, wkeSetViewSettings, (wkeWebView webView, const wkeViewSettings* settings))                                 \
  X(void, wkeSetCookieJarFullPath, (wkeWebView webView, const wchar_t* path))                                        \
  X(void, wkeSetLocalStorageFullPath, (wkeWebView webView, const wchar_t* path))                                     \
  X(void, wkeLoadURLW, (wkeWebView webView, const wchar_t* url))                                                     \
  X(void, wkeLoadHTMLW, (wkeWebView webView, const wchar_t* html))                                                   \
  X(void, wkeLoadFileW, (wkeWebView webView, const wchar_t* filename))                                               \
  X(void, wkeStopLoading, (wkeWebView webView))                                                                      \
  X(bool, wkeIsLoadingSucceeded, (wkeWebView webView))                                                               \
  X(void, wkeResize, (wkeWebView webView, int w, int h))                                                             \
  X(HDC, wkeGetViewDC, (wkeWebView webView))                                                                         \
  X(int, wkeContentsWidth, (wkeWebView webView))                                                                     \
  X(int, wkeContentsHeight, (wkeWebView webView))                                                                    \
  X(int, wkeGetCursorInfoType, (wkeWebView webView))                                                                 \
  X(wkeRect, wkeGetCaret, (wkeWebView webView))                                                                      \
  X(void, wkeSetFocus, (wkeWebView webView))                                                                         \
  X(void, wkeKillFocus, (wkeWebView webView))                                                                        \
  X(bool, wkeMouseEvent, (wkeWebView webView, unsigned int message, int x, int y, unsigned int flags))               \
  X(const wchar_t*, wkeToStringW, (const wkeString string))                                                          \
  X(void, wkeSetDebugConfig, (wkeWebView webView, const char* debugString, const char* param))                       \
  X(void, wkeEnableHighDPISupport, ())                                                                               \
  X(jsValue, wkeRunJS, (wkeWebView webView, const char* script))                                                     \
  X(jsValue, wkeRunJSW, (wkeWebView webView, const wchar_t* script))                                                 \
  X(jsExecState, wkeGlobalExec, (wkeWebView webView))                                                                \
  X(void, wkeJsBindFunction, (const char* name, wkeJsNativeFunction fn, void* param, unsigned int argCount))         \
  X(void, wkeJsBindGetter, (const char* name, wkeJsNativeFunction fn, void* param))                                  \
  X(void, wkeJsBindSetter, (const char* name, wkeJsNativeFunction fn, void* param))                                  \
  X(void, wkeSetDragDropEnable, (wkeWebView webView, bool b))                                                        \
  X(const char*, wkeGetURL, (wkeWebView webView))                                                                    \
  X(unsigned int, wkeGetVersion, ())                                                                                 \
  X(const char*, wkeGetVersionString, ())                                                                            \
  X(void, wkeCollectGarbage, (wkeWebView webView, int seconds))                                                      \
  X(void, wkeResourceCollectInterval, (wkeWebView webView, int seconds))                                             \
  X(void, wkeApplySettings, (const wkeSettings* settings))                                                           \
  X(bool, wkeIsInitialize, ())                                                                                       \
  X(void, wkeInitialize, ())                                                                                         \
  X(void, wkeFinish, ())                                                                                             \
  X(void, wkePump, ())                                                                                               \
  X(void, wkeUseProxy, (const char* address))                                                                        \
  X(void, wkeViewUseProxy, (wkeWebView webView, const char* address))                                                \
  X(void, wkeMemoryCacheEnable, (wkeWebView webView, int on))                                                        \
  X(void, wkeMouseEnable, (wkeWebView webView, int on))                                                              \
  X(void, wkeTouchEnable, (wkeWebView webView, int on))                                                              \
  X(void, wkeSystemTouchEnable, (wkeWebView webView, int on))                                                        \
  X(void, wkeContextMenuEnable, (wkeWebView webView, int on))                                                        \
  X(void, wkeContextMenuItemEnable, (wkeWebView webView, int item, int on))                                          \
  X(void, wkeHeadlessEnable, (wkeWebView webView, int on))                                                           \
  X(void, wkeContentPolicyEnable, (wkeWebView webView, int on))                                                      \
  X(void, wkeAddonsEnable, (wkeWebView webView, int on))                                                             \
  X(void, wkeLanguageSet, (wkeWebView webView, const char* language))                                                \
  X(void, wkeViewInterfaceSet, (wkeWebView webView, const char* name))                                               \
  X(void, wkeDeviceValueSet, (wkeWebView webView, const char* name, const char* value))                              \
  X(int, wkeDebugConfigGet, (wkeWebView webView, const char* name))                                                  \
  X(void, wkeDevToolsShow, (wkeWebView webView, const wchar_t* path))                                                \
  X(void, wkeFileAccessSet, (void* handlers))                                                                        \
  X(int, wkeViewAlive, (int id))                                                                                     \
  X(int, wkeViewId, (wkeWebView webView))                                                                            \
  X(wkeWebView, wkeCreateWindowedView, (HWND parent))                                                                \
  X(const char*, wkeViewName, (wkeWebView webView))                                                                  \
  X(void, wkeViewNameSet, (wkeWebView webView, const char* name))                                                    \
  X(wkeWebView, wkeViewByName, (const char* name))                                                                   \
  X(HWND, wkeGetHostHWND, (wkeWebView webView))                                                                      \
  X(void, wkeHandleOffsetSet, (wkeWebView webView, int x, int y))                                                    \
  X(int, wkeTransparentQuery, (wkeWebView webView))                                                                  \
  X(void, wkeAgentSet, (wkeWebView webView, const char* agent))                                                      \
  X(void, wkeAgentSetW, (wkeWebView webView, const wchar_t* agent))                                                  \
  X(const char*, wkeAgentGet, (wkeWebView webView))                                                                  \
  X(wkeWebFrameHandle, wkeMainFrame, (wkeWebView webView))                                                           \
  X(int, wkeFrameIsMain, (wkeWebView webView, wkeWebFrameHandle frame))                                              \
  X(int, wkeFrameIsRemote, (wkeWebView webView, wkeWebFrameHandle frame))                                            \
  X(const char*, wkeFrameAddress, (wkeWebView webView, wkeWebFrameHandle frame))                                     \
  X(jsExecState, wkeGetGlobalExecByFrame, (wkeWebView webView, wkeWebFrameHandle frameId))                           \
  X(void, wkeFrameAddStyle, (wkeWebView webView, wkeWebFrameHandle frame, const char* css))                          \
  X(jsValue, wkeRunJsByFrame, (wkeWebView webView, wkeWebFrameHandle frameId, const char* script, bool isInClosure)) \
  X(void*, wkeFrameScriptContext, (wkeWebView webView, wkeWebFrameHandle frame))                                     \
  X(void*, wkeScriptEngineHandle, ())                                                                                \
  X(void, wkeLoadURL, (wkeWebView webView, const char* url))                                                         \
  X(void, wkeLoadHTML, (wkeWebView webView, const char* html))                                                       \
  X(void, wkeLoadFile, (wkeWebView webView, const char* filename))                                                   \
  X(void, wkeLoadAny, (wkeWebView webView, const char* text))                                                        \
  X(void, wkeLoadAnyW, (wkeWebView webView, const wchar_t* text))                                                    \
  X(void, wkeLoadHtmlWithBaseUrl, (wkeWebView webView, const char* html, const char* baseUrl))                       \
  X(void, wkePostData, (wkeWebView webView, const char* url, const char* body, int length))                          \
  X(void, wkePostDataW, (wkeWebView webView, const wchar_t* url, const char* body, int length))                      \
  X(void, wkeLoadAgain, (wkeWebView webView))                                                                        \
  X(int, wkeHistoryCanBack, (wkeWebView webView))                                                                    \
  X(int, wkeHistoryBack, (wkeWebView webView))                                                                       \
  X(int, wkeHistoryCanForward, (wkeWebView webView))                                                                 \
  X(int, wkeHistoryForward, (wkeWebView webView))                                                                    \
  X(int, wkeHistoryGo, (wkeWebView webView, int index))                                                              \
  X(int, wkeHistoryIndex, (wkeWebView webView))                                                                      \
  X(const char*, wkeGetTitle, (wkeWebView webView))                                                                  \
  X(const wchar_t*, wkeTitleW, (wkeWebView webView))                                                                 \
  X(const wchar_t*, wkeAddressW, (wkeWebView webView))                                                               \
  X(bool, wkeIsLoading, (wkeWebView webView))                                                                        \
  X(bool, wkeIsLoadingFailed, (wkeWebView webView))                                                                  \
  X(bool, wkeIsLoadingCompleted, (wkeWebView webView))                                                               \
  X(bool, wkeIsDocumentReady, (wkeWebView webView))                                                                  \
  X(int, wkeLoadStateDone, (wkeWebView webView))                                                                     \
  X(int, wkeLoadStateFailed, (wkeWebView webView))                                                                   \
  X(int, wkeLoadStateComplete, (wkeWebView webView))                                                                 \
  X(const char*, wkePageSource, (wkeWebView webView))                                                                \
  X(const char*, wkeResolveAddress, (wkeWebView webView, const char* relative))                                      \
  X(int, wkeWidth, (wkeWebView webView))                                                                             \
  X(int, wkeHeight, (wkeWebView webView))                                                                            \
  X(void, wkeMessageLoop, ())                                                                                        \
  X(void, wkeMemoryCacheClear, (wkeWebView webView))                                                                 \
  X(int, wkeGetContentWidth, (wkeWebView webView))                                                                   \
  X(int, wkeGetContentHeight, (wkeWebView webView))                                                                  \
  X(void, wkeSizeSet, (wkeWebView webView, int width, int height))                                                   \
  X(int, wkeDirtyQuery, (wkeWebView webView))                                                                        \
  X(void, wkeDirtySet, (wkeWebView webView, int dirty))                                                              \
  X(void, wkeDirtyAdd, (wkeWebView webView, int x, int y, int width, int height))                                    \
  X(void, wkeLayoutNow, (wkeWebView webView))                                                                        \
  X(void, wkePaintInto, (wkeWebView webView, void* bits, int pitch))                                                 \
  X(void, wkePaintArea, (wkeWebView webView, void* bits, int width, int height, int x, int y))                       \
  X(int, wkeRepaintView, (wkeWebView webView))                                                                       \
  X(void, wkeRepaintViews, ())                                                                                       \
  X(HDC, wkeViewDCLock, (wkeWebView webView))                                                                        \
  X(void, wkeViewDCUnlock, (wkeWebView webView))                                                                     \
  X(HBITMAP, wkeViewBitmap, (wkeWebView webView))                                                                    \
  X(void, wkeZoomSet, (wkeWebView webView, int percent))                                                             \
  X(int, wkeZoomGet, (wkeWebView webView))                                                                           \
  X(void, wkeZoomStepIn, (wkeWebView webView))                                                                       \
  X(void, wkeZoomStepOut, (wkeWebView webView))                                                                      \
  X(void, wkeZoomClear, (wkeWebView webView))                                                                        \
  X(void, wkePageEditableSet, (wkeWebView webView, int editable))                                                    \
  X(void, wkeCookiesEnable, (wkeWebView webView, int on))                                                            \
  X(int, wkeCookiesEnabled, (wkeWebView webView))                                                                    \
  X(void, wkeCookieAdd, (wkeWebView webView, const char* url, const char* line))                                     \
  X(const char*, wkeCookieText, (wkeWebView webView))                                                                \
  X(const wchar_t*, wkeCookieTextW, (wkeWebView webView))                                                            \
  X(void, wkeCookiesClear, (wkeWebView webView))                                                                     \
  X(int, wkeCookiesCount, (wkeWebView webView))                                                                      \
  X(void, wkeCookiesCommand, (wkeWebView webView, int command))                                                      \
  X(void, wkeSetCookieJarPath, (wkeWebView webView, const wchar_t* path))                                            \
  X(void, wkeVolumeSet, (wkeWebView webView, int percent))                                                           \
  X(int, wkeVolumeGet, (wkeWebView webView))                                                                         \
  X(bool, wkeHasFocus, (wkeWebView webView))                                                                         \
  X(void, wkeFocusTake, (wkeWebView webView))                                                                        \
  X(void, wkeFocusDrop, (wkeWebView webView))                                                                        \
  X(wkeRect, wkeGetCaretRect, (wkeWebView webView))                                                                  \
  X(wkeRect, wkeCaretArea, (wkeWebView webView))                                                                     \
  X(bool, wkeMouseWheel, (wkeWebView webView, int x, int y, int delta, unsigned int flags))                          \
  X(bool, wkeKeyUp, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey))           \
  X(bool, wkeKeyDown, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey))         \
  X(bool, wkeKeyPress, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey))        \
  X(int, wkeMenuEvent, (wkeWebView webView, int x, int y))                                                           \
  X(void, wkeSelectPage, (wkeWebView webView))                                                                       \
  X(void, wkeCopySelection, (wkeWebView webView))                                                                    \
  X(void, wkeCutSelection, (wkeWebView webView))                                                                     \
  X(void, wkePasteText, (wkeWebView webView))                                                                        \
  X(void, wkeDeleteSelection, (wkeWebView webView))                                                                  \
  X(jsExecState, wkeGetGlobalExec, (wkeWebView webView))                                                             \
  X(void, wkeSuspend, (wkeWebView webView))                                                                          \
  X(void, wkeResume, (wkeWebView webView))                                                                           \
  X(int, wkeIsRunning, (wkeWebView webView))                                                                         \
  X(const char*, wkeGetString, (const wkeString string))                                                             \
  X(const wchar_t*, wkeGetStringW, (const wkeString string))                                                         \
  X(const char*, wkeToString, (const wkeString string))                                                              \
  X(void, wkeSetString, (wkeString string, const char* str, size_t len))                                             \
  X(void, wkeSetStringW, (wkeString string, const wchar_t* str, size_t len))                                         \
  X(void, wkeStringAssign, (wkeString string, const char* bytes, int length))                                        \
  X(wkeString, wkeCreateString, (const char* str, size_t len))                                                       \
  X(wkeString, wkeCreateStringW, (const wchar_t* str, size_t len))                                                   \
  X(wkeString, wkeStringFromBytes, (const char* bytes, int length))                                                  \
  X(size_t, wkeGetStringLen, (wkeString str))                                                                        \
  X(void, wkeDeleteString, (wkeString str))                                                                          \
  X(void, wkeUserValueSet, (wkeWebView webView, const char* key, void* value))                                       \
  X(void*, wkeUserValueGet, (wkeWebView webView, const char* key))                                                   \
  X(void, wkeHandlerSet, (wkeWebView webView, void* handler))                                                        \
  X(void*, wkeHandlerGet, (wkeWebView webView))                                                                      \
  X(void, wkeCursorTypeSet, (wkeWebView webView, int type))                                                          \
  X(void, wkeDragFilesSet, (wkeWebView webView, const wchar_t* paths))                                               \
  X(void*, wkeBufferCreate, (const void* data, int length))                                                          \
  X(void, wkeBufferFree, (void* buffer))                                                                             \
  X(const char*, wkeMarkup, (wkeWebView webView))                                                                    \
  X(void*, wkeScreenshotBits, (wkeWebView webView, int width, int height))                                           \
  X(HBITMAP, wkeScreenshotBitmap, (wkeWebView webView, int width, int height))                                       \
  X(wkeWebView, wkeWindowCreate, (HWND parent, int x, int y, int width, int height))                                 \
  X(wkeWebView, wkeWindowCreateStyled, (HWND parent, unsigned int style))                                            \
  X(void, wkeWindowDestroy, (wkeWebView window))                                                                     \
  X(HWND, wkeWindowHandle, (wkeWebView window))                                                                      \
  X(void, wkeWindowShow, (wkeWebView window, int show))                                                              \
  X(void, wkeWindowEnable, (wkeWebView window, int enable))                                                          \
  X(void, wkeWindowMove, (wkeWebView window, int x, int y, int width, int height))                                   \
  X(void, wkeWindowCenter, (wkeWebView window))                                                                      \
  X(void, wkeWindowResize, (wkeWebView window, int width, int height))                                               \
  X(void, wkeWindowTitleSet, (wkeWebView window, const char* title))                                                 \
  X(void, wkeWindowTitleSetW, (wkeWebView window, const wchar_t* title))                                             \
  X(int, wkePrintPdf, (wkeWebView webView, const wchar_t* path))                                                     \
  X(void, wkePrintRelease, (void* job))                                                                              \
  X(void, wkePrintShowPreview, (wkeWebView webView))                                                                 \
  X(void, wkeAddonFolderAdd, (wkeWebView webView, const wchar_t* path))                                              \
  X(int, wkeAddonsList, (void* builder))                                                                             \
  X(const char*, wkeUrlEscape, (const char* url))                                                                    \
  X(const char*, wkeUrlUnescape, (const char* url))                                                                  \
  X(int, wkeUrlIsHttp, (const char* url))

#define WKE_ON_FUNCTIONS(X)                                                                               \
  X(void, wkeOnLoadUrlFail, (wkeWebView webView, wkeLoadUrlFailCallback callback, void* callbackParam))   \
  X(void, wkeOnLoadingFinish, (wkeWebView webView, wkeLoadingFinishCallback callback, void* param))       \
  X(void, wkeOnCreateView, (wkeWebView webView, wkeCreateViewCallback callback, void* param))             \
  X(void, wkeOnPaintUpdated, (wkeWebView webView, wkePaintUpdatedCallback callback, void* callbackParam)) \
  X(void, wkeOnLoadUrlBegin, (wkeWebView webView, wkeLoadUrlBeginCallback callback, void* callbackParam)) \
  X(void, wkeOnLoadUrlEnd, (wkeWebView webView, wkeLoadUrlEndCallback callback, void* callbackParam))     \
  X(void, wkeOnURLChanged, (wkeWebView webView, wkeURLChangedCallback callback, void* callbackParam))     \
  X(void, wkeOnNavigation, (wkeWebView webView, wkeNavigationCallback callback, void* param))             \
  X(void, wkeOnTitleChanged, (wkeWebView webView, wkeTitleChangedCallback callback, void* callbackParam)) \
  X(void, wkeOnAddressChange, (wkeWebView webView, wkeGenericCallback callback, void* param))             \
  X(void, wkeOnAlertBox, (wkeWebView webView, wkeAlertBoxCallback callback, void* callbackParam))         \
  X(void, wkeOnConfirm, (wkeWebView webView, wkeGenericCallback callback, void* param))                   \
  X(void, wkeOnPrompt, (wkeWebView webView, wkeGenericCallback callback, void* param))                    \
  X(void, wkeOnDocumentReady, (wkeWebView webView, wkeDocumentReadyCallback callback, void* param))       \
  X(void, wkeOnReady, (wkeWebView webView, wkeGenericCallback callback, void* param))                     \
  X(void, wkeOnDownloadRequest, (wkeWebView webView, wkeGenericCallback callback, void* param))           \
  X(void, wkeOnConsole, (wkeWebView webView, wkeConsoleCallback callback, void* param))                   \
  X(void, wkeOnScriptContextCreated, (wkeWebView webView, wkeGenericCallback callback, void* param))      \
  X(void, wkeOnScriptContextReleased, (wkeWebView webView, wkeGenericCallback callback, void* param))     \
  X(void, wkeOnWindowClose, (wkeWebView window, wkeGenericCallback callback, void* param))                \
  X(void, wkeOnWindowGone, (wkeWebView window, wkeGenericCallback callback, void* param))                 \
  X(void, wkeOnMedia, (wkeWebView webView, wkeGenericCallback callback, void* param))                     \
  X(void, wkeOnDragRegions, (wkeWebView webView, wkeGenericCallback callback, void* param))               \
  X(void, wkeOnPrintRequest, (wkeWebView webView, wkeGenericCallback callback, void* param))              \
  X(void, wkeOnDragStart, (wkeWebView webView, wkeGenericCallback callback, void* param))                 \
  X(void, wkeOnOtherLoads, (wkeWebView webView, wkeGenericCallback callback, void* param))                \
  X(void, wkeOnMenuClick, (wkeWebView webView, wkeGenericCallback callback, void* param))                 \
  X(void, wkeOnHoverAddress, (wkeWebView webView, wkeGenericCallback callback, void* param))              \
  X(void, wkeOnPluginLookup, (wkeWebView webView, wkeGenericCallback callback, void* param))              \
  X(void, wkeOnPaintBits, (wkeWebView webView, wkeGenericCallback callback, void* param))                 \
  X(void, wkeOnLoadUrlHeaders, (wkeWebView webView, wkeGenericCallback callback, void* param))

#define WKE_NET_FUNCTIONS(X)                                                                   \
  X(void, wkeNetMimeSet, (wkeNetJob job, const char* type))                                    \
  X(const char*, wkeNetMimeGet, (wkeNetJob job))                                               \
  X(void, wkeNetHeaderSet, (wkeNetJob job, const char* name, const char* value))               \
  X(const char*, wkeNetHeaderGet, (wkeNetJob job, const char* name))                           \
  X(const char*, wkeNetResponseHeaderGet, (wkeNetJob job, const char* name))                   \
  X(void, wkeNetDataSet, (wkeNetJob job, const void* data, int length))                        \
  X(void, wkeNetResponseHook, (wkeNetJob job))                                                 \
  X(void, wkeNetResponseWatch, (wkeWebView webView, wkeGenericCallback callback, void* param)) \
  X(int, wkeNetMethodGet, (wkeNetJob job))                                                     \
  X(int, wkeNetFaviconGet, (wkeWebView webView))                                               \
  X(void, wkeNetJobContinue, (wkeNetJob job))                                                  \
  X(const char*, wkeNetJobAddress, (wkeNetJob job))                                            \
  X(const char*, wkeNetRequestHead, (wkeNetJob job))                                           \
  X(const char*, wkeNetResponseHead, (wkeNetJob job))                                          \
  X(void, wkeNetJobCancel, (wkeNetJob job))                                                    \
  X(int, wkeNetJobHold, (wkeNetJob job))                                                       \
  X(void, wkeNetJobRedirect, (wkeNetJob job, const char* url))                                 \
  X(void*, wkeNetRequestCreate, (const char* url, const char* method))                         \
  X(void*, wkeNetRequestCreateFrom, (const void* request))                                     \
  X(void*, wkeNetRequestCopy, (wkeNetJob job))                                                 \
  X(void, wkeNetRequestFree, (void* request))                                                  \
  X(void, wkeNetRequestHeaderAdd, (void* request, const char* name, const char* value))        \
  X(int, wkeNetRequestStart, (wkeWebView webView, void* request, void* param))                 \
  X(int, wkeNetResponseStatus, (void* response))                                               \
  X(int, wkeNetResponseLength, (void* response))                                               \
  X(const char*, wkeNetResponseAddress, (void* response))                                      \
  X(void, wkeNetRequestCancel, (int id))                                                       \
  X(void*, wkeNetPostBody, (wkeNetJob job))                                                    \
  X(void*, wkeNetPostBodyCreate, (wkeWebView webView, int count))                              \
  X(void, wkeNetPostBodyFree, (void* body))                                                    \
  X(void*, wkeNetPostItemCreate, (wkeWebView webView))                                         \
  X(void, wkeNetPostItemFree, (void* item))

#define WKE_FIRE_FUNCTIONS(X)                                                                                         \
  X(bool, wkeFireMouseEvent, (wkeWebView webView, unsigned int message, int x, int y, unsigned int flags))            \
  X(bool, wkeFireMouseWheelEvent, (wkeWebView webView, int x, int y, int delta, unsigned int flags))                  \
  X(bool, wkeFireKeyDownEvent, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey)) \
  X(bool, wkeFireKeyUpEvent, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey))   \
  X(bool, wkeFireKeyPressEvent, (wkeWebView webView, unsigned int charCode, unsigned int flags, bool systemKey))      \
  X(bool, wkeFireMenuEvent, (wkeWebView webView, int x, int y))                                                       \
  X(bool, wkeFireMessage, (wkeWebView webView, unsigned int message, WPARAM wParam, LPARAM lParam))

#define WKE_EDITOR_FUNCTIONS(X)                            \
  X(void, wkeEditorSelectEverything, (wkeWebView webView)) \
  X(void, wkeEditorClearSelection, (wkeWebView webView))   \
  X(void, wkeEditorCopySelection, (wkeWebView webView))    \
  X(void, wkeEditorCutSelection, (wkeWebView webView))     \
  X(void, wkeEditorPasteText, (wkeWebView webView))        \
  X(void, wkeEditorDeleteSelection, (wkeWebView webView))  \
  X(void, wkeEditorUndoLast, (wkeWebView webView))         \
  X(void, wkeEditorRedoLast, (wkeWebView webView))

#define WKE_DRAG_TARGET_FUNCTIONS(X)                               \
  X(int, wkeDragTargetEnter, (wkeWebView webView, int x, int y))   \
  X(int, wkeDragTargetOver, (wkeWebView webView, int x, int y))    \
  X(void, wkeDragTargetLeave, (wkeWebView webView))                \
  X(void, wkeDragTargetDropAt, (wkeWebView webView, int x, int y)) \
  X(void, wkeDragTargetFinish, (wkeWebView webView, int x, int y))

#define WKE_UTIL_FUNCTIONS(X)                                        \
  X(void, wkeUtilUiCallbackSet, (void* callback))                    \
  X(const char*, wkeUtilPageArchive, (wkeWebView webView))           \
  X(int, wkeUtilPdfPrint, (wkeWebView webView, const wchar_t* path)) \
  X(void, wkeUtilPdfRelease, (void* job))                            \
  X(const char*, wkeUtilUrlDecode, (const char* text))               \
  X(const char*, wkeUtilUrlEncode, (const char* text))               \
  X(const char*, wkeUtilToBase64, (const char* text))                \
  X(const char*, wkeUtilFromBase64, (const char* text))              \
  X(void*, wkeUtilScriptSnapshot, (const char* script))

#define WKE_PLUGIN_LIST_FUNCTIONS(X)                                      \
  X(void, wkePluginListBuilderAdd, (void* builder, const char* name))     \
  X(void, wkePluginListBuilderAddType, (void* builder, const char* type)) \
  X(void, wkePluginListBuilderAddExtension, (void* builder, const char* extension))

#define WKE_JS_FUNCTIONS(X)                                                                            \
  X(jsValue, jsArg, (jsExecState es, int argIdx))                                                      \
  X(void, jsBindFunction, (const char* name, jsNativeFunction fn, unsigned int argCount))              \
  X(jsValue, jsCall, (jsExecState es, jsValue func, jsValue thisObject, jsValue * args, int argCount)) \
  X(jsValue, jsCallGlobal, (jsExecState es, jsValue func, jsValue * args, int argCount))               \
  X(jsValue, jsGet, (jsExecState es, jsValue object, const char* prop))                                \
  X(void, jsSet, (jsExecState es, jsValue object, const char* prop, jsValue v))                        \
  X(wkeWebView, jsGetWebView, (jsExecState es))                                                        \
  X(jsValue, jsGlobalObject, (jsExecState es))                                                         \
  X(jsValue, jsInt, (int n))                                                                           \
  X(jsValue, jsString, (jsExecState es, const char* utf8))                                             \
  X(int, jsToInt, (jsExecState es, jsValue v))                                                         \
  X(const wchar_t*, jsToStringW, (jsExecState es, jsValue v))                                          \
  X(const wchar_t*, jsToTempStringW, (jsExecState es, jsValue v))                                      \
  X(jsValue, jsUndefined, ())                                                                          \
  X(void, jsBindGetter, (const char* name, jsNativeFunction fn))                                       \
  X(void, jsBindSetter, (const char* name, jsNativeFunction fn))                                       \
  X(int, jsArgCount, (jsExecState es))                                                                 \
  X(jsType, jsArgType, (jsExecState es, int argIdx))                                                   \
  X(jsType, jsTypeOf, (jsValue v))                                                                     \
  X(bool, jsIsNumber, (jsValue v))                                                                     \
  X(bool, jsIsString, (jsValue v))                                                                     \
  X(bool, jsIsBoolean, (jsValue v))                                                                    \
  X(bool, jsIsObject, (jsValue v))                                                                     \
  X(bool, jsIsFunction, (jsValue v))                                                                   \
  X(bool, jsIsUndefined, (jsValue v))                                                                  \
  X(bool, jsIsNull, (jsValue v))                                                                       \
  X(bool, jsIsArray, (jsValue v))                                                                      \
  X(bool, jsIsTrue, (jsValue v))                                                                       \
  X(bool, jsIsFalse, (jsValue v))                                                                      \
  X(float, jsToFloat, (jsExecState es, jsValue v))                                                     \
  X(double, jsToDouble, (jsExecState es, jsValue v))                                                   \
  X(bool, jsToBoolean, (jsExecState es, jsValue v))                                                    \
  X(const char*, jsToTempString, (jsExecState es, jsValue v))                                          \
  X(const char*, jsToString, (jsExecState es, jsValue v))                                              \
  X(jsValue, jsFloat, (float f))                                                                       \
  X(jsValue, jsDouble, (double d))                                                                     \
  X(jsValue, jsBoolean, (bool b))                                                                      \
  X(jsValue, jsNull, ())                                                                               \
  X(jsValue, jsTrue, ())                                                                               \
  X(jsValue, jsFalse, ())                                                                              \
  X(jsValue, jsStringW, (jsExecState es, const wchar_t* str))                                          \
  X(jsValue, jsEmptyObject, (jsExecState es))                                                          \
  X(jsValue, jsEmptyArray, (jsExecState es))                                                           \
  X(jsValue, jsHostObject, (jsExecState es, void* data))                                               \
  X(jsValue, jsHostFunction, (jsExecState es, void* data))                                             \
  X(void*, jsHostData, (jsExecState es, jsValue object))                                               \
  X(jsValue, jsGetAt, (jsExecState es, jsValue object, int index))                                     \
  X(void, jsSetAt, (jsExecState es, jsValue object, int index, jsValue v))                             \
  X(int, jsGetLength, (jsExecState es, jsValue object))                                                \
  X(void, jsSetLength, (jsExecState es, jsValue object, int length))                                   \
  X(jsKeys*, jsGetKeys, (jsExecState es, jsValue object))                                              \
  X(bool, jsDeleteObjectProp, (jsExecState es, jsValue object, const char* prop))                      \
  X(jsValue, jsGetGlobal, (jsExecState es, const char* prop))                                          \
  X(void, jsSetGlobal, (jsExecState es, const char* prop, jsValue v))                                  \
  X(jsValue, jsEval, (jsExecState es, const char* str))                                                \
  X(jsValue, jsEvalW, (jsExecState es, const wchar_t* str))                                            \
  X(jsValue, jsEvalExW, (jsExecState es, const wchar_t* str, bool isInClosure))                        \
  X(bool, jsIsJsValueValid, (jsExecState es, jsValue object))                                          \
  X(bool, jsIsValidExecState, (jsExecState es))                                                        \
  X(bool, jsRetain, (jsExecState es, jsValue value))                                                   \
  X(bool, jsRelease, (jsExecState es, jsValue value))                                                  \
  X(void, jsCollect, ())                                                                               \
  X(jsValue, jsThrowException, (jsExecState es, const char* utf8))                                     \
  X(const char*, jsLastError, (jsExecState es))                                                        \
  X(bool, jsHasException, (jsExecState es))                                                            \
  X(void, jsDropException, (jsExecState es))                                                           \
  X(jsValue, jsBytes, (jsExecState es, const char* data, int length))                                  \
  X(const char*, jsGetCallstack, (jsExecState es))

// Declarations of every export (C linkage, so they resolve by their plain names). Callers reach
// them through GetProcAddress; the declarations keep the module's definitions true to the list.
#ifdef __cplusplus
extern "C" {
#endif
#define WKE_DECLARE(ret, name, params) __attribute__((visibility("default"))) ret name params;
WKE_FOR_EACH_EXPORT(WKE_DECLARE)
#undef WKE_DECLARE
#ifdef __cplusplus
}
#endif
