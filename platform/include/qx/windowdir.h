// The machine-wide window directory: windows/windows.db in the machine folder names every window of
// every process (handle, owner process and thread, class, title, parent, owner, raise stamp), the
// handle counter and the machine's foreground window. Readers skip the rows of dead processes; the
// next writer deletes them. No call here may be made with the window manager's lock held.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx::windowdir {

// The desktop window's handle, the same in every process; the counter starts above it.
inline constexpr uint32_t kDesktop = 0x00010002;

struct Row {
  uint32_t hwnd = 0;
  uint32_t pid = 0;
  uint64_t start = 0;  // the owner's start time (ProcessStart), read back from the directory
  uint32_t tid = 0;
  std::wstring className;
  std::wstring title;
  uint32_t parent = 0;  // child windows
  uint32_t owner = 0;   // top-level windows
  int64_t raised = 0;   // larger: raised later
};

// Takes the next handle (2 mod 4, below 2^31, never reused on the machine) and writes the row
// for it with this process as its owner; 0 when the directory cannot be written.
uint32_t Add(const Row& row);
void Remove(uint32_t hwnd);
void SetTitle(uint32_t hwnd, const std::wstring& title);
void SetParent(uint32_t hwnd, uint32_t parent);
void SetOwner(uint32_t hwnd, uint32_t owner);
// Marks the window as raised to the top of its z-order now.
void Raise(uint32_t hwnd);

// The live row of a window, if any.
std::optional<Row> Get(uint32_t hwnd);
// Live top-level windows of other processes than `except`, last raised first.
std::vector<Row> TopLevel(uint32_t except);
// Live children of a window, in creation order.
std::vector<Row> Children(uint32_t parent);

// Whether a thread of a live process other than `except` owns a window.
bool ThreadOwnsWindow(uint32_t tid, uint32_t except);

// The machine's foreground window (0: none, or its process died).
uint32_t Foreground();
void SetForeground(uint32_t hwnd);

// Whether the process lives and is the one that started at `start` (0: any start).
bool ProcessLives(uint32_t pid, uint64_t start);
// The process's start time in clock ticks since boot (0 when it is gone).
uint64_t ProcessStart(uint32_t pid);

// Host path of a process's port (windows/ports/<pid>) and of their folder.
std::string PortPath(uint32_t pid);
std::string PortsFolder();

}  // namespace qx::windowdir
