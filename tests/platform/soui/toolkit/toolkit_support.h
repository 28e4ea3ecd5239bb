// The toolkit over the test program's own resources (tests/fixtures/soui).
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <memory>
#include <string>
#include <vector>

#include "../draw_support.h"
#include "souistd.h"

namespace toolkittest {

using namespace SOUI;

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A headless tree from a whole layout text (<SOUI>…</SOUI>).
  std::unique_ptr<SRootWindow> Load(const std::string& xml);
  // A root with the children of a fragment, laid out at w x h.
  std::unique_ptr<SRootWindow> Tree(const std::wstring& children, int w = 400, int h = 300);

  drawtest::Factory factory_;
  std::unique_ptr<SApplication> app_;
  CAutoRefPtr<IResProvider> provider_;
};

// "x,y,w,h" of a window.
std::string Rect(SWindow* w);
// Text lines the toolkit logged while the object lives.
class LogLines {
 public:
  LogLines();
  ~LogLines();
  std::vector<std::wstring> lines;

 private:
  int id_;
};

}  // namespace toolkittest
