// The program's one main window: caption and bottom bars, the navigation column and the three
// pages (0 online reinstall, 1 USB reinstall, 2 toolbox) in "tabctrl_main"; the routing of
// events and messages to itself, its pages and its base; the ways workers reach the UI thread.
#pragma once
#include <atomic>
#include <functional>

#include "OnlineRenew/OnlineRenewHandler.h"
#include "ToolboxHandler.h"
#include "UDiskRenew/UDiskRenewHandler.h"
#include "uikit/SDlgBaseWnd.h"

namespace SOUI {
class SPartCaption;
class SPartBottom;
}  // namespace SOUI
class CustomTextDlg;

// Posted by the caption bar once its start-up work is done.
constexpr UINT WM_MAIN_STARTUP_READY = 0x48D;
// Sent by workers: wParam a heap TextCallbackRecord, freed by the window.
constexpr UINT WM_MAIN_TEXT_CALLBACK = WM_APP + 5;
// Sent by workers: wParam a heap std::function<void()>, freed by the window.
constexpr UINT WM_MAIN_CALLBACK = WM_APP + 6;
// Sent by a page on the UI thread when its task has ended without its work tab moving on (a test
// that passed, a build that stopped): a busy hint that asks the user to wait for it goes.
constexpr UINT WM_MAIN_TASK_ENDED = WM_APP + 8;
// The one-shot start-up timer armed by WM_MAIN_STARTUP_READY.
constexpr UINT_PTR TIMER_ID_STARTUP = 60;

class CMainDlg : public SOUI::SDlgBaseWnd {
 public:
  // The page indexes of "tabctrl_main", also the navigation buttons' ids.
  enum Page { kPageOnline = 0, kPageUDisk = 1, kPageToolbox = 2 };

  // Made, initialised and centred once, hidden; later calls return the same window.
  static CMainDlg* CreateMainWindow();
  // The window CreateMainWindow made, until it is deleted; else null.
  static CMainDlg* Instance();

  CMainDlg();
  ~CMainDlg() override;

  // True once the start-up timer has initialised the P2SP downloader; any thread.
  bool IsReady() const { return m_ready.load(); }

  // Close guard: asks while a reinstall or a USB build is under way, then quits.
  void OnClose();
  // Menu and window commands; every command goes on to the bars afterwards.
  void OnCommand(UINT code, int id, HWND control);
  // WM_MAIN_STARTUP_READY: shows the window and arms the start-up timer.
  LRESULT OnStartupReady(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Timer 60 only; other timers go on.
  void OnTimer(UINT_PTR id);
  // A navigation button's click: switches the page unless a flow is busy. Always false.
  bool CheckBusyTasks(SOUI::EventArgs* pEvt);
  // The network adapters to the statistics service.
  void ReportNetworkState();

  OnlineRenewHandler& GetOnlineRenewHandler() { return m_onlineRenewHandler; }
  UDiskRenewHandler& GetUDiskRenewHandler() { return m_udiskRenewHandler; }
  ToolboxHandler& GetToolboxHandler() { return m_toolboxHandler; }
  SOUI::SPartCaption* GetCaptionHandler() const { return m_captionHandler; }
  SOUI::SPartBottom* GetBottomHandler() const { return m_bottomHandler; }

  BOOL _HandleEvent(SOUI::EventArgs* pEvt) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

 private:
  LRESULT OnCreate(LPVOID createStruct);
  void OnDestroy();
  BOOL OnInitDialog(HWND wnd, LPARAM param);
  void OnSize(UINT type, SIZE size);
  void OnMinimize();
  void OnMaximize();
  void OnRestore();
  LRESULT OnRunTextCallback(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnRunCallback(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnEndSession(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnTaskEnded(UINT uMsg, WPARAM wParam, LPARAM lParam);
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Busy rules shared by navigation, closing and cache cleaning.
  int CurrentPage();
  bool OnlineIdleForNavigation();
  bool OnlineIdleForClosing();
  bool UDiskIdle();
  void SwitchTo(int page, SOUI::SWindow* button);
  void ShowBusyHint(const wchar_t* line1, const wchar_t* line2);
  // The busy hint goes as if answered, at once, though a dialog opened on top keeps its loop.
  void EndBusyHint();
  // The caption's say, then WM_QUIT.
  void RequestQuit();
  void CleanCache();
  void TogglePePlus();

  int m_initialized = 0;
  SOUI::SWindow* m_partCaption = nullptr;
  SOUI::SWindow* m_partBottom = nullptr;
  SOUI::SPartCaption* m_captionHandler = nullptr;
  SOUI::SPartBottom* m_bottomHandler = nullptr;
  OnlineRenewHandler m_onlineRenewHandler;
  UDiskRenewHandler m_udiskRenewHandler;
  ToolboxHandler m_toolboxHandler;
  std::atomic<bool> m_ready{false};
  // The session ended (the display went away): closing asks nothing, no one could answer.
  bool m_sessionEnded = false;
  CustomTextDlg* m_busyHint = nullptr;  // while a busy hint is open
};

// Runs the callable on the UI thread of the window (the main window) and returns after it ran:
// at once on that thread, else by a send. A window that is gone runs nothing.
void PostCallbackToUi(HWND window, const std::function<void()>& callable);
