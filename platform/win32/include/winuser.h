// User interface: message boxes and character case.
// Implemented in user32 and gdi32.
#pragma once
#include "minwindef.h"

#define IS_INTRESOURCE(_r) ((((ULONG_PTR)(_r)) >> 16) == 0)
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_RCDATA MAKEINTRESOURCE(10)

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_TOPMOST 0x00040000L
#define MB_SETFOREGROUND 0x00010000L

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_TYPEMASK 0x0000000FL
#define MB_DEFMASK 0x00000F00L

// Linux: a line {owner, caption, text, type, answer, thread} in the machine's
// out/messageboxes.jsonl; answers at once: 0 while a WM_QUIT waits in the thread's queue (which
// stays there for the loops outside), else a queued test answer, else the first machine.json
// "messagebox_answers" rule {caption, text (contained), answer}, else the default button.
#define EWX_LOGOFF 0x00000000
#define EWX_SHUTDOWN 0x00000001
#define EWX_REBOOT 0x00000002
#define EWX_FORCE 0x00000004
#define EWX_POWEROFF 0x00000008
#define EWX_FORCEIFHUNG 0x00000010
// Linux: nothing ends; {"tool":"ExitWindowsEx","action","force"} in the machine's out/power.jsonl.
// A shutdown, restart or power-off needs SeShutdownPrivilege enabled in the process token, else
// ERROR_PRIVILEGE_NOT_HELD; ERROR_INVALID_PARAMETER for another action.
BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason);

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
// Linux: MessageBoxW of the texts read in the ANSI code page.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// Linux: simple Unicode case mapping in place; a pointer below 0x10000 is one character.
LPWSTR CharLowerW(LPWSTR lpsz);
// Linux: simple Unicode case mapping in place; a pointer below 0x10000 is one character.
LPWSTR CharUpperW(LPWSTR lpsz);
// Linux: through the ANSI code page, character by character.
LPSTR CharLowerA(LPSTR lpsz);
// Linux: through the ANSI code page, character by character.
LPSTR CharUpperA(LPSTR lpsz);
// Linux: the next code point (wchar_t holds whole code points); the terminator stays.
LPWSTR CharNextW(LPCWSTR lpsz);
// Linux: the previous code point; lpszStart itself at the start.
LPWSTR CharPrevW(LPCWSTR lpszStart, LPCWSTR lpszCurrent);

// Device contexts of windows and icons.
#include "windef.h"

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

// Linux: GetDC(NULL) and GetDC(GetDesktopWindow()) are the screen DC: drawing on it does nothing;
// BitBlt from it copies the headless screen (monitors and visible windows). Other windows: null.
HDC GetDC(HWND hWnd);
// Linux: frees a DC from GetDC; 1 when released.
int ReleaseDC(HWND hWnd, HDC hDC);
// Linux: a premultiplied Cairo surface from the colour bitmap (its alpha, or the mask's
// transparency when the colour bitmap has none); hot spot from the record.
HICON CreateIconIndirect(PICONINFO piconinfo);
// Linux: an independent copy of the icon's surface.
HICON CopyIcon(HICON hIcon);
// Linux: frees the icon; later calls on the handle fail.
BOOL DestroyIcon(HICON hIcon);
// Linux: a new 32-bit colour DIB section and a 1-bpp mask bitmap for the caller to delete.
BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo);
// Linux: paints the icon's surface (Cairo OVER, scaled to cx x cy; 0 = its own size).
BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                HBRUSH hbrFlickerFreeDraw, UINT diFlags);

// DrawText formats (the toolkit's render target draws with them).
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000

// Windows and messages. Windows are records of the layer (no drawing here); every thread gets a
// message queue with its first window or message call; sends, posts, waits and timers run on the
// process clock. Other processes' windows are not seen.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef VOID(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR, HDC, LPRECT, LPARAM);

typedef struct tagWNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

// WM_COPYDATA's lParam. Sends within the process carry the pointers as they are; another
// process's window receives the message's numbers only (see SendMessageW).
typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

