// The driver's steps from their words, shared by qxdev soui run and driver files.
#include "SSteps.h"

#include <windows.h>

#include <map>
#include <memory>

#include "SAccelerator.h"
#include "SComboBase.h"
#include "SListBox.h"
#include "SDriver.h"
#include "args.h"  // tools/common: the developer programs' argument checks
#include "qx/clock.h"
#include "qx/soui.h"
#include "qx/utf8.h"

namespace SOUI::testing {
namespace {

// Counts the posted messages of the thread's loops by number, for --wait-msg.
class MessageWatch : public IMessageFilter {
 public:
  BOOL PreTranslateMessage(MSG* pMsg) override {
    ++seen_[pMsg->message];
    return FALSE;
  }
  // One more of the number than the waits before took.
  bool Take(UINT msg) {
    if (seen_[msg] <= taken_[msg]) return false;
    ++taken_[msg];
    return true;
  }

 private:
  std::map<UINT, int> seen_, taken_;
};

// The widget's text as shown: a combo box's is its selection's or its edit field's.
std::wstring ShownText(SWindow* w) {
  if (auto* combo = sobj_cast<SComboBase>(w)) return combo->GetWindowText();
  return w->GetWindowText();
}

// The widget's centre on the screen.
POINT ScreenCentre(SWindow* w) {
  RECT rc = w->GetWindowRect();
  POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  if (SHostWnd* host = HostOf(w)) ClientToScreen(host->m_hWnd, &pt);
  return pt;
}

void MoveMouse(SWindow* w, POINT pt) {
  SHostWnd* host = HostOf(w);
  if (!host || !qx::soui::XWindowOf(host->m_hWnd) || !qx::soui::XMove(pt)) qx::soui::MoveTo(pt);
}

// The widget's descendants in tree order (not the widget itself).
void Descendants(SWindow* w, const std::function<void(SWindow*)>& each) {
  for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
    each(c);
    Descendants(c, each);
  }
}

// A combo box's or a list box's items; false for any other widget.
bool Items(SWindow* w, std::vector<std::wstring>* items) {
  items->clear();
  if (auto* combo = sobj_cast<SComboBase>(w)) {
    for (int i = 0; i < combo->GetCount(); ++i) items->push_back(combo->GetLBText(i).c_str());
    return true;
  }
  if (auto* list = sobj_cast<SListBox>(w)) {
    for (int i = 0; i < list->GetCount(); ++i) items->push_back(list->GetText(i).c_str());
    return true;
  }
  return false;
}

std::wstring Joined(const std::vector<std::wstring>& parts, const wchar_t* between) {
  std::wstring all;
  for (size_t i = 0; i < parts.size(); ++i) all += (i ? between : L"") + parts[i];
  return all;
}

// "TITLE | LINES | BUTTONS": the dialog's title, its other texts line by line, the labels of its
// visible buttons in layout order.
std::wstring DialogSummary(SHostWnd* host) {
  std::vector<std::wstring> lines, buttons;
  std::wstring title;
  Descendants(host, [&](SWindow* w) {
    if (!w->IsVisible(TRUE)) return;
    const std::wstring text = w->GetWindowText().c_str();
    if (sobj_cast<SButton>(w)) {
      if (!text.empty()) buttons.push_back(text);
    } else if (sobj_cast<SStatic>(w)) {
      if (std::wstring(w->GetName()) == L"text_title") {
        title = text;
        return;
      }
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
      }
    }
  });
  return title + L" | " + Joined(lines, L" | ") + L" | " + Joined(buttons, L" ");
}

std::wstring StepText(const std::string& utf8) { return qx::utf8::Decode(utf8); }
std::wstring SizeText(SIZE sz) { return std::to_wstring(sz.cx) + L"x" + std::to_wstring(sz.cy); }

}  // namespace

struct StepBuilder::Impl {
  StepReport report;
  std::vector<std::function<void()>> steps;
  MessageWatch watch;
  bool watching = false;
  SHostWnd* shotHost = nullptr;
  // ModalSerial() when the running step and the one before it began, for --wait-dialog.
  int currentStart = 0, previousStart = 0;

