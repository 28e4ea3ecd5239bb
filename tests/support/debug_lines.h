// Test helper: the debugger output of the process, collected while the object lives.
#pragma once
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "qx/debugout.h"
#include "qx/utf8.h"

namespace qx::test {

class DebugLines {
 public:
  DebugLines()
      : id_(qx::debugout::Listen([this](const std::wstring& text) {
          std::lock_guard<std::mutex> lock(mutex_);
          texts_.push_back(qx::utf8::Encode(text));
        })) {}
  ~DebugLines() { qx::debugout::Unlisten(id_); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  // Every text so far, as passed to OutputDebugStringW (UTF-8).
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }
  // How many texts begin with the prefix.
  size_t Count(const std::string& prefix) {
    size_t n = 0;
    for (const auto& t : Texts()) n += t.rfind(prefix, 0) == 0;
    return n;
  }
  // Whether a text holds the piece anywhere.
  bool Has(const std::string& piece) {
    for (const auto& t : Texts())
      if (t.find(piece) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
  int id_;
};

// Whether one of the texts is the line ended by CR LF.
inline bool HasLine(const std::vector<std::string>& texts, const std::string& line) {
  return std::find(texts.begin(), texts.end(), line + "\r\n") != texts.end();
}

}  // namespace qx::test