#define CCHDEVICENAME 32
typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;
typedef struct tagMONITORINFOEXW : public tagMONITORINFO {
  WCHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXW, *LPMONITORINFOEXW;

typedef struct tagSCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ENDSESSION 0x0016
// lParam of WM_QUERYENDSESSION and WM_ENDSESSION: the user logs off.
#define ENDSESSION_LOGOFF 0x80000000
#define WM_SHOWWINDOW 0x0018
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_DISPLAYCHANGE 0x007E
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_IME_STARTCOMPOSITION 0x010D
#define WM_IME_ENDCOMPOSITION 0x010E
#define WM_IME_COMPOSITION 0x010F
#define WM_IME_KEYLAST 0x010F
#define WM_IME_NOTIFY 0x0282
#define WM_IME_CHAR 0x0286
#define WM_IME_REQUEST 0x0288
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define MK_LBUTTON 0x0001
#define WM_MOUSEHOVER 0x02A1
#define WM_MOUSELEAVE 0x02A3
#define WM_DEVICECHANGE 0x0219
#define WM_DPICHANGED 0x02E0
#define WM_USER 0x0400
#define WM_APP 0x8000

#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400

#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F12 0x7B
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_APPWINDOW 0x00040000L
// Linux: kept with the window's styles; a translucent surface carries its own alpha either way.
#define WS_EX_LAYERED 0x00080000L
// Linux: kept with the window's styles, not acted on: callers show such windows without activation.
#define WS_EX_NOACTIVATE 0x08000000L
#define CW_USEDEFAULT ((int)0x80000000)

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200
// Linux: accepted; the layer sends no WM_WINDOWPOSCHANGING in any case.
#define SWP_NOSENDCHANGING 0x0400
#define SWP_ASYNCWINDOWPOS 0x4000

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008

#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)
#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_SERVERR2 89

// Linux: SM_CXSCREEN and SM_CYSCREEN are the primary monitor's size, SM_SERVERR2 is 1 for
// windows.server_r2; any other index is 0 (reported once as unsupported).
int GetSystemMetrics(int nIndex);

// Linux: adds the class to the process's class table; a name already there fails with
// ERROR_CLASS_ALREADY_EXISTS.
ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx);
// Linux: RegisterClassExW of the same fields.
ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
// Linux: removes the class from the table; an unknown name fails with
// ERROR_CLASS_DOES_NOT_EXIST.
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);

#define MSGFLT_ADD 1
#define MSGFLT_REMOVE 2
// Linux: the layer has no integrity levels, so every message already reaches an elevated window;
// TRUE for MSGFLT_ADD and MSGFLT_REMOVE, else FALSE with ERROR_INVALID_PARAMETER.
BOOL ChangeWindowMessageFilter(UINT message, DWORD dwFlag);
// Linux: a window record owned by the calling thread, its handle (2 mod 4, never reused on the
// machine) and row from the machine's window directory; WM_NCCREATE and WM_CREATE are sent to it.
// The process then serves its port (windows/ports/<pid>) for other processes' calls.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Linux: owned windows and children first, then WM_DESTROY and WM_NCDESTROY; the handle and its
// directory row die. Another thread's or process's window: ERROR_ACCESS_DENIED.
BOOL DestroyWindow(HWND hWnd);
// Linux: the layer's default handling (close, system commands, the text messages, hit tests,
// cursors, icons; SC_MOVE / SC_SIZE follow the synthetic cursor until the left button is up).
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Linux: calls the procedure.
LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Linux: a field of the window record, or its extra bytes at a non-negative offset; another
// process's window answers its styles and parent through its owner (GWLP_WNDPROC reads 0).
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
// Linux: sets a field of the window record; answers the old value (another process's window:
// ERROR_ACCESS_DENIED).
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
// Linux: GetWindowLongPtrW truncated to 32 bits.
LONG GetWindowLongW(HWND hWnd, int nIndex);
// Linux: SetWindowLongPtrW of a 32-bit value.
LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
// Linux: whether the handle names a live window record, or a live window of another process in
// the machine's window directory (windows/windows.db).
BOOL IsWindow(HWND hWnd);
// Linux: the window's class name, truncated to the buffer (another process's: from the directory).
int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
// Linux: the record's title, read directly (another process's: from the directory).
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
// Linux: the record's title length (another process's: from the directory).
int GetWindowTextLengthW(HWND hWnd);
// Linux: sends WM_SETTEXT.
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// Linux: top-level windows: the process's own, top of the z-order first, then other processes'
// from the directory, last raised first; names compare without case.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
// Linux: after the given child among the parent's children (creation order; a null parent: the
// top-level windows in FindWindowW's order); a dead parent gives 1400.
HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow);
// Linux: the top-level windows in FindWindowW's order until the callback answers FALSE; FALSE then.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
// Linux: the parent's descendants of any process, depth first, each level in creation order.
BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
// Linux: the thread that created the window and its process's id (another process's: from the
// directory).
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
// Linux: one fixed handle, the same in every process, standing for the virtual screen.
HWND GetDesktopWindow();
// Linux: the parent of a child window, else the owner.
HWND GetParent(HWND hWnd);
// Linux: changes the parent field; answers the old parent.
HWND SetParent(HWND hWndChild, HWND hWndNewParent);
// Linux: the owner (GW_OWNER), first child (GW_CHILD) or z-order neighbours.
HWND GetWindow(HWND hWnd, UINT uCmd);

