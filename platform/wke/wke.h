// The web view engine's public interface: node.dll's types and its 367 exported functions.
// Programs load node.dll at run time (LoadLibraryW) and resolve the functions by name; the
// module's exports and a caller's function table both come from the lists at the end of this
// file, so the two cannot disagree. Everything here is plain C types over the Windows layer.
#pragma once
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

// Views and strings are the engine's objects, owned by it; callers hold them as opaque handles.
typedef struct wkeViewImpl* wkeWebView;
typedef struct wkeStringImpl* wkeString;
typedef struct wkeFrameImpl* wkeWebFrameHandle;
typedef void* wkeNetJob;
typedef struct wkePluginListImpl* wkePluginListBuilder;

// A script call's state (the page and the call's arguments) and a script value of that page.
// Values are handles that stay valid until the calling thread is back in its message loop.
typedef struct jsExecStateImpl* jsExecState;
typedef int64_t jsValue;

typedef struct wkeRect {
  int x;
  int y;
  int w;
  int h;
} wkeRect;

typedef struct wkePoint {
  int x;
  int y;
} wkePoint;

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

typedef struct wkeWindowFeatures {
  int x;
  int y;
  int width;
  int height;
} wkeWindowFeatures;

typedef struct wkeMemBuf {
  int unuse;
  void* data;
  size_t length;
} wkeMemBuf;

typedef struct wkeSlist {
  char* str;
  struct wkeSlist* next;
} wkeSlist;

typedef struct wkePostBodyElements {
  int size;
  void* elements;
  size_t elementSize;
  bool isDirty;
} wkePostBodyElements;

typedef struct wkeScreenshotSettings {
  int structSize;
  int width;
  int height;
} wkeScreenshotSettings;

typedef struct wkePrintSettings {
  int structSize;
  int dpi;
  int width;
  int height;
} wkePrintSettings;

typedef struct wkePdfDatas {
  int count;
  size_t* sizes;
  const void** datas;
} wkePdfDatas;

typedef struct jsKeys {
  unsigned int length;
  const char** keys;
} jsKeys;

typedef struct jsExceptionInfo {
  const char* message;
  const char* sourceLine;
  const char* scriptResourceName;
  int lineNumber;
  int startPosition;
  int endPosition;
  int startColumn;
  int endColumn;
  const char* callstackString;
} jsExceptionInfo;

// Script objects made by native code: property access and calls go to these callbacks.
typedef struct jsData jsData;
typedef jsValue (*jsGetPropertyCallback)(jsExecState es, jsValue object, const char* propertyName);
typedef bool (*jsSetPropertyCallback)(jsExecState es, jsValue object, const char* propertyName, jsValue value);
typedef jsValue (*jsCallAsFunctionCallback)(jsExecState es, jsValue object, jsValue* args, int argCount);
typedef void (*jsFinalizeCallback)(jsData* data);
struct jsData {
  char typeName[100];
  jsGetPropertyCallback propertyGet;
  jsSetPropertyCallback propertySet;
  jsFinalizeCallback finalize;
  jsCallAsFunctionCallback callAsFunction;
};

