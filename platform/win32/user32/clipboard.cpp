// The clipboard: machine-wide files clipboard/<format>.bin, written whole when the clipboard
// closes after a change; on a real display the text is also the CLIPBOARD selection.
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "qx/fixme.h"
#include "qx/hostfile.h"
#include "qx/hostlock.h"
#include "qx/machine.h"
#include "qx/selection.h"
#include "qx/utf16.h"
#include "qx/utf8.h"
#include "textout.h"

using qx::text::Fail;

namespace {

// Who holds the clipboard open, kept in the machine's lock file: another process's thread, or
// another thread of ours, is told apart from a dead one by its start time.
struct Holder {
  unsigned long pid = 0, tid = 0;
  unsigned long long start = 0;
  bool operator==(const Holder&) const = default;
};

unsigned long long StartTime(unsigned long pid, unsigned long tid) {
  std::string stat;
  char path[64];
  snprintf(path, sizeof(path), "/proc/%lu/task/%lu/stat", pid, tid);
  if (!qx::hostfile::Read(path, &stat)) return 0;
  // Field 22, counted after the command name, which may hold blanks and parentheses.
  size_t at = stat.rfind(')');
  unsigned long long start = 0;
  if (at == std::string::npos) return 0;
  if (sscanf(stat.c_str() + at + 1, " %*c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
             &start) != 1)
    return 0;
  return start;
}

Holder Me() {
  Holder me{static_cast<unsigned long>(GetCurrentProcessId()), GetCurrentThreadId(), 0};
  me.start = StartTime(me.pid, me.tid);
  return me;
}

Holder ReadHolder(int fd) {
  char text[96] = {};
  Holder h;
  if (pread(fd, text, sizeof(text) - 1, 0) > 0) sscanf(text, "%lu %lu %llu", &h.pid, &h.tid, &h.start);
  return h;
}

bool Alive(const Holder& h) { return h.pid && StartTime(h.pid, h.tid) == h.start; }

void WriteHolder(int fd, const Holder& h) {
  std::string text = h.pid ? std::to_string(h.pid) + " " + std::to_string(h.tid) + " " + std::to_string(h.start) : "";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    qx::Fixme("OpenClipboard", "the clipboard's holder record could not be written");
}

// ERROR_ACCESS_DENIED while a live thread (of this process or another) holds it.
uint32_t TakeHolder() {
  qx::HostLock lock(qx::MachineLockPath("clipboard"));
  if (!lock.ok()) return ERROR_ACCESS_DENIED;
  const Holder me = Me(), now = ReadHolder(lock.fd());
  if (!(now == me) && Alive(now)) return ERROR_ACCESS_DENIED;
  WriteHolder(lock.fd(), me);
  return 0;
}

void ReleaseHolder() {
  qx::HostLock lock(qx::MachineLockPath("clipboard"));
  if (lock.ok() && ReadHolder(lock.fd()) == Me()) WriteHolder(lock.fd(), Holder{});
}

std::string FilePath(UINT format) { return qx::machine::HostPath("clipboard/" + std::to_string(format) + ".bin"); }

std::string BytesOf(HGLOBAL h) {
  const void* p = GlobalLock(h);
  std::string bytes(static_cast<const char*>(p), p ? GlobalSize(h) : 0);
  GlobalUnlock(h);
  return bytes;
}

// Unicode text as Windows keeps it: UTF-16LE up to and with its first zero.
std::string TextBytes(std::string bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    if (!bytes[i] && !bytes[i + 1]) return bytes.substr(0, i + 2);
  return bytes + std::string(2, '\0');
}

std::string Utf8Text(const std::string& utf16) {
  std::wstring text = qx::utf16::Decode(utf16);
  return qx::utf8::Encode(text.substr(0, text.find(L'\0')));
}

struct Clipboard {   // g_lock
  DWORD openBy = 0;  // the thread of this process that has it open
  bool changed = false, emptied = false;
  std::map<UINT, HGLOBAL> given;   // blocks set since it was opened: the clipboard's
  std::map<UINT, HGLOBAL> handed;  // blocks GetClipboardData handed out, valid until a change
};

std::mutex g_lock;
Clipboard& Board() {
  static Clipboard board;
  return board;
}

void FreeAll(std::map<UINT, HGLOBAL>& blocks) {
  for (auto& [format, h] : blocks) GlobalFree(h);
  blocks.clear();
}

bool OpenHere() { return Board().openBy == GetCurrentThreadId(); }

// The bytes as a block of the clipboard's; the same block while they stay the same.
HANDLE Hand(UINT format, const std::string& bytes) {
  HGLOBAL& slot = Board().handed[format];
  if (slot && BytesOf(slot) == bytes) return slot;
  if (slot) GlobalFree(slot);
  slot = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (void* p = GlobalLock(slot)) memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(slot);
  return slot;
}

bool ForeignText(UINT format) {
  return format == CF_UNICODETEXT && qx::selection::Available() && qx::selection::OwnedElsewhere();
}

// The files change one by one, each whole: the formats set, then the others gone when emptied.
uint32_t Publish() {
  Clipboard& b = Board();
  std::string dir = qx::machine::HostPath("clipboard"), error;
  mkdir(dir.c_str(), 0755);
  for (auto& [format, h] : b.given) {
    std::string bytes = format == CF_UNICODETEXT ? TextBytes(BytesOf(h)) : BytesOf(h);
    if (!qx::hostfile::WriteAtomic(FilePath(format), bytes, 0644, &error)) return ERROR_WRITE_FAULT;
  }
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    unsigned format = 0;
    if (b.emptied && sscanf(entry.path().filename().c_str(), "%u.bin", &format) == 1 && !b.given.count(format))
      std::filesystem::remove(entry.path(), ec);
  }
  return 0;
}