// Linux: queued in the window's thread queue (a null window: the calling thread's); 10,000 at most
// (ERROR_NOT_ENOUGH_QUOTA); another process's window through its owner's port; a dead window 1400.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Linux: queued in that thread's queue; a thread without one fails with
// ERROR_INVALID_THREAD_ID.
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Linux: a direct call on the window's thread; from another thread it waits until that thread
// serves it in a message call, serving its own incoming sends meanwhile; another process's
// window through its owner's port (WM_GETTEXT and WM_SETTEXT carry their text, other messages
// their numbers); the owner ending ends the wait at once (0, ERROR_INVALID_WINDOW_HANDLE).
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Linux: SendMessageW with a clock time-out (0 with 1460); SMTO_BLOCK serves no incoming sends.
LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                            PDWORD_PTR lpdwResult);
// Linux: waits on the thread's queue; 0 for WM_QUIT, -1 for a bad window filter.
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Linux: looks at the thread's queue without waiting, serving incoming sends first.
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Linux: waits until new input arrives, serving incoming sends.
BOOL WaitMessage();
// Linux: posts WM_CHAR / WM_SYSCHAR with the character an X display's layout gave for that press, else
// the key's character on a US layout, shifted when the keyboard holds Shift; Ctrl+letter gives its
// control character.
BOOL TranslateMessage(const MSG* lpMsg);
// Linux: calls the window procedure (or the TIMERPROC of a WM_TIMER).
LRESULT DispatchMessageW(const MSG* lpMsg);
// Linux: marks the queue to hand out WM_QUIT once posted messages are gone.
VOID PostQuitMessage(int nExitCode);
// Linux: WaitForMultipleObjects that also ends (WAIT_OBJECT_0 + nCount) for queue input of the mask.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask);
// Linux: as MsgWaitForMultipleObjects, with MWMO_ALERTABLE and MWMO_INPUTAVAILABLE.
DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags);

// Hooks: the calling process's WH_MSGFILTER chains, one per thread, run by CallMsgFilterW.
#define WH_MSGFILTER (-1)
#define MSGF_MENU 2
DECLARE_HANDLE(HHOOK);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
// Linux: WH_MSGFILTER for a thread of this process (0: the calling one) goes first in that thread's
// chain; another hook type fails with ERROR_INVALID_HOOK_FILTER, no procedure with
// ERROR_INVALID_FILTER_PROC; hmod is not used.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
// Linux: takes the hook out of its chain; an unknown handle fails with ERROR_INVALID_HOOK_HANDLE.
BOOL UnhookWindowsHookEx(HHOOK hhk);
// Linux: the next procedure of the hook's chain after it; 0 at the end or for an unknown hook.
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
// Linux: the calling thread's WH_MSGFILTER chain with (nCode, 0, lpMsg): TRUE when it answers
// non-zero; FALSE without a hook.
BOOL CallMsgFilterW(LPMSG lpMsg, int nCode);

