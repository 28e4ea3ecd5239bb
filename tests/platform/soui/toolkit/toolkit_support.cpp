#include "toolkit_support.h"

#include "qx/debugout.h"

namespace toolkittest {

void ToolkitTest::SetUp() {
  app_ = std::make_unique<SApplication>(factory_.render, GetModuleHandleW(nullptr), L"TestHost");
  ASSERT_TRUE(CreateResProvider(RES_PE, reinterpret_cast<IObjRef**>(&provider_)));
  provider_->Init(reinterpret_cast<WPARAM>(GetModuleHandleW(nullptr)), 0);
  ASSERT_TRUE(app_->AddResProvider(provider_, L"uidef:xml_init"));
}

void ToolkitTest::TearDown() {
  app_.reset();
  SLayoutSize::setDefUnit(SLayoutSize::px);
}

std::unique_ptr<SRootWindow> ToolkitTest::Load(const std::string& xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str()));
  auto root = std::make_unique<SRootWindow>();
  EXPECT_TRUE(root->InitFromXml(doc.child("SOUI")));
  return root;
}

std::unique_ptr<SRootWindow> ToolkitTest::Tree(const std::wstring& children, int w, int h) {
  return Load("<SOUI width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"><root>" + XmlU(children) +
              "</root></SOUI>");
}

std::string Rect(SWindow* w) {
  if (!w) return "missing";
  RECT r = w->GetWindowRect();
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," +
         std::to_string(r.bottom - r.top);
}

LogLines::LogLines() {
  id_ = qx::debugout::Listen([this](const std::wstring& text) { lines.push_back(text); });
}
LogLines::~LogLines() { qx::debugout::Unlisten(id_); }

}  // namespace toolkittest