void OfferSelection() {
  if (!qx::selection::Available()) return;
  auto text = Board().given.find(CF_UNICODETEXT);
  if (text != Board().given.end()) return qx::selection::Offer(Utf8Text(BytesOf(text->second)), true);
  if (Board().emptied) qx::selection::Offer("", false);
}

// What was set stays the clipboard's: handed out as it is until the next change.
void KeepGiven() {
  Clipboard& b = Board();
  if (b.emptied) FreeAll(b.handed);
  for (auto& [format, h] : b.given) {
    if (b.handed.count(format)) GlobalFree(b.handed[format]);
    b.handed[format] = h;
  }
  b.given.clear();
}

}  // namespace

BOOL OpenClipboard(HWND) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (OpenHere()) return TRUE;
  if (uint32_t e = TakeHolder()) return Fail(e, FALSE);
  // A thread that died holding it leaves what it set unpublished.
  FreeAll(Board().given);
  Board().openBy = GetCurrentThreadId();
  Board().changed = Board().emptied = false;
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!OpenHere()) return Fail(ERROR_CLIPBOARD_NOT_OPEN, FALSE);
  uint32_t e = Board().changed ? Publish() : 0;
  if (Board().changed && !e) OfferSelection();
  KeepGiven();
  Board().openBy = 0;
  ReleaseHolder();
  return e ? Fail(e, FALSE) : TRUE;
}

BOOL EmptyClipboard() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!OpenHere()) return Fail(ERROR_CLIPBOARD_NOT_OPEN, FALSE);
  FreeAll(Board().given);
  Board().changed = Board().emptied = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!OpenHere()) return Fail(ERROR_CLIPBOARD_NOT_OPEN, HANDLE{});
  if (!hMem) {
    qx::Fixme("SetClipboardData", "delayed rendering of format %u is not supported", uFormat);
    return Fail(ERROR_INVALID_PARAMETER, HANDLE{});
  }
  if (!GlobalSize(hMem)) return Fail(ERROR_INVALID_HANDLE, HANDLE{});
  HGLOBAL& slot = Board().given[uFormat];
  if (slot && slot != hMem) GlobalFree(slot);
  slot = hMem;
  Board().changed = true;
  return hMem;
}

HANDLE GetClipboardData(UINT uFormat) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!OpenHere()) return Fail(ERROR_CLIPBOARD_NOT_OPEN, HANDLE{});
  Clipboard& b = Board();
  if (b.given.count(uFormat)) return b.given[uFormat];
  if (b.emptied) return Fail(ERROR_NOT_FOUND, HANDLE{});
  if (ForeignText(uFormat)) {
    auto utf8 = qx::selection::ReadElsewhere();
    if (!utf8) return Fail(ERROR_NOT_FOUND, HANDLE{});
    return Hand(uFormat, qx::utf16::Encode(qx::utf8::Decode(*utf8)) + std::string(2, '\0'));
  }
  std::string bytes;
  if (!qx::hostfile::Read(FilePath(uFormat), &bytes)) return Fail(ERROR_NOT_FOUND, HANDLE{});
  return Hand(uFormat, bytes);
}

BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (OpenHere() && Board().given.count(format)) return TRUE;
  if (OpenHere() && Board().emptied) return FALSE;
  if (ForeignText(format)) return TRUE;
  return access(FilePath(format).c_str(), F_OK) == 0;
}