typedef enum jsType {
  JSTYPE_NUMBER,
  JSTYPE_STRING,
  JSTYPE_BOOLEAN,
  JSTYPE_OBJECT,
  JSTYPE_FUNCTION,
  JSTYPE_UNDEFINED,
  JSTYPE_ARRAY,
  JSTYPE_NULL,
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

// The page's cursor under the mouse (wkeGetCursorInfoType).
typedef enum wkeCursorInfoType {
  WkeCursorInfoPointer = 0,
  WkeCursorInfoCross = 1,
  WkeCursorInfoHand = 2,
  WkeCursorInfoIBeam = 3,
  WkeCursorInfoWait = 4,
  WkeCursorInfoHelp = 5,
  WkeCursorInfoMove = 29,
} wkeCursorInfoType;

typedef enum wkeLoadingResult {
  WKE_LOADING_SUCCEEDED,
  WKE_LOADING_FAILED,
  WKE_LOADING_CANCELED,
} wkeLoadingResult;

typedef enum wkeNavigationType {
  WKE_NAVIGATION_TYPE_LINKCLICK,
  WKE_NAVIGATION_TYPE_FORMSUBMITTE,
  WKE_NAVIGATION_TYPE_BACKFORWARD,
  WKE_NAVIGATION_TYPE_RELOAD,
  WKE_NAVIGATION_TYPE_FORMRESUBMITT,
  WKE_NAVIGATION_TYPE_OTHER,
} wkeNavigationType;

typedef enum wkeConsoleLevel {
  wkeLevelDebug = 4,
  wkeLevelLog = 1,
  wkeLevelInfo = 5,
  wkeLevelWarning = 2,
  wkeLevelError = 3,
} wkeConsoleLevel;

typedef enum wkeProxyType {
  WKE_PROXY_NONE,
} wkeProxyType;

typedef struct wkeProxy {
  wkeProxyType type;
  char hostname[100];
  unsigned short port;
  char username[50];
  char password[50];
} wkeProxy;

// Callbacks: each is called on the view's thread, with the view and the registration's parameter
// first. Texts passed as wkeString or const char* (UTF-8) live only during the call.
typedef void (*wkeTitleChangedCallback)(wkeWebView webView, void* param, const wkeString title);
typedef void (*wkeURLChangedCallback)(wkeWebView webView, void* param, const wkeString url);
typedef void (*wkePaintUpdatedCallback)(wkeWebView webView, void* param, const HDC hdc, int x, int y, int cx, int cy);
typedef void (*wkeAlertBoxCallback)(wkeWebView webView, void* param, const wkeString msg);
typedef bool (*wkeConfirmBoxCallback)(wkeWebView webView, void* param, const wkeString msg);
typedef bool (*wkePromptBoxCallback)(wkeWebView webView, void* param, const wkeString msg,
                                     const wkeString defaultResult, wkeString result);
// Asked before a page-initiated navigation; false cancels it.
typedef bool (*wkeNavigationCallback)(wkeWebView webView, void* param, wkeNavigationType navigationType, wkeString url);
// Answers the view the new page opens in: the asking view itself, another, or null for none.
typedef wkeWebView (*wkeCreateViewCallback)(wkeWebView webView, void* param, wkeNavigationType navigationType,
                                            const wkeString url, const wkeWindowFeatures* windowFeatures);
typedef void (*wkeDocumentReadyCallback)(wkeWebView webView, void* param);
typedef void (*wkeLoadingFinishCallback)(wkeWebView webView, void* param, const wkeString url, wkeLoadingResult result,
                                         const wkeString failedReason);
typedef bool (*wkeDownloadCallback)(wkeWebView webView, void* param, const char* url);
typedef void (*wkeConsoleCallback)(wkeWebView webView, void* param, wkeConsoleLevel level, const wkeString message,
                                   const wkeString sourceName, unsigned sourceLine, const wkeString stackTrace);
// Before each request (the document and every sub-resource): true cancels that request.
typedef bool (*wkeLoadUrlBeginCallback)(wkeWebView webView, void* param, const char* url, wkeNetJob job);
typedef void (*wkeLoadUrlEndCallback)(wkeWebView webView, void* param, const char* url, wkeNetJob job, void* buf,
                                      int len);
typedef void (*wkeLoadUrlFailCallback)(wkeWebView webView, void* param, const char* url, wkeNetJob job);
typedef void (*wkeDidCreateScriptContextCallback)(wkeWebView webView, void* param, wkeWebFrameHandle frameId,
                                                  void* context, int extensionGroup, int worldId);
typedef void (*wkeWillReleaseScriptContextCallback)(wkeWebView webView, void* param, wkeWebFrameHandle frameId,
                                                    void* context, int worldId);
typedef bool (*wkeWindowClosingCallback)(wkeWebView webView, void* param);
typedef void (*wkeWindowDestroyCallback)(wkeWebView webView, void* param);
// The callbacks of events this engine never raises share one shape.
typedef void (*wkeGenericCallback)(wkeWebView webView, void* param);
typedef void (*wkeOnNetGetFaviconCallback)(wkeWebView webView, void* param, const char* url, wkeMemBuf* buf);
typedef void (*wkeUiThreadRunCallback)(HWND hWnd, void* param);
typedef int (*wkeUiThreadPostTaskCallback)(HWND hWnd, wkeUiThreadRunCallback callback, void* param);
typedef bool (*wkeCookieVisitor)(void* params, const char* name, const char* value, const char* domain,
                                 const char* path, int secure, int httpOnly, int* expires);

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
  X(void, wkeGC, (wkeWebView webView, long intervalSec))                                                             \
  X(void, wkeSetResourceGc, (wkeWebView webView, long intervalSec))                                                  \
  X(void, wkeConfigure, (const wkeSettings* settings))                                                               \
  X(bool, wkeIsInitialize, ())                                                                                       \
  X(void, wkeInitialize, ())                                                                                         \
  X(void, wkeFinalize, ())                                                                                           \
  X(void, wkeUpdate, ())                                                                                             \
  X(void, wkeSetProxy, (const wkeProxy* proxy))                                                                      \
  X(void, wkeSetViewProxy, (wkeWebView webView, wkeProxy * proxy))                                                   \
  X(void, wkeSetMemoryCacheEnable, (wkeWebView webView, bool b))                                                     \
  X(void, wkeSetMouseEnabled, (wkeWebView webView, bool b))                                                          \
  X(void, wkeSetTouchEnabled, (wkeWebView webView, bool b))                                                          \
  X(void, wkeSetSystemTouchEnabled, (wkeWebView webView, bool b))                                                    \
  X(void, wkeSetContextMenuEnabled, (wkeWebView webView, bool b))                                                    \
  X(void, wkeSetContextMenuItemShow, (wkeWebView webView, int item, bool isShow))                                    \
  X(void, wkeSetHeadlessEnabled, (wkeWebView webView, bool b))                                                       \
  X(void, wkeSetCspCheckEnable, (wkeWebView webView, bool b))                                                        \
  X(void, wkeSetNpapiPluginsEnabled, (wkeWebView webView, bool b))                                                   \
  X(void, wkeSetLanguage, (wkeWebView webView, const char* language))                                                \
  X(void, wkeSetViewNetInterface, (wkeWebView webView, const char* netInterface))                                    \
  X(void, wkeSetDeviceParameter,                                                                                     \
    (wkeWebView webView, const char* device, const char* paramStr, int paramInt, float paramFloat))                  \
  X(bool, wkeGetDebugConfig, (wkeWebView webView, const char* debugString))                                          \
  X(void, wkeShowDevtools, (wkeWebView webView, const wchar_t* path, wkeGenericCallback callback, void* param))      \
  X(void, wkeSetFileSystem, (void* fileOpen, void* fileClose, void* fileSize, void* fileRead, void* fileSeek))       \
  X(bool, wkeIsWebviewAlive, (int id))                                                                               \
  X(int, wkeGetWebviewId, (wkeWebView webView))                                                                      \
  X(wkeWebView, wkeCreateWebViewOfWindow, (HWND parent))                                                             \
  X(const char*, wkeGetName, (wkeWebView webView))                                                                   \
  X(void, wkeSetName, (wkeWebView webView, const char* name))                                                        \
  X(wkeWebView, wkeGetWebViewByName, (const char* name))                                                             \
  X(HWND, wkeGetHostHWND, (wkeWebView webView))                                                                      \
  X(void, wkeSetHandleOffset, (wkeWebView webView, int x, int y))                                                    \
  X(bool, wkeIsTransparent, (wkeWebView webView))                                                                    \
  X(void, wkeSetUserAgent, (wkeWebView webView, const char* userAgent))                                              \
  X(void, wkeSetUserAgentW, (wkeWebView webView, const wchar_t* userAgent))                                          \
  X(const char*, wkeGetUserAgent, (wkeWebView webView))                                                              \
  X(wkeWebFrameHandle, wkeWebFrameGetMainFrame, (wkeWebView webView))                                                \
  X(bool, wkeIsMainFrame, (wkeWebView webView, wkeWebFrameHandle frameId))                                           \
  X(bool, wkeIsWebRemoteFrame, (wkeWebView webView, wkeWebFrameHandle frameId))                                      \
  X(const char*, wkeGetFrameUrl, (wkeWebView webView, wkeWebFrameHandle frameId))                                    \
  X(jsExecState, wkeGetGlobalExecByFrame, (wkeWebView webView, wkeWebFrameHandle frameId))                           \
  X(void, wkeInsertCSSByFrame, (wkeWebView webView, wkeWebFrameHandle frameId, const char* cssText))                 \
  X(jsValue, wkeRunJsByFrame, (wkeWebView webView, wkeWebFrameHandle frameId, const char* script, bool isInClosure)) \
  X(void, wkeWebFrameGetMainWorldScriptContext, (wkeWebView webView, wkeWebFrameHandle frameId, void* contextOut))   \
  X(void*, wkeGetBlinkMainThreadIsolate, ())                                                                         \
  X(void, wkeLoadURL, (wkeWebView webView, const char* url))                                                         \
  X(void, wkeLoadHTML, (wkeWebView webView, const char* html))                                                       \
  X(void, wkeLoadFile, (wkeWebView webView, const char* filename))                                                   \
  X(void, wkeLoad, (wkeWebView webView, const char* str))                                                            \
  X(void, wkeLoadW, (wkeWebView webView, const wchar_t* str))                                                        \
  X(void, wkeLoadHtmlWithBaseUrl, (wkeWebView webView, const char* html, const char* baseUrl))                       \
  X(void, wkePostURL, (wkeWebView webView, const char* url, const char* postData, int postLen))                      \
  X(void, wkePostURLW, (wkeWebView webView, const wchar_t* url, const char* postData, int postLen))                  \
  X(void, wkeReload, (wkeWebView webView))                                                                           \
  X(bool, wkeCanGoBack, (wkeWebView webView))                                                                        \
  X(bool, wkeGoBack, (wkeWebView webView))                                                                           \
  X(bool, wkeCanGoForward, (wkeWebView webView))                                                                     \
  X(bool, wkeGoForward, (wkeWebView webView))                                                                        \
  X(bool, wkeNavigateAtIndex, (wkeWebView webView, int index))                                                       \
  X(int, wkeGetNavigateIndex, (wkeWebView webView))                                                                  \
  X(const char*, wkeGetTitle, (wkeWebView webView))                                                                  \
  X(const wchar_t*, wkeGetTitleW, (wkeWebView webView))                                                              \
  X(const wchar_t*, wkeGetURLW, (wkeWebView webView))                                                                \
  X(bool, wkeIsLoading, (wkeWebView webView))                                                                        \
  X(bool, wkeIsLoadingFailed, (wkeWebView webView))                                                                  \
  X(bool, wkeIsLoadingCompleted, (wkeWebView webView))                                                               \
  X(bool, wkeIsDocumentReady, (wkeWebView webView))                                                                  \
  X(bool, wkeIsLoaded, (wkeWebView webView))                                                                         \
  X(bool, wkeIsLoadFailed, (wkeWebView webView))                                                                     \
  X(bool, wkeIsLoadComplete, (wkeWebView webView))                                                                   \
  X(const char*, wkeGetSource, (wkeWebView webView))                                                                 \
  X(const char*, wkeGetDocumentCompleteURL, (wkeWebView webView, wkeWebFrameHandle frameId, const char* partialURL)) \
  X(int, wkeWidth, (wkeWebView webView))                                                                             \
  X(int, wkeHeight, (wkeWebView webView))                                                                            \
  X(void, wkeRunMessageLoop, ())                                                                                     \
  X(void, wkeClearMemoryCache, (wkeWebView webView))                                                                 \
  X(int, wkeGetContentWidth, (wkeWebView webView))                                                                   \
  X(int, wkeGetContentHeight, (wkeWebView webView))                                                                  \
  X(void, wkeResizeView, (wkeWebView webView, int w, int h))                                                         \
  X(bool, wkeIsDirty, (wkeWebView webView))                                                                          \
  X(void, wkeSetDirty, (wkeWebView webView, bool dirty))                                                             \
  X(void, wkeAddDirtyArea, (wkeWebView webView, int x, int y, int w, int h))                                         \
  X(void, wkeLayoutIfNeeded, (wkeWebView webView))                                                                   \
  X(void, wkePaint, (wkeWebView webView, void* bits, int pitch))                                                     \
  X(void, wkePaint2,                                                                                                 \
    (wkeWebView webView, void* bits, int bufWid, int bufHei, int xDst, int yDst, int w, int h, int xSrc, int ySrc,   \
     bool copyAlpha))                                                                                                \
  X(bool, wkeRepaintIfNeeded, (wkeWebView webView))                                                                  \
  X(void, wkeRepaintAllNeeded, ())                                                                                   \
  X(HDC, wkeLockViewDC, (wkeWebView webView))                                                                        \
  X(void, wkeUnlockViewDC, (wkeWebView webView))                                                                     \
  X(HBITMAP, wkeGetViewBitmap, (wkeWebView webView))                                                                 \
  X(void, wkeSetZoomFactor, (wkeWebView webView, float factor))                                                      \
  X(float, wkeGetZoomFactor, (wkeWebView webView))                                                                   \
  X(void, wkeZoomIn, (wkeWebView webView))                                                                           \
  X(void, wkeZoomOut, (wkeWebView webView))                                                                          \
  X(void, wkeZoomReset, (wkeWebView webView))                                                                        \
  X(void, wkeSetEditable, (wkeWebView webView, bool editable))                                                       \
  X(void, wkeSetCookieEnabled, (wkeWebView webView, bool enable))                                                    \
  X(bool, wkeIsCookieEnabled, (wkeWebView webView))                                                                  \
  X(void, wkeSetCookie, (wkeWebView webView, const char* url, const char* cookie))                                   \
  X(const char*, wkeGetCookie, (wkeWebView webView))                                                                 \
  X(const wchar_t*, wkeGetCookieW, (wkeWebView webView))                                                             \
  X(void, wkeClearCookie, (wkeWebView webView))                                                                      \
  X(void, wkeVisitAllCookie, (wkeWebView webView, void* params, wkeCookieVisitor visitor))                           \
  X(void, wkePerformCookieCommand, (wkeWebView webView, int command))                                                \
  X(void, wkeSetCookieJarPath, (wkeWebView webView, const wchar_t* path))                                            \
  X(void, wkeSetMediaVolume, (wkeWebView webView, float volume))                                                     \
  X(float, wkeGetMediaVolume, (wkeWebView webView))                                                                  \
  X(bool, wkeHasFocus, (wkeWebView webView))                                                                         \
  X(void, wkeFocus, (wkeWebView webView))                                                                            \
  X(void, wkeUnfocus, (wkeWebView webView))                                                                          \
  X(wkeRect, wkeGetCaretRect, (wkeWebView webView))                                                                  \
  X(wkeRect, wkeGetCaretRect2, (wkeWebView webView))                                                                 \
  X(bool, wkeMouseWheel, (wkeWebView webView, int x, int y, int delta, unsigned int flags))                          \
  X(bool, wkeKeyUp, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey))           \
  X(bool, wkeKeyDown, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey))         \
  X(bool, wkeKeyPress, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey))        \
  X(bool, wkeContextMenuEvent, (wkeWebView webView, int x, int y, unsigned int flags))                               \
  X(void, wkeSelectAll, (wkeWebView webView))                                                                        \
  X(void, wkeCopy, (wkeWebView webView))                                                                             \
  X(void, wkeCut, (wkeWebView webView))                                                                              \
  X(void, wkePaste, (wkeWebView webView))                                                                            \
  X(void, wkeDelete, (wkeWebView webView))                                                                           \
  X(jsExecState, wkeGetGlobalExec, (wkeWebView webView))                                                             \
  X(void, wkeSleep, (wkeWebView webView))                                                                            \
  X(void, wkeWake, (wkeWebView webView))                                                                             \
  X(bool, wkeIsAwake, (wkeWebView webView))                                                                          \
  X(const char*, wkeGetString, (const wkeString string))                                                             \
  X(const wchar_t*, wkeGetStringW, (const wkeString string))                                                         \
  X(const char*, wkeToString, (const wkeString string))                                                              \
  X(void, wkeSetString, (wkeString string, const char* str, size_t len))                                             \
  X(void, wkeSetStringW, (wkeString string, const wchar_t* str, size_t len))                                         \
  X(void, wkeSetStringWithoutNullTermination, (wkeString string, const char* str, size_t len))                       \
  X(wkeString, wkeCreateString, (const char* str, size_t len))                                                       \
  X(wkeString, wkeCreateStringW, (const wchar_t* str, size_t len))                                                   \
  X(wkeString, wkeCreateStringWithoutNullTermination, (const char* str, size_t len))                                 \
  X(size_t, wkeGetStringLen, (wkeString str))                                                                        \
  X(void, wkeDeleteString, (wkeString str))                                                                          \
  X(void, wkeSetUserKeyValue, (wkeWebView webView, const char* key, void* value))                                    \
  X(void*, wkeGetUserKeyValue, (wkeWebView webView, const char* key))                                                \
  X(void, wkeSetClientHandler, (wkeWebView webView, const void* handler))                                            \
  X(const void*, wkeGetClientHandler, (wkeWebView webView))                                                          \
  X(void, wkeSetCursorInfoType, (wkeWebView webView, int type))                                                      \
  X(void, wkeSetDragFiles,                                                                                           \
    (wkeWebView webView, const POINT* clintPos, const POINT* screenPos, wkeString* files, int filesCount))           \
  X(wkeMemBuf*, wkeCreateMemBuf, (wkeWebView webView, void* buf, size_t length))                                     \
  X(void, wkeFreeMemBuf, (wkeMemBuf * buf))                                                                          \
  X(const wkeMemBuf*, wkeGetContentAsMarkup, (wkeWebView webView, wkeWebFrameHandle frame, size_t * size))           \
  X(wkeMemBuf*, wkePrintToBitmap,                                                                                    \
    (wkeWebView webView, wkeWebFrameHandle frameId, const wkeScreenshotSettings* settings))                          \
  X(HBITMAP, wkeScreenshot, (wkeWebView webView, const wkeScreenshotSettings* settings))                             \
  X(wkeWebView, wkeCreateWebWindow, (int type, HWND parent, int x, int y, int width, int height))                    \
  X(wkeWebView, wkeCreateWebCustomWindow, (const void* info))                                                        \
  X(void, wkeDestroyWebWindow, (wkeWebView webWindow))                                                               \
  X(HWND, wkeGetWindowHandle, (wkeWebView webWindow))                                                                \
  X(void, wkeShowWindow, (wkeWebView webWindow, bool show))                                                          \
  X(void, wkeEnableWindow, (wkeWebView webWindow, bool enable))                                                      \
  X(void, wkeMoveWindow, (wkeWebView webWindow, int x, int y, int width, int height))                                \
  X(void, wkeMoveToCenter, (wkeWebView webWindow))                                                                   \
  X(void, wkeResizeWindow, (wkeWebView webWindow, int width, int height))                                            \
  X(void, wkeSetWindowTitle, (wkeWebView webWindow, const char* title))                                              \
  X(void, wkeSetWindowTitleW, (wkeWebView webWindow, const wchar_t* title))                                          \
  X(const wkePdfDatas*, wkePrintToPdf,                                                                               \
    (wkeWebView webView, wkeWebFrameHandle frameId, const wkePrintSettings* settings))                               \
  X(void, wkeReleasePdfDatas, (const wkePdfDatas* datas))                                                            \
  X(void, wkePrintPreview, (wkeWebView webView, wkeWebFrameHandle frameId))                                          \
  X(void, wkeAddPluginDirectory, (wkeWebView webView, const wchar_t* path))                                          \
  X(bool, wkeGetPluginList, (bool refresh, wkePluginListBuilder builder, void* builderParam))                        \
  X(const char*, wkeEscapeURL, (const char* url))                                                                    \
  X(const char*, wkeUnescapeURL, (const char* url))                                                                  \
  X(bool, wkeIsHttpURL, (const char* url))

