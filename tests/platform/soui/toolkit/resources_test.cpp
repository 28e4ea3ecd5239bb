// The bundled resources: FindResourceW and friends, providers, XML loading, the generator.
#include "toolkit_support.h"

#include <filesystem>
#include <fstream>

#include "../../../support/run_tool.h"
#include "qx/testing.h"

namespace toolkittest {
namespace {

using ResourcesTest = ToolkitTest;

TEST_F(ResourcesTest, FindResourceByIdAndName) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(200), L"RESDATA");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(FindResourceW(nullptr, L"#200", L"resdata"), r);
  EXPECT_EQ(SizeofResource(nullptr, r), 5000u);
  auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, r)));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[4999], (4999 * 7 + 3) % 256);
  EXPECT_FALSE(FreeResource(LoadResource(nullptr, r)));

  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(201), L"RESDATA"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceW(nullptr, L"XML_INIT", L"NOTYPE"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
}

TEST_F(ResourcesTest, ProviderBuffers) {
  EXPECT_TRUE(provider_->HasResource(L"uidef", L"xml_init"));
  EXPECT_FALSE(provider_->HasResource(L"UIDEF", L"nosuch"));
  size_t n = provider_->GetRawBufferSize(L"RESDATA", L"#200");
  EXPECT_EQ(n, 5000u);
  std::vector<char> buf(n);
  EXPECT_TRUE(provider_->GetRawBuffer(L"resdata", L"#200", buf.data(), n));
  EXPECT_FALSE(provider_->GetRawBuffer(L"RESDATA", L"#200", buf.data(), n - 1));
  EXPECT_FALSE(provider_->GetRawBuffer(L"RESDATA", L"#999", buf.data(), n));
  EXPECT_EQ(provider_->GetRawBufferSize(L"RESDATA", L"#999"), 0u);

  CAutoRefPtr<IBitmap> bmp;
  bmp.Attach(provider_->LoadImage(L"png", L"STATES4"));
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->Width(), 40u);
  EXPECT_EQ(provider_->LoadImage(L"RESDATA", L"#200"), nullptr);  // not an image
  HICON icon = app_->LoadIcon(L"ICON_LOGO:32");
  EXPECT_NE(icon, nullptr);
  if (icon) DestroyIcon(icon);
  EXPECT_EQ(app_->LoadIcon(L"NO_ICON:16"), nullptr);
  EXPECT_EQ(app_->LoadImage(L"states4"), nullptr);  // an image needs its type
}

TEST_F(ResourcesTest, XmlDocumentsByAddress) {
  pugi::xml_document doc;
  EXPECT_TRUE(app_->LoadXmlDocument(doc, L"layout:SAMPLE"));
  EXPECT_TRUE(doc.child("SOUI"));
  EXPECT_TRUE(app_->LoadXmlDocument(doc, L"sample"));  // bare: a layout
  EXPECT_TRUE(app_->LoadXmlDocument(doc, L"LAYOUT:sub:name"));
  EXPECT_TRUE(doc.child("include").child("window"));
  EXPECT_FALSE(app_->LoadXmlDocument(doc, L"LAYOUT:nosuch"));
  EXPECT_FALSE(app_->LoadXmlDocument(doc, L"RESDATA:#200"));  // not XML

  // The newest provider answers first; removing it brings the older one back.
  CAutoRefPtr<IResProvider> second;
  ASSERT_TRUE(CreateResProvider(RES_PE, reinterpret_cast<IObjRef**>(&second)));
  second->Init(0, 0);
  EXPECT_TRUE(app_->AddResProvider(second, nullptr));
  EXPECT_EQ(app_->GetHeadResProvider(), second.Get());
  EXPECT_TRUE(app_->RemoveResProvider(second));
  EXPECT_FALSE(app_->RemoveResProvider(second));
  EXPECT_EQ(app_->GetHeadResProvider(), provider_.Get());
}