// Linux: adds the rectangle (null: the whole client area; an empty one adds nothing) to the
// window's update region, kept as a few rectangles; a window with one has a WM_PAINT pending,
// retrieved after posted messages and before timers. There is no erase: bErase is not used.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
// Linux: takes the rectangle (null: everything) out of the update region; the pending WM_PAINT
// goes with the last of it.
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
// Linux: sends WM_PAINT now when the window has one pending.
BOOL UpdateWindow(HWND hWnd);
// Linux: the visible, enabled-or-not top-level window of the virtual screen under the point.
HWND WindowFromPoint(POINT Point);
// Linux: a timer of the queue on the process clock (10 ms at least); an existing id restarts.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
// Linux: removes the timer and a WM_TIMER of it not yet retrieved.
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Linux: changes the record's visibility and show state (maximised: as WM_GETMINMAXINFO answers);
// answers whether it was visible. Another thread's or process's window: done on its thread.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
#define AW_HIDE 0x00010000
#define AW_ACTIVATE 0x00020000
#define AW_BLEND 0x00080000
// Linux: no animation: ShowWindow at once (SW_HIDE with AW_HIDE, else SW_SHOW or, with
// AW_ACTIVATE, SW_SHOWNORMAL); the time is ignored.
BOOL AnimateWindow(HWND hWnd, DWORD dwTime, DWORD dwFlags);
// Linux: WS_VISIBLE of the window and of all its parents.
BOOL IsWindowVisible(HWND hWnd);
// Linux: the record's minimised state (another process's window: asked of its owner, as are
// IsWindowVisible, IsWindowEnabled, GetWindowRect and GetParent).
BOOL IsIconic(HWND hWnd);
// Linux: the record's maximised state.
BOOL IsZoomed(HWND hWnd);
// Linux: sets or clears WS_DISABLED and sends WM_ENABLE; answers whether it was disabled.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
// Linux: WS_DISABLED clear.
BOOL IsWindowEnabled(HWND hWnd);
// Linux: the calling thread's focus window (WM_KILLFOCUS, WM_SETFOCUS); another process's window:
// ERROR_ACCESS_DENIED.
HWND SetFocus(HWND hWnd);
// Linux: the calling thread's focus window.
HWND GetFocus();
// Linux: the calling thread's active window (WM_ACTIVATE).
HWND SetActiveWindow(HWND hWnd);
// Linux: the calling thread's active window.
HWND GetActiveWindow();
// Linux: the machine's foreground window (the directory's), set at once; the owner makes the
// window its thread's active one and the process that held it deactivates its own; no lock.
BOOL SetForegroundWindow(HWND hWnd);
// Linux: the machine's foreground window when another process holds it, else this process's.
HWND GetForegroundWindow();
// Linux: TRUE for two different threads that have queues, else FALSE with 87; TRUE, with no
// effect, for a thread of another process that owns a live window.
BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach);

// Linux: the record's rectangle in screen coordinates.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
// Linux: (0, 0, width, height); windows have no non-client area.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
// Linux: adds the window's screen origin.
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
// Linux: subtracts the window's screen origin.
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
// Linux: SetWindowPos without z-order or activation change.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
// Linux: moves, sizes, shows or restacks the record; another thread's window is sent (or posted)
// to, another process's through its owner's port.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);

// Monitors are the X display's under the X11 back end (RandR's, the primary first; the work area
// from the window manager's _NET_WORKAREA, else a 40-pixel task bar at the bottom), else machine.json's.
// Linux: the monitor with the largest overlap.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags);
// Linux: the monitor with the largest overlap.
HMONITOR MonitorFromRect(LPCRECT lprc, DWORD dwFlags);
// Linux: the monitor holding the point.
HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags);
// Linux: the monitor's rectangles; cbSize 40 or sizeof(MONITORINFOEXW).
BOOL GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi);
// Linux: calls back for each monitor (intersected with the clip rectangle).
BOOL EnumDisplayMonitors(HDC hdc, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData);
#define SPI_GETWORKAREA 0x0030
// Linux: SPI_GETWORKAREA only (the primary monitor's work area into the RECT at pvParam); other
// actions fail with ERROR_INVALID_PARAMETER (reported once as unsupported).
BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