#define WKE_ON_FUNCTIONS(X)                                                                                      \
  X(void, wkeOnLoadUrlFail, (wkeWebView webView, wkeLoadUrlFailCallback callback, void* callbackParam))          \
  X(void, wkeOnLoadingFinish, (wkeWebView webView, wkeLoadingFinishCallback callback, void* param))              \
  X(void, wkeOnCreateView, (wkeWebView webView, wkeCreateViewCallback callback, void* param))                    \
  X(void, wkeOnPaintUpdated, (wkeWebView webView, wkePaintUpdatedCallback callback, void* callbackParam))        \
  X(void, wkeOnLoadUrlBegin, (wkeWebView webView, wkeLoadUrlBeginCallback callback, void* callbackParam))        \
  X(void, wkeOnLoadUrlEnd, (wkeWebView webView, wkeLoadUrlEndCallback callback, void* callbackParam))            \
  X(void, wkeOnURLChanged, (wkeWebView webView, wkeURLChangedCallback callback, void* callbackParam))            \
  X(void, wkeOnNavigation, (wkeWebView webView, wkeNavigationCallback callback, void* param))                    \
  X(void, wkeOnTitleChanged, (wkeWebView webView, wkeTitleChangedCallback callback, void* callbackParam))        \
  X(void, wkeOnURLChanged2, (wkeWebView webView, wkeURLChangedCallback callback, void* callbackParam))           \
  X(void, wkeOnAlertBox, (wkeWebView webView, wkeAlertBoxCallback callback, void* callbackParam))                \
  X(void, wkeOnConfirmBox, (wkeWebView webView, wkeConfirmBoxCallback callback, void* callbackParam))            \
  X(void, wkeOnPromptBox, (wkeWebView webView, wkePromptBoxCallback callback, void* callbackParam))              \
  X(void, wkeOnDocumentReady, (wkeWebView webView, wkeDocumentReadyCallback callback, void* param))              \
  X(void, wkeOnDocumentReady2, (wkeWebView webView, wkeDocumentReadyCallback callback, void* param))             \
  X(void, wkeOnDownload, (wkeWebView webView, wkeDownloadCallback callback, void* param))                        \
  X(void, wkeOnConsole, (wkeWebView webView, wkeConsoleCallback callback, void* param))                          \
  X(void, wkeOnDidCreateScriptContext,                                                                           \
    (wkeWebView webView, wkeDidCreateScriptContextCallback callback, void* callbackParam))                       \
  X(void, wkeOnWillReleaseScriptContext,                                                                         \
    (wkeWebView webView, wkeWillReleaseScriptContextCallback callback, void* callbackParam))                     \
  X(void, wkeOnWindowClosing, (wkeWebView webWindow, wkeWindowClosingCallback callback, void* param))            \
  X(void, wkeOnWindowDestroy, (wkeWebView webWindow, wkeWindowDestroyCallback callback, void* param))            \
  X(void, wkeOnMediaLoad, (wkeWebView webView, wkeGenericCallback callback, void* param))                        \
  X(void, wkeOnDraggableRegionsChanged, (wkeWebView webView, wkeGenericCallback callback, void* param))          \
  X(void, wkeOnPrint, (wkeWebView webView, wkeGenericCallback callback, void* param))                            \
  X(void, wkeOnStartDragging, (wkeWebView webView, wkeGenericCallback callback, void* param))                    \
  X(void, wkeOnOtherLoad, (wkeWebView webView, wkeGenericCallback callback, void* param))                        \
  X(void, wkeOnContextMenuItemClick, (wkeWebView webView, wkeGenericCallback callback, void* param))             \
  X(void, wkeOnMouseOverUrlChanged, (wkeWebView webView, wkeTitleChangedCallback callback, void* callbackParam)) \
  X(void, wkeOnPluginFind, (wkeWebView webView, const char* mime, wkeGenericCallback callback, void* param))     \
  X(void, wkeOnPaintBitUpdated, (wkeWebView webView, wkeGenericCallback callback, void* callbackParam))          \
  X(void, wkeOnLoadUrlHeadersReceived, (wkeWebView webView, wkeLoadUrlEndCallback callback, void* callbackParam))