// A folder with an index.xml in the generator's form, read through the file calls.
TEST_F(ResourcesTest, AFolderProviderReadsItsIndexAndKeepsPathsInsideTheFolder) {
  qx::test::TempMachine m;
  const std::string folder = m.Path("drives/C/res");
  std::filesystem::create_directories(folder + "/layouts");
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder + "/" + name, std::ios::binary) << text;
  };
  write("layouts/main.xml", "<SOUI><root/></SOUI>");
  write("index.xml",
        "<resource><LAYOUT><file name=\"XML_MAIN\" path=\"layouts/main.xml\"/></LAYOUT>"
        "<PNG><file name=\"gone\" path=\"layouts/none.png\"/></PNG></resource>");
  CAutoRefPtr<IResProvider> folderProvider;
  ASSERT_TRUE(CreateResProvider(RES_FILE, reinterpret_cast<IObjRef**>(&folderProvider)));
  ASSERT_TRUE(folderProvider->Init(reinterpret_cast<WPARAM>(L"C:\\res"), 0));
  EXPECT_TRUE(folderProvider->HasResource(L"layout", L"xml_main"));
  EXPECT_EQ(folderProvider->GetRawBufferSize(L"LAYOUT", L"XML_MAIN"), 20u);
  EXPECT_EQ(folderProvider->GetRawBufferSize(L"PNG", L"gone"), 0u);  // listed, but no file
  EXPECT_EQ(folderProvider->LoadImage(L"PNG", L"gone"), nullptr);
  ASSERT_TRUE(app_->AddResProvider(folderProvider, nullptr));
  pugi::xml_document doc;
  EXPECT_TRUE(app_->LoadXmlDocument(doc, L"LAYOUT:XML_MAIN"));
  EXPECT_TRUE(doc.child("SOUI"));
  app_->RemoveResProvider(folderProvider);

  struct Case {
    const char* what;
    const char* index;  // null: no index.xml
  } cases[] = {
      {"no index", nullptr},
      {"not XML", "<resource>"},
      {"a path out of the folder", "<resource><X><file name=\"a\" path=\"../secret.txt\"/></X></resource>"},
      {"an absolute path", "<resource><X><file name=\"a\" path=\"C:/Windows/win.ini\"/></X></resource>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder + "/index.xml");
    if (c.index) write("index.xml", c.index);
    CAutoRefPtr<IResProvider> p;
    ASSERT_TRUE(CreateResProvider(RES_FILE, reinterpret_cast<IObjRef**>(&p)));
    EXPECT_FALSE(p->Init(reinterpret_cast<WPARAM>(L"C:\\res\\"), 0));
  }
}

TEST_F(ResourcesTest, TranslatorLanguages) {
  CAutoRefPtr<ITranslatorMgr> mgr;
  ASSERT_TRUE(CreateTranslatorMgr(reinterpret_cast<IObjRef**>(&mgr)));
  app_->SetTranslator(mgr);
  pugi::xml_document en, extra;
  ASSERT_TRUE(app_->LoadXmlDocument(en, L"LANG:en"));
  ASSERT_TRUE(app_->LoadXmlDocument(extra, L"LANG:extra"));
  CAutoRefPtr<ITranslator> t1, t2;
  ASSERT_TRUE(mgr->CreateTranslator(&t1));
  ASSERT_TRUE(mgr->CreateTranslator(&t2));
  pugi::xml_node n1 = en.child("language"), n2 = extra.child("language");
  EXPECT_TRUE(t1->Load(&n1, LD_XML));
  EXPECT_TRUE(t2->Load(&n2, LD_XML));
  wchar_t name[64];
  t1->GetName(name);
  EXPECT_STREQ(name, L"en");
  EXPECT_TRUE(mgr->InstallTranslator(t1));
  EXPECT_TRUE(mgr->InstallTranslator(t2));
  EXPECT_EQ(mgr->tr(L"确认", L"text"), L"OK");
  EXPECT_EQ(mgr->tr(L"取消", L"text"), L"Cancel");  // no context
  EXPECT_EQ(mgr->tr(L"提示", L"text"), L"Notice");
  EXPECT_EQ(mgr->tr(L"提示", L"other"), L"提示");
  EXPECT_EQ(mgr->GetFontFace(), L"DejaVu Sans");

  pugi::xml_document doc;
  doc.load_string("<SOUI trCtx='text'><root><text name='t'>确认</text></root></SOUI>");
  SRootWindow root;
  ASSERT_TRUE(root.InitFromXml(doc.child("SOUI")));
  EXPECT_EQ(root.FindChildByName(L"t")->GetWindowText(), L"OK");
  EXPECT_EQ(root.FindChildByName(L"t")->GetWindowText(TRUE), L"确认");
  EXPECT_TRUE(mgr->UninstallTranslator(L"en"));
  EXPECT_EQ(root.FindChildByName(L"t")->GetWindowText(), L"确认");
  app_->SetTranslator(nullptr);
}

// tools/resgen refuses what would make a broken bundle.
TEST(ResourceGenerator, Failures) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("resgen_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a.txt") << "a";
  const struct {
    const char* what;
    const char* index;
    int exit;
  } cases[] = {
      {"good", "<resource><T><file name='a' path='a.txt'/></T></resource>", 0},
      {"missing file", "<resource><T><file name='a' path='b.txt'/></T></resource>", 1},
      {"same name in another case",
       "<resource><T><file name='a' path='a.txt'/></T><t><file name='A' path='a.txt'/></t></resource>", 1},
      {"no path", "<resource><T><file name='a'/></T></resource>", 1},
      {"not xml", "<resource><T>", 1},
      {"other root", "<resources/>", 1},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "index.xml", std::ios::trunc) << c.index;
    auto r = qx::test::RunTool("resgen",
                               {(dir / "index.xml").string(), (dir / "out.S").string(), (dir / "index.txt").string()});
    EXPECT_EQ(r.exitCode, c.exit) << c.what << ": " << r.err;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace toolkittest