  void Fail(const std::wstring& why) const {
    if (report.fail) report.fail(why);
  }
  void Out(const std::wstring& line) const {
    if (report.out) report.out(line);
  }
  SWindow* Widget(const std::wstring& name) const {
    SWindow* w = Find(name);
    if (!w) Fail(L"no widget " + name);
    return w;
  }
  std::string Png(const std::string& given) const { return report.png ? report.png(given) : given; }

  void Click(const std::wstring& name) {
    steps.push_back([this, name] {
      if (!testing::Click(name)) return Fail(L"no visible widget " + name);
      PumpUntilIdle();
    });
  }
  void Set(const std::wstring& name, const std::wstring& attr, const std::wstring& value) {
    steps.push_back([this, name, attr, value] {
      SWindow* w = Widget(name);
      if (w && FAILED(w->SetAttribute(attr, value, FALSE))) Fail(L"the widget " + name + L" refused " + attr);
      PumpUntilIdle();
    });
  }
  void Hover(const std::wstring& name) {
    steps.push_back([this, name] {
      SWindow* w = Widget(name);
      if (!w) return;
      POINT pt = ScreenCentre(w);
      // Two moves: the host sees the mouse arrive, then rest at the centre.
      MoveMouse(w, POINT{pt.x - 1, pt.y - 1});
      MoveMouse(w, pt);
      PumpUntilIdle();
    });
  }
  void KeyStep(DWORD acc) {
    steps.push_back([acc] {
      Key(LOWORD(acc), HIWORD(acc));
      PumpUntilIdle();
    });
  }
  void TypeStep(const std::wstring& text) {
    steps.push_back([text] {
      Type(text);
      PumpUntilIdle();
    });
  }
  void AdvanceStep(UINT ms) {
    steps.push_back([ms] {
      if (qx::clock::CurrentMode() == qx::clock::Mode::Manual)
        Advance(ms);
      else
        WaitStep([] { return false; }, ms, [](bool) {});
    });
  }
  void WaitMsg(UINT msg, UINT ms) {
    steps.push_back([this, msg, ms] {
      const std::wstring n = std::to_wstring(msg);
      WaitStep([this, msg] { return watch.Take(msg); }, ms,
               [this, n, ms](bool met) {
                 if (!met) return Fail(L"no message " + n + L" within " + std::to_wstring(ms) + L" ms");
                 Out(L"message " + n);
               });
    });
  }
  void ComposeStep(const std::wstring& reading, const std::wstring& result) {
    steps.push_back([reading, result] {
      Compose(reading.c_str(), result.c_str());
      PumpUntilIdle();
    });
  }
  void WaitWidget(const std::wstring& name, UINT ms) {
    steps.push_back([this, name, ms] {
      auto shown = [name] {
        SWindow* w = Find(name);
        SHostWnd* host = HostOf(w);
        return w && host && w->IsVisible(TRUE) && IsWindowVisible(host->m_hWnd);
      };
      WaitStep(shown, ms, [this, name, ms](bool met) {
        if (!met) return Fail(L"no shown " + name + L" within " + std::to_wstring(ms) + L" ms");
        Out(L"shown " + name);
      });
    });
  }
  void WaitEnabled(const std::wstring& name, UINT ms) {
    steps.push_back([this, name, ms] {
      auto enabled = [name] {
        SWindow* w = Find(name);
        return w && !w->IsDisabled(TRUE);
      };
      WaitStep(enabled, ms, [this, name, ms](bool met) {
        if (!met) return Fail(L"no enabled " + name + L" within " + std::to_wstring(ms) + L" ms");
        Out(L"enabled " + name);
      });
    });
  }
  void WaitItems(const std::wstring& name, UINT ms) {
    steps.push_back([this, name, ms] {
      auto items = std::make_shared<std::vector<std::wstring>>();
      auto filled = [name, items] {
        SWindow* w = Find(name);
        return w && Items(w, items.get()) && !items->empty();
      };
      WaitStep(filled, ms, [this, name, ms, items](bool met) {
        if (!met) return Fail(L"no items in " + name + L" within " + std::to_wstring(ms) + L" ms");
        Out(L"items " + name + L" " + std::to_wstring(items->size()));
        for (size_t i = 0; i < items->size(); ++i) Out(L"item " + std::to_wstring(i) + L" " + (*items)[i]);
      });
    });
  }
  void Enabled(const std::wstring& name) {
    steps.push_back([this, name] {
      if (SWindow* w = Widget(name)) Out(L"enabled " + name + (w->IsDisabled(TRUE) ? L" 0" : L" 1"));
    });
  }
  void Texts(const std::wstring& name) {
    steps.push_back([this, name] {
      SWindow* w = Widget(name);
      if (!w) return;
      std::vector<std::wstring> texts;
      Descendants(w, [&](SWindow* c) {
        if (sobj_cast<SStatic>(c) && !sobj_cast<SButton>(c)) texts.push_back(c->GetWindowText().c_str());
      });
      Out(L"texts " + name + L" " + Joined(texts, L" | "));
    });
  }
  // A modal dialog whose loop started after the step before this one had begun.
  void WaitDialog(UINT ms) {
    steps.push_back([this, ms] {
      const int since = previousStart;
      auto opened = [since] {
        SHostWnd* host = internal::HostFromHwnd(ModalStartedAfter(since));
        return host && host->FindChildByName(L"text_title");
      };
      // The dialog it waits for may open only once the one it starts in has ended.
      WaitStep(opened, ms, [this, since, ms](bool met) {
        if (!met) return Fail(L"no new dialog within " + std::to_wstring(ms) + L" ms");
        Out(L"dialog " + DialogSummary(internal::HostFromHwnd(ModalStartedAfter(since))));
      });
    });
  }
  void Text(const std::wstring& name) {
    steps.push_back([this, name] {
      if (SWindow* w = Widget(name)) Out(L"text " + name + L" " + ShownText(w));
    });
  }
  // The host's window exists only when the step runs.
  void ShotStep(const std::string& png) {
    steps.push_back([this, png] {
      SHostWnd* host = shotHost ? shotHost : CurrentHost();
      const std::string file = Png(png);
      SIZE sz{};
      if (!host || !host->m_hWnd) return Fail(L"no host to shoot");
      if (file.empty() || !Shot(host->m_hWnd, file, &sz)) return Fail(L"cannot write " + StepText(png));
      Out(L"shot " + StepText(file) + L" " + SizeText(sz));
    });
  }
  // The back buffer as the update regions left it, then the whole host painted again into a second
  // file (PNG's name with ".full" before ".png"), in one step so that no timer runs between them:
  // any pixel that differs was left by an earlier frame.
  void RepaintShotStep(const std::string& png) {
    steps.push_back([this, png] {
      SHostWnd* host = shotHost ? shotHost : CurrentHost();
      const std::string file = Png(png);
      if (!host || !host->m_hWnd) return Fail(L"no host to shoot");
      const std::string full = file.size() > 4 ? file.substr(0, file.size() - 4) + ".full.png" : file + ".full.png";
      SIZE sz{};
      if (file.empty() || !Shot(host->m_hWnd, file, &sz)) return Fail(L"cannot write " + StepText(png));
      InvalidateRect(host->m_hWnd, nullptr, FALSE);
      if (!Shot(host->m_hWnd, full, &sz)) return Fail(L"cannot write " + StepText(full));
      Out(L"shot " + StepText(file) + L" " + StepText(full) + L" " + SizeText(sz));
    });
  }
  void Screen(const std::string& png) {
    steps.push_back([this, png] {
      PumpUntilIdle();
      const std::string file = Png(png);
      SIZE sz{};
      if (file.empty() || !ScreenShot(file, &sz)) return Fail(L"cannot write " + StepText(png));
      Out(L"screen " + StepText(file) + L" " + SizeText(sz));
    });
  }
};

