// Driver files: a program run under QX_DRIVER=FILE drives its own windows from FILE, on the UI
// thread of its first host, through the same steps as qxdev soui run.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "SDriver.h"
#include "SSteps.h"
#include "qx/machine.h"
#include "qx/soui.h"
#include "qx/utf8.h"

namespace SOUI::testing {
namespace {

constexpr char kDriverVar[] = "QX_DRIVER";
constexpr UINT kModalWaitMs = 60000;
// How often wait-shown looks again: another process's window tells this thread nothing.
constexpr UINT kLookAgainMs = 100;

// Taken before anything runs: the program's children (its splash, its tools) never see it.
std::string& TakenFile() {
  static std::string file;
  return file;
}
__attribute__((constructor)) void TakeDriverFile() {
  if (const char* v = std::getenv(kDriverVar)) {
    TakenFile() = v;
    unsetenv(kDriverVar);
  }
}

// The words of a line: blanks part them, double quotes keep blanks inside one.
std::vector<std::string> LineWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(c);
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// A PNG path inside the machine folder; empty for one that would leave it.
std::string MachinePng(const std::string& given) {
  if (given.empty() || given[0] == '/' || given.find("..") != std::string::npos) return "";
  return qx::machine::HostPath(given);
}

class DriverFile {
 public:
  explicit DriverFile(const std::string& log)
      : log_(log, std::ios::app),
        builder_(StepReport{[this](const std::wstring& out) { Log(Number(current_) + qx::utf8::Encode(out)); },
                            [this](const std::wstring& why) { Fail(why); }, MachinePng}) {}

  void Load(const std::string& file) {
    std::ifstream in(file);
    if (!in) return Log("cannot read the driver file " + file);
    Log("driver " + file);
    builder_.WatchMessages();
    Block* block = &items_;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> words = LineWords(line);
      if (words.empty() || words[0][0] == '#') continue;
      Parse(number, line, words, &block);
    }
    if (block != &items_) Log(Where(items_.back()) + "in-modal without end");
  }

  // Queues the lines up to the next in-modal, then that one.
  void Feed() {
    std::vector<std::function<void()>> steps;
    for (; next_ < items_.size() && items_[next_].match.empty(); ++next_) steps.push_back(items_[next_].step);
    if (next_ < items_.size()) {
      const size_t modal = next_++;
      steps.push_back([this, modal] { StartModal(modal); });
    } else {
      steps.push_back([this] { Log("end of the driver file"); });
    }
    RunSteps(std::move(steps));
  }

  void TimedOut(UINT_PTR id) {
    if (id != timer_) return;
    KillTimer(nullptr, timer_);
    timer_ = 0;
    if (!DropModalWait(waiting_)) return;
    Log(waitingWhere_ + "failed: no dialog " + qx::utf8::Encode(waiting_) + " within " + std::to_string(kModalWaitMs) +
        " ms");
    Feed();
  }

 private:
  // One line: its step, or for in-modal what it waits for and the lines of its block.
  struct Item {
    int line = 0;
    std::string text;
    std::string match;
    std::function<void()> step;
    std::vector<Item> block;
  };
  using Block = std::vector<Item>;

  void Parse(int number, const std::string& line, std::vector<std::string>& words, Block** block) {
    const bool nested = *block != &items_;
    Item item{number, line, "", nullptr, {}};
    if (words[0] == "end" && words.size() == 1 && nested) {
      *block = &items_;
      return;
    }
    if (words[0] == "in-modal" && words.size() == 2 && !nested) {
      item.match = words[1];
      items_.push_back(std::move(item));
      *block = &items_.back().block;
      return;
    }
    std::string why;
    if (!StepOf(words, item, &why)) return Log(Where(item) + line + ": refused: " + why);
    (*block)->push_back(std::move(item));
  }

  bool StepOf(std::vector<std::string>& words, Item& item, std::string* why) {
    if (words[0] == "wait-shown") return WaitShown(words, item, why);
    if (words[0] == "in-modal" || words[0] == "end") return *why = "in-modal ... end do not nest", false;
    words[0] = "--" + words[0];
    size_t i = 0;
    const StepBuilder::Parsed parsed = builder_.Parse(words, &i, why);
    if (parsed != StepBuilder::Parsed::kStep || i + 1 != words.size()) {
      builder_.Take();
      if (why->empty()) *why = "not a step, or not its words";
      return false;
    }
    item.step = Logged(item, std::move(builder_.Take()[0]));
    return true;
  }

