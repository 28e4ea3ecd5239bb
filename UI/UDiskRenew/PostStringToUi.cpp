#include "PostStringToUi.h"

#include <cstring>
#include <memory>

#include "CommonDialog.h"
#include "MainDlg.h"

void PostStringToUi(HWND window, const std::string& text, const std::function<void(std::string)>& callback) {
  auto record = std::make_unique<TextCallbackRecord>();
  auto bytes = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(bytes.get(), text.data(), text.size());
  bytes[text.size()] = '\0';
  record->text = bytes.get();
  record->callback = callback;
  // The window answers 1 once it owns the record; any other answer means it never saw it.
  if (SendMessageW(window, WM_MAIN_TEXT_CALLBACK, reinterpret_cast<WPARAM>(record.get()), 0) != 1) return;
  bytes.release();
  record.release();
}