StepBuilder::StepBuilder(StepReport report) : impl_(std::make_unique<Impl>()) { impl_->report = std::move(report); }

StepBuilder::~StepBuilder() {
  if (impl_->watching && GetAppMsgLoop()) GetAppMsgLoop()->RemoveMessageFilter(&impl_->watch);
}

StepBuilder::Parsed StepBuilder::Parse(const std::vector<std::string>& words, size_t* i, std::string* why) {
  const std::string& a = words[*i];
  auto more = [&](size_t n) { return *i + n < words.size(); };
  auto number = [&](const char* what, const std::string& text) {
    return qxtools::ParseNumber(what, text, 0x7FFFFFFF, 0, why);
  };
  Impl& s = *impl_;
  if (a == "--click" && more(1)) {
    s.Click(StepText(words[++*i]));
  } else if (a == "--shot" && more(1)) {
    s.ShotStep(words[++*i]);
  } else if (a == "--set" && more(3)) {
    s.Set(StepText(words[*i + 1]), StepText(words[*i + 2]), StepText(words[*i + 3]));
    *i += 3;
  } else if (a == "--hover" && more(1)) {
    s.Hover(StepText(words[++*i]));
  } else if (a == "--key" && more(1)) {
    DWORD acc = SAccelerator::TranslateAccelKey(StepText(words[++*i]).c_str());
    if (!acc) return *why = "the --key " + qxtools::Shown(words[*i]) + " is no key", Parsed::kRefused;
    s.KeyStep(acc);
  } else if (a == "--type" && more(1)) {
    s.TypeStep(StepText(words[++*i]));
  } else if (a == "--advance" && more(1)) {
    auto ms = number("the --advance milliseconds", words[++*i]);
    if (!ms) return Parsed::kRefused;
    s.AdvanceStep(static_cast<UINT>(*ms));
  } else if (a == "--wait-msg" && more(2)) {
    auto msg = number("the --wait-msg message", words[*i + 1]);
    auto ms = msg ? number("the --wait-msg milliseconds", words[*i + 2]) : std::nullopt;
    if (!ms) return Parsed::kRefused;
    s.WaitMsg(static_cast<UINT>(*msg), static_cast<UINT>(*ms));
    *i += 2;
  } else if (a == "--compose" && more(1)) {
    std::wstring both = StepText(words[++*i]);
    size_t colon = both.find(L':');
    if (colon == std::wstring::npos)
      return *why = "the --compose " + qxtools::Shown(words[*i]) + " is not READING:RESULT", Parsed::kRefused;
    s.ComposeStep(both.substr(0, colon), both.substr(colon + 1));
  } else if (a == "--text" && more(1)) {
    s.Text(StepText(words[++*i]));
  } else if ((a == "--wait-widget" || a == "--wait-items" || a == "--wait-enabled") && more(2)) {
    auto ms = number(("the " + a + " milliseconds").c_str(), words[*i + 2]);
    if (!ms) return Parsed::kRefused;
    if (a == "--wait-widget")
      s.WaitWidget(StepText(words[*i + 1]), static_cast<UINT>(*ms));
    else if (a == "--wait-enabled")
      s.WaitEnabled(StepText(words[*i + 1]), static_cast<UINT>(*ms));
    else
      s.WaitItems(StepText(words[*i + 1]), static_cast<UINT>(*ms));
    *i += 2;
  } else if (a == "--enabled" && more(1)) {
    s.Enabled(StepText(words[++*i]));
  } else if (a == "--texts" && more(1)) {
    s.Texts(StepText(words[++*i]));
  } else if (a == "--wait-dialog" && more(1)) {
    auto ms = number("the --wait-dialog milliseconds", words[++*i]);
    if (!ms) return Parsed::kRefused;
    s.WaitDialog(static_cast<UINT>(*ms));
  } else if (a == "--repaint-shot" && more(1)) {
    s.RepaintShotStep(words[++*i]);
  } else if (a == "--screen" && more(1)) {
    s.Screen(words[++*i]);
  } else {
    return Parsed::kNotAStep;
  }
  return Parsed::kStep;
}

void StepBuilder::Add(std::function<void()> step) { impl_->steps.push_back(std::move(step)); }

void StepBuilder::SetShotHost(SHostWnd* host) { impl_->shotHost = host; }

void StepBuilder::WatchMessages() {
  if (impl_->watching || !GetAppMsgLoop()) return;
  GetAppMsgLoop()->AddMessageFilter(&impl_->watch);
  impl_->watching = true;
}

std::vector<std::function<void()>> StepBuilder::Take() {
  std::vector<std::function<void()>> steps;
  for (auto& step : impl_->steps)
    steps.push_back([s = impl_.get(), step = std::move(step)] {
      s->previousStart = s->currentStart;
      s->currentStart = ModalSerial();
      step();
    });
  impl_->steps.clear();
  return steps;
}

}  // namespace SOUI::testing