#define WKE_NET_FUNCTIONS(X)                                                                                     \
  X(void, wkeNetSetMIMEType, (wkeNetJob jobPtr, const char* type))                                               \
  X(const char*, wkeNetGetMIMEType, (wkeNetJob jobPtr, wkeString mime))                                          \
  X(void, wkeNetSetHTTPHeaderField, (wkeNetJob jobPtr, const wchar_t* key, const wchar_t* value, bool response)) \
  X(const char*, wkeNetGetHTTPHeaderField, (wkeNetJob jobPtr, const char* key))                                  \
  X(const char*, wkeNetGetHTTPHeaderFieldFromResponse, (wkeNetJob jobPtr, const char* key))                      \
  X(void, wkeNetSetData, (wkeNetJob jobPtr, void* buf, int len))                                                 \
  X(void, wkeNetHookRequest, (wkeNetJob jobPtr))                                                                 \
  X(void, wkeNetOnResponse, (wkeWebView webView, wkeGenericCallback callback, void* param))                      \
  X(int, wkeNetGetRequestMethod, (wkeNetJob jobPtr))                                                             \
  X(int, wkeNetGetFavicon, (wkeWebView webView, wkeOnNetGetFaviconCallback callback, void* param))               \
  X(void, wkeNetContinueJob, (wkeNetJob jobPtr))                                                                 \
  X(const char*, wkeNetGetUrlByJob, (wkeNetJob jobPtr))                                                          \
  X(const wkeSlist*, wkeNetGetRawHttpHead, (wkeNetJob jobPtr))                                                   \
  X(const wkeSlist*, wkeNetGetRawResponseHead, (wkeNetJob jobPtr))                                               \
  X(void, wkeNetCancelRequest, (wkeNetJob jobPtr))                                                               \
  X(bool, wkeNetHoldJobToAsynCommit, (wkeNetJob jobPtr))                                                         \
  X(void, wkeNetChangeRequestUrl, (wkeNetJob jobPtr, const char* url))                                           \
  X(void*, wkeNetCreateWebUrlRequest, (const char* url, const char* method, const char* mime))                   \
  X(void*, wkeNetCreateWebUrlRequest2, (const void* request))                                                    \
  X(void*, wkeNetCopyWebUrlRequest, (wkeNetJob jobPtr, bool needExtraData))                                      \
  X(void, wkeNetDeleteBlinkWebURLRequestPtr, (void* request))                                                    \
  X(void, wkeNetAddHTTPHeaderFieldToUrlRequest, (void* request, const char* name, const char* value))            \
  X(int, wkeNetStartUrlRequest, (wkeWebView webView, void* request, void* param, const void* callbacks))         \
  X(int, wkeNetGetHttpStatusCode, (void* response))                                                              \
  X(long long, wkeNetGetExpectedContentLength, (void* response))                                                 \
  X(const char*, wkeNetGetResponseUrl, (void* response))                                                         \
  X(void, wkeNetCancelWebUrlRequest, (int requestId))                                                            \
  X(wkePostBodyElements*, wkeNetGetPostBody, (wkeNetJob jobPtr))                                                 \
  X(wkePostBodyElements*, wkeNetCreatePostBodyElements, (wkeWebView webView, size_t length))                     \
  X(void, wkeNetFreePostBodyElements, (wkePostBodyElements * elements))                                          \
  X(void*, wkeNetCreatePostBodyElement, (wkeWebView webView))                                                    \
  X(void, wkeNetFreePostBodyElement, (void* element))

