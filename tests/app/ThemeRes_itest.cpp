// The program's own resources: well-formed, valid images, and the whole theme loading through
// qxdev start theme.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "../support/run_tool.h"
#include "test_paths.h"

namespace {

const std::string kResources = qx::test::SourceDir() + "/resources/";

TEST(ProgramResources, EveryXmlIsWellFormedAndEveryPngChecks) {
  pugi::xml_document index;
  ASSERT_TRUE(index.load_file((kResources + "index.xml").c_str()));
  int xml = 0, png = 0;
  for (pugi::xml_node type : index.child("resource").children())
    for (pugi::xml_node file : type.children("file")) {
      std::string path = kResources + file.attribute("path").value();
      SCOPED_TRACE(path);
      if (path.ends_with(".xml")) {
        auto r = qx::test::RunProgram("/usr/bin/xmllint", {"--noout", path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ++xml;
      } else if (path.ends_with(".png")) {
        auto r = qx::test::RunProgram("/usr/bin/pngcheck", {"-q", path});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        ++png;
      }
    }
  EXPECT_GT(xml, 0);
  EXPECT_GT(png, 0);
}

TEST(ProgramResources, TheThemeAndTheSystemSkinsLoad) {
  auto r = qx::test::RunTool("qxdev", {"start", "theme"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "themes: default dark panda\n");
  EXPECT_NE(r.out.find("skins="), std::string::npos);
  EXPECT_NE(r.out.find(" widgets="), std::string::npos);
}

}  // namespace