  bool WaitShown(const std::vector<std::string>& words, Item& item, std::string* why) {
    char* end = nullptr;
    const unsigned long ms = words.size() == 3 ? std::strtoul(words[2].c_str(), &end, 10) : 0;
    if (words.size() != 3 || !end || *end || words[2].empty() || ms > 0x7FFFFFFF)
      return *why = "wait-shown wants TITLE MS", false;
    const std::wstring title = qx::utf8::Decode(words[1]);
    item.step = Logged(item, [this, title, ms] {
      auto shown = [&] {
        HWND h = FindWindowW(nullptr, title.c_str());
        return h && IsWindowVisible(h);
      };
      const UINT_PTR look = SetTimer(nullptr, 0, kLookAgainMs, nullptr);
      const bool found = WaitFor(shown, static_cast<UINT>(ms));
      KillTimer(nullptr, look);
      if (!found) Fail(L"not shown within " + std::to_wstring(ms) + L" ms");
    });
    return true;
  }

  std::function<void()> Logged(const Item& item, std::function<void()> run) {
    const int line = item.line;
    const std::string text = item.text;
    return [this, line, text, run] {
      current_ = line;
      Log(Number(line) + text);
      failed_ = false;
      run();
      if (!failed_) Log(Number(line) + "ok");
    };
  }

  void StartModal(size_t index) {
    const Item& item = items_[index];
    Log(Where(item) + item.text);
    std::vector<std::function<void()>> block;
    for (const Item& inner : item.block) block.push_back(inner.step);
    const std::wstring match = qx::utf8::Decode(item.match);
    const std::string where = Where(item);
    auto ended = [this, where] {
      if (timer_) KillTimer(nullptr, timer_);
      timer_ = 0;
      Log(where + "closed");
      Feed();
    };
    if (HWND running = RunningModal(match)) {
      OnModalEnd(running, ended);
      RunSteps(std::move(block));
      return;
    }
    OnModal(match, std::move(block), ended);
    waiting_ = match;
    waitingWhere_ = where;
    timer_ = SetTimer(nullptr, 0, kModalWaitMs, &DriverFile::Timeout);
  }

  static void CALLBACK Timeout(HWND, UINT, UINT_PTR id, DWORD);

  void Fail(const std::wstring& why) {
    failed_ = true;
    Log(Number(current_) + "failed: " + qx::utf8::Encode(why));
  }
  static std::string Number(int line) { return std::to_string(line) + ": "; }
  static std::string Where(const Item& item) { return Number(item.line); }
  void Log(const std::string& line) {
    log_ << line << "\n";
    log_.flush();
  }

  std::ofstream log_;
  StepBuilder builder_;  // the steps' state lives here
  Block items_;
  size_t next_ = 0;
  int current_ = 0;  // the line running
  bool failed_ = false;
  UINT_PTR timer_ = 0;
  std::wstring waiting_;
  std::string waitingWhere_;
};

DriverFile*& RunningDriverFile() {
  static DriverFile* running = nullptr;
  return running;
}

void CALLBACK DriverFile::Timeout(HWND, UINT, UINT_PTR id, DWORD) {
  if (RunningDriverFile()) RunningDriverFile()->TimedOut(id);
}

}  // namespace

void RunDriverFile(const std::string& file, const std::string& log) {
  delete RunningDriverFile();
  RunningDriverFile() = new DriverFile(log);
  RunningDriverFile()->Load(file);
  RunningDriverFile()->Feed();
}

}  // namespace SOUI::testing

namespace SOUI::internal {

// The first host of the process starts the driver file QX_DRIVER named, on its thread.
void StartDriverFile() {
  static bool started = false;
  if (started || testing::TakenFile().empty()) return;
  started = true;
  testing::RunDriverFile(testing::TakenFile(), qx::machine::HostPath("out/driver.log"));
}

}  // namespace SOUI::internal
