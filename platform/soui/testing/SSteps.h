// The steps of `qxdev soui run` and of driver files (QX_DRIVER), built from their words: one parser
// and one set of actions for both. A step reports what it finds as lines and fails with a reason;
// the caller decides where those go and whether the run goes on.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SHostWnd.h"

namespace SOUI::testing {

struct StepReport {
  std::function<void(const std::wstring&)> out;   // "shot PNG WxH", "text NAME TEXT", "message N"
  std::function<void(const std::wstring&)> fail;  // why the step failed
  // The host file a PNG the steps write goes to; empty refuses it. Unset: the path as given.
  std::function<std::string(const std::string&)> png;
};

class StepBuilder {
 public:
  explicit StepBuilder(StepReport report);
  ~StepBuilder();
  StepBuilder(const StepBuilder&) = delete;
  StepBuilder& operator=(const StepBuilder&) = delete;

  enum class Parsed { kStep, kNotAStep, kRefused };
  // Reads the step whose option is words[*i] ("--click", then "btn_ok"), leaving *i at its last
  // word: --click NAME, --set NAME ATTR VALUE, --hover NAME, --key KEYS, --type TEXT, --advance MS,
  // --wait-msg N MS, --compose READING:RESULT, --text NAME, --shot PNG, --screen PNG,
  // --wait-widget NAME MS ("shown NAME"), --wait-enabled NAME MS ("enabled NAME"), --wait-items NAME MS (a combo or
  // list box once filled: "items NAME N", "item I TEXT"), --enabled NAME ("enabled NAME 0|1"), --texts NAME (its text
  // widgets', "texts NAME A | B"), --wait-dialog MS (a modal dialog with a text_title opened since
  // the step before began: "dialog TITLE | LINES | BUTTONS"). kNotAStep for
  // any other word (the caller's own option, *i unchanged); kRefused with *why for a bad value.
  Parsed Parse(const std::vector<std::string>& words, size_t* i, std::string* why);
  // A step of the caller's own, in its place among the others.
  void Add(std::function<void()> step);
  // The host --shot draws; without one, the innermost modal dialog's, else the active host's.
  void SetShotHost(SHostWnd* host);
  // Counts the posted messages of the application's loop from now on, for --wait-msg.
  void WatchMessages();
  // Hands the steps over, in order, for RunSteps or OnModal; the builder must outlive their run.
  std::vector<std::function<void()>> Take();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace SOUI::testing