// Linux: the synthetic keyboard's state: bit 15 down, bit 0 toggled (each press flips it).
SHORT GetKeyState(int nVirtKey);
// Mouse input, cursors, capture and the non-client messages of the headless screen.
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCHITTEST 0x0084
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_MOUSEFIRST 0x0200
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020E
#define WM_CAPTURECHANGED 0x0215

#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(wParam) ((short)HIWORD(wParam))
#define GET_KEYSTATE_WPARAM(wParam) (LOWORD(wParam))

#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17

// Popup menus: what tracking, editing and a menu loop's owner see.
#define WM_INITMENUPOPUP 0x0117
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_RETURNCMD 0x0100L
#define MF_BYCOMMAND 0x00000000L
#define MF_STRING 0x00000000L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L

#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define WMSZ_LEFT 1
#define WMSZ_RIGHT 2
#define WMSZ_TOP 3
#define WMSZ_TOPLEFT 4
#define WMSZ_TOPRIGHT 5
#define WMSZ_BOTTOM 6
#define WMSZ_BOTTOMLEFT 7
#define WMSZ_BOTTOMRIGHT 8

#define ICON_SMALL 0
#define ICON_BIG 1

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_QUERY 0x40000000
#define TME_CANCEL 0x80000000
#define HOVER_DEFAULT 0xFFFFFFFF

typedef struct tagTRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;

typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

// Linux: the shared system cursor of an IDC_* id (NULL instance only; the same handle each
// time); anything else fails with ERROR_RESOURCE_NAME_NOT_FOUND.
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
// Linux: the process's current cursor shape (NULL hides it); answers the previous one.
HCURSOR SetCursor(HCURSOR hCursor);
// Linux: the process's current cursor shape.
HCURSOR GetCursor();
// Linux: the virtual cursor's screen position.
BOOL GetCursorPos(LPPOINT lpPoint);
// Linux: moves the virtual cursor as the synthetic mouse does (a mouse move follows).
BOOL SetCursorPos(int X, int Y);
// Linux: the synthetic mouse goes to this window until released; WM_CAPTURECHANGED to the old one.
HWND SetCapture(HWND hWnd);
// Linux: ends the capture; WM_CAPTURECHANGED to the window that had it.
BOOL ReleaseCapture();
// Linux: the window holding the capture (live windows only).
HWND GetCapture();
// Linux: posts WM_MOUSELEAVE when the virtual cursor leaves the window, WM_MOUSEHOVER after it
// rested there for the hover time (HOVER_DEFAULT: 400 ms of the clock); each fires once.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);
// Linux: 500 ms; two presses within it and a 4 x 4 pixel box make a double click.
UINT GetDoubleClickTime();

// The clipboard: machine-wide, kept in the machine's clipboard/<format>.bin.
#define CF_TEXT 1
#define CF_UNICODETEXT 13
// Linux: the clipboard is this thread's until CloseClipboard (a holder record in the machine's
// locks/); held by another live thread or process: ERROR_ACCESS_DENIED (a dead holder's is taken).
BOOL OpenClipboard(HWND hWndNewOwner);
// Linux: after a change, each format set is written whole to clipboard/<format>.bin (the others go
// when it was emptied); on a display the text also becomes the CLIPBOARD selection. Not open here:
// ERROR_CLIPBOARD_NOT_OPEN; a failed write: ERROR_WRITE_FAULT (the clipboard is closed anyway).
BOOL CloseClipboard();
// Linux: frees what it held; ERROR_CLIPBOARD_NOT_OPEN unless opened by this thread.
BOOL EmptyClipboard();
// Linux: the GlobalAlloc block becomes the clipboard's (the caller frees it no more);
// ERROR_CLIPBOARD_NOT_OPEN unless open here; a NULL block (delayed rendering) ERROR_INVALID_PARAMETER.
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
// Linux: a block of the clipboard's, valid until the clipboard changes; CF_UNICODETEXT while another
// display client owns the selection: its UTF8_STRING (1 s, 16 MiB at most). Not open here:
// ERROR_CLIPBOARD_NOT_OPEN; no such format: NULL with ERROR_NOT_FOUND.
HANDLE GetClipboardData(UINT uFormat);
// Linux: whether clipboard/<format>.bin exists (or the open clipboard's own change holds it).
BOOL IsClipboardFormatAvailable(UINT format);
