// The toolbox page of the main window ("page_toolbox"): the server's tools in three top slots and
// one block of tiles per category, and what a click on a tool does. The main window binds it,
// starts it each time the toolbox tab is chosen and chains its maps. Long steps run on the page's
// own scheduler; every widget change on the UI thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SWnd.h"
#include "TaskScheduler.h"
#include "ToolList.h"

class ToolboxHandler {
 public:
  ToolboxHandler();
  // Stops the scheduler while serving what its tasks still send to this thread; an installer
  // being waited for ends with its task.
  virtual ~ToolboxHandler();
  ToolboxHandler(const ToolboxHandler&) = delete;
  ToolboxHandler& operator=(const ToolboxHandler&) = delete;

  // Handles no event.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  // Handles no message.
  BOOL OnMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Once, with the main window's root; then OnStart.
  void OnInitPage(SOUI::SWindow* root);
  // Hides the status view and loads the list on a worker; after a success only shows the slots.
  void OnStart();
  SOUI::SWindow* GetPageRoot() const { return page_; }

  bool OnPageHover(SOUI::EventArgs* pEvt);
  bool OnToolHover(SOUI::EventArgs* pEvt);
  bool OnToolLeave(SOUI::EventArgs* pEvt);
  bool OnToolClick(SOUI::EventArgs* pEvt);

  // A click task of the tool is queued or running.
  bool IsToolBusy(int32_t id);
  // The first listed tool of that id.
  std::optional<ToolInfo> FindTool(int32_t id) const;
  // Every window of the tool: installing, back to idle (finished) or the percent of a download.
  void UpdateToolState(const ToolInfo& tool, int32_t percent, bool installing, bool finished);

  void AddCategory(const std::wstring& name);
  // The container id of the last block of that name; -1 when there is none.
  int32_t GetCategoryId(const std::wstring& name) const;
  int32_t NextCategoryId() { return nextCategoryId_++; }
  void AddToolItem(const std::wstring& category, const ToolInfo& tool);
  void FillTopSlots(const std::vector<ToolInfo>& recommended);
  void ShowToolList(const ToolListResult& result, const std::vector<ToolInfo>& recommended);
  void ShowLoadFailed();
  void ShowNetworkUnusable();

  // The program of an installed copy (a type 3 tool: its downloaded file); empty when none.
  std::wstring GetInstalledPath(const ToolInfo& tool) const;
  bool IsInstalled(const ToolInfo& tool) const;
  // Opens the installed copy when its signature holds.
  void OpenInstalled(const ToolInfo& tool) const;
  // A tool that is not installed: its web page, or its file fetched and started or opened.
  void RunTool(const ToolInfo& tool, const std::shared_ptr<task_scheduler::Context>& context);

  // "<temporary folder>\toolbox" and the MD5 of the address with ".exe".
  static std::wstring ToolFolder();
  static std::wstring ToolFileName(const ToolInfo& tool);

 private:
  int32_t LoadTask();
  int32_t ClickTask(const ToolInfo& tool, SOUI::SWindow* clicked,
                    const std::shared_ptr<task_scheduler::Context>& context);
  // Runs the step on the UI thread and waits for it; nothing once the page is closing.
  void Deliver(const std::function<void()>& step);
  // The block containers are children of "wnd_adv_body"'s blocks, found by id there only.
  SOUI::SWindow* FindContainer(int32_t id) const;
  SOUI::SWindow* Child(const wchar_t* name) const;
  // The status view with its picture and text, the slots hidden.
  void ShowFailure(const wchar_t* skin, const wchar_t* text);

  SOUI::SWindow* page_ = nullptr;
  HWND host_ = nullptr;
  int32_t nextCategoryId_ = 1888;
  std::atomic<bool> loaded_{false};
  std::recursive_mutex m_itemsLock;  // held by a load task from its start to its end
  // Written by a load task while loaded_ is clear, read on the UI thread afterwards.
  std::vector<ToolInfo> tools_;
  std::map<std::wstring, int32_t> categories_;
  std::multimap<int32_t, SOUI::SWindow*> tiles_;
  std::atomic<bool> closing_{false};
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
};