#define WKE_FIRE_FUNCTIONS(X)                                                                                         \
  X(bool, wkeFireMouseEvent, (wkeWebView webView, unsigned int message, int x, int y, unsigned int flags))            \
  X(bool, wkeFireMouseWheelEvent, (wkeWebView webView, int x, int y, int delta, unsigned int flags))                  \
  X(bool, wkeFireKeyDownEvent, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey)) \
  X(bool, wkeFireKeyUpEvent, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey))   \
  X(bool, wkeFireKeyPressEvent, (wkeWebView webView, unsigned int charCode, unsigned int flags, bool systemKey))      \
  X(bool, wkeFireContextMenuEvent, (wkeWebView webView, int x, int y, unsigned int flags))                            \
  X(bool, wkeFireWindowsMessage,                                                                                      \
    (wkeWebView webView, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT * result))

#define WKE_EDITOR_FUNCTIONS(X)                     \
  X(void, wkeEditorSelectAll, (wkeWebView webView)) \
  X(void, wkeEditorUnSelect, (wkeWebView webView))  \
  X(void, wkeEditorCopy, (wkeWebView webView))      \
  X(void, wkeEditorCut, (wkeWebView webView))       \
  X(void, wkeEditorPaste, (wkeWebView webView))     \
  X(void, wkeEditorDelete, (wkeWebView webView))    \
  X(void, wkeEditorUndo, (wkeWebView webView))      \
  X(void, wkeEditorRedo, (wkeWebView webView))

