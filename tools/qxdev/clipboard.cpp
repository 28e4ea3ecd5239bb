// qxdev clipboard: the machine's clipboard as the product's copy and paste see it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qx/utf16.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "clipboard";

int Failed(const wchar_t* step) {
  qxdev::Err(std::wstring(L"qxdev clipboard: ") + step + L" failed, error " + std::to_wstring(GetLastError()));
  return 1;
}

int Get() {
  if (!OpenClipboard(nullptr)) return Failed(L"OpenClipboard");
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  const void* block = h ? GlobalLock(h) : nullptr;
  std::wstring text = block ? qx::utf16::Decode(std::string_view(static_cast<const char*>(block), GlobalSize(h))) : L"";
  if (h) GlobalUnlock(h);
  CloseClipboard();
  qxdev::Out(block ? text.substr(0, text.find(L'\0')) : L"empty");
  return 0;
}

int Set(const std::string& utf8) {
  const std::string bytes = qx::utf16::Encode(qxdev::Wide(utf8)) + std::string(2, '\0');
  if (!OpenClipboard(nullptr)) return Failed(L"OpenClipboard");
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  if (!SetClipboardData(CF_UNICODETEXT, block)) {
    GlobalFree(block);
    CloseClipboard();
    return Failed(L"SetClipboardData");
  }
  return CloseClipboard() ? 0 : Failed(L"CloseClipboard");
}

// Keeps the clipboard open until the process is killed (a dead holder, for the others to take over).
int Hold() {
  if (!OpenClipboard(nullptr)) return Failed(L"OpenClipboard");
  qxdev::Out(L"held");
  for (;;) Sleep(INFINITE);
}

int Clipboard(const std::string& command, const std::vector<std::string>& args) {
  if (command == "get" && args.empty()) return Get();
  if (command == "set" && args.size() == 1) return Set(args[0]);
  if (command == "hold" && args.empty()) return Hold();
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Clipboard, "get | set TEXT | hold  (the text, or \"empty\"; hold keeps it open until killed)");
