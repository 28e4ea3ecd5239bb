// A host that keeps what a heap tells its view, for the script tests.
#pragma once
#include <string>
#include <vector>

#include "script_heap.h"

namespace qx::wke::script::test {

class RecordingHost : public Host {
 public:
  struct Line {
    Level level;
    std::string text;
  };
  void Console(Level level, const std::string& text) override { lines.push_back({level, text}); }
  void Alert(const std::string& text) override { dialogs.push_back("alert " + text); }
  bool Confirm(const std::string& text) override {
    dialogs.push_back("confirm " + text);
    return confirmAnswer;
  }
  bool Prompt(const std::string& text, const std::string& initial, std::string* answer) override {
    dialogs.push_back("prompt " + text + " " + initial);
    *answer = promptAnswer;
    return !promptAnswer.empty();
  }
  void ValuesHeld() override { ++heldCalls; }

  std::vector<std::string> Texts(Level level) const {
    std::vector<std::string> out;
    for (const Line& line : lines)
      if (line.level == level) out.push_back(line.text);
    return out;
  }

  std::vector<Line> lines;
  std::vector<std::string> dialogs;
  bool confirmAnswer = false;
  std::string promptAnswer;
  int heldCalls = 0;
};

}  // namespace qx::wke::script::test