#define WKE_DRAG_TARGET_FUNCTIONS(X)                                                                                  \
  X(int, wkeDragTargetDragEnter,                                                                                      \
    (wkeWebView webView, const void* webDragData, const POINT* clientPoint, const POINT* screenPoint,                 \
     int operationsAllowed, int modifiers))                                                                           \
  X(int, wkeDragTargetDragOver,                                                                                       \
    (wkeWebView webView, const POINT* clientPoint, const POINT* screenPoint, int operationsAllowed, int modifiers))   \
  X(void, wkeDragTargetDragLeave, (wkeWebView webView))                                                               \
  X(void, wkeDragTargetDrop, (wkeWebView webView, const POINT* clientPoint, const POINT* screenPoint, int modifiers)) \
  X(void, wkeDragTargetEnd, (wkeWebView webView, const POINT* clientPoint, const POINT* screenPoint, int operation))

#define WKE_UTIL_FUNCTIONS(X)                                                          \
  X(void, wkeUtilSetUiCallback, (wkeUiThreadPostTaskCallback callback))                \
  X(const char*, wkeUtilSerializeToMHTML, (wkeWebView webView))                        \
  X(const wkePdfDatas*, wkeUtilPrintToPdf,                                             \
    (wkeWebView webView, wkeWebFrameHandle frameId, const wkePrintSettings* settings)) \
  X(void, wkeUtilRelasePrintPdfDatas, (const wkePdfDatas* datas))                      \
  X(const char*, wkeUtilDecodeURLEscape, (const char* url))                            \
  X(const char*, wkeUtilEncodeURLEscape, (const char* url))                            \
  X(const char*, wkeUtilBase64Encode, (const char* str))                               \
  X(const char*, wkeUtilBase64Decode, (const char* str))                               \
  X(const wkeMemBuf*, wkeUtilCreateV8Snapshot, (const char* str))

#define WKE_PLUGIN_LIST_FUNCTIONS(X)                                                                                \
  X(void, wkePluginListBuilderAddPlugin,                                                                            \
    (void* builder, const char* name, const char* description, const char* fileName))                               \
  X(void, wkePluginListBuilderAddMediaTypeToLastPlugin, (void* builder, const char* name, const char* description)) \
  X(void, wkePluginListBuilderAddFileExtensionToLastMediaType, (void* builder, const char* fileExtension))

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
  X(jsValue, jsObject, (jsExecState es, jsData * obj))                                                 \
  X(jsValue, jsFunction, (jsExecState es, jsData * obj))                                               \
  X(jsData*, jsGetData, (jsExecState es, jsValue object))                                              \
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
  X(bool, jsAddRef, (jsExecState es, jsValue val))                                                     \
  X(bool, jsReleaseRef, (jsExecState es, jsValue val))                                                 \
  X(void, jsGC, ())                                                                                    \
  X(jsValue, jsThrowException, (jsExecState es, const char* utf8))                                     \
  X(jsExceptionInfo*, jsGetLastErrorIfException, (jsExecState es))                                     \
  X(bool, jsIsException, (jsExecState es))                                                             \
  X(void, jsClearException, (jsExecState es))                                                          \
  X(jsValue, jsArrayBuffer, (jsExecState es, const char* buffer, size_t size))                         \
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
