// resgen --names on small indexes: the resource-name tables in index order, the widget ids, and
// every refusal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "../support/run_tool.h"

namespace {

namespace fs = std::filesystem;

class ResgenNames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("resgen_names_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Put(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::trunc) << text; }
  // The index of the files given (type, name, file text), one section per type in that order.
  qx::test::ToolResult Generate(const std::vector<std::array<std::string, 3>>& files) {
    std::string index = "<resource>", type;
    for (size_t i = 0; i < files.size(); ++i) {
      const auto& [t, name, text] = files[i];
      if (t != type) index += (type.empty() ? "" : "</" + type + ">") + "<" + t + ">";
      type = t;
      Put("f" + std::to_string(i) + ".xml", text);
      index += "<file name='" + name + "' path='f" + std::to_string(i) + ".xml'/>";
    }
    index += (type.empty() ? "" : "</" + type + ">") + "</resource>";
    Put("index.xml", index);
    fs::remove(dir_ / "R.h");
    return qx::test::RunTool(
        "resgen", {"--names", (dir_ / "index.xml").string(), (dir_ / "R.h").string(), (dir_ / "R.cpp").string()});
  }
  std::string Read(const char* name) {
    std::ifstream in(dir_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // "name id" lines of the generated widget-name table, in table order.
  std::string Table() {
    std::string cpp = Read("R.cpp"), out;
    std::istringstream lines(cpp.substr(0, cpp.find("};")));
    for (std::string line; std::getline(lines, line);) {
      size_t q = line.find("{L\"");
      if (q == std::string::npos) continue;
      size_t end = line.find('"', q + 3);
      out += line.substr(q + 3, end - q - 3) + " " + line.substr(end + 3, line.find('}') - end - 3) + "\n";
    }
    return out;
  }
  fs::path dir_;
};

TEST_F(ResgenNames, LayoutsThenSharedLayoutsNumberNamesByFirstAppearanceAndKeepExplicitIds) {
  auto r = Generate({
      {"UIDEF", "XML_INIT", "<UIDEF/>"},
      {"LAYOUTGLOBAL", "shared", "<SOUI><root><window name='wnd_shared'/><text name='caption'/></root></SOUI>"},
      {"LAYOUT", "XML_MAIN",
       "<SOUI><style><class name='cls_not_a_widget'/></style>"
       "<root name='root'><text name='text_show_tip'/><button name='btn_notebook' id='11'/>"
       "<window name='imgLogo'><img name='img_head'/></window></root></SOUI>"},
      {"LAYOUT", "XML_TIP", "<SOUI><root name='root'><button name='btn_computer_diy' id='10'/></root></SOUI>"},
      {"values", "string", "<string/>"},
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Ordinal order: upper-case letters before "_", "_" before lower-case ones.
  EXPECT_EQ(Table(),
            "_name_start 65535\n"
            "btn_computer_diy 10\n"
            "btn_notebook 11\n"
            "caption 65541\n"
            "imgLogo 65538\n"
            "img_head 65539\n"
            "root 65536\n"
            "text_show_tip 65537\n"
            "wnd_shared 65540\n");
  std::string h = Read("R.h"), cpp = Read("R.cpp");
  // The tables in index order, each entry "TYPE:NAME".
  size_t uidef = h.find("} uidef;"), global = h.find("} layoutglobal;"), layout = h.find("} layout;"),
         values = h.find("} values;"), name = h.find("} name;");
  EXPECT_LT(uidef, global);
  EXPECT_LT(global, layout);
  EXPECT_LT(layout, values);
  EXPECT_LT(values, name);
  EXPECT_NE(h.find("const wchar_t* XML_MAIN;\n    const wchar_t* XML_TIP;"), std::string::npos) << h;
  EXPECT_NE(cpp.find("L\"LAYOUT:XML_MAIN\",\n        L\"LAYOUT:XML_TIP\","), std::string::npos) << cpp;
  EXPECT_NE(h.find("kWidgetNameIdCount = 9;"), std::string::npos);
  EXPECT_NE(cpp.find("WidgetNameIdTable[8].strName,"), std::string::npos);
}

TEST_F(ResgenNames, ResourceNamesThatAreNoIdentifiersBecomeMembersAndKeepTheirText) {
  auto r = Generate({{"RESDATA", "#200", "<x/>"}, {"LAYOUT", "sub:name", "<SOUI/>"}, {"LANGGLOBAL", "中文", "<x/>"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string h = Read("R.h"), cpp = Read("R.cpp");
  EXPECT_NE(h.find("const wchar_t* _200;"), std::string::npos);
  EXPECT_NE(h.find("const wchar_t* sub_name;"), std::string::npos);
  EXPECT_NE(cpp.find("L\"RESDATA:#200\""), std::string::npos);
  EXPECT_NE(cpp.find("L\"LAYOUT:sub:name\""), std::string::npos);
  EXPECT_NE(cpp.find("L\"LANGGLOBAL:\\U00004E2D\\U00006587\""), std::string::npos);
}

TEST_F(ResgenNames, RefusesWhatWouldBreakTheTableAndWritesNothing) {
  const std::string long63(63, 'a'), long64(64, 'a');
  const struct {
    const char* what;
    std::string layout;
    int exit;
    const char* message;
  } cases[] = {
      {"63 characters", "<root><window name='" + long63 + "'/></root>", 0, ""},
      {"64 characters", "<root><window name='" + long64 + "'/></root>", 1, "longer than 63"},
      {"a dash", "<root><window name='btn-ok'/></root>", 1, "no identifier"},
      {"a leading digit", "<root><window name='1st'/></root>", 1, "no identifier"},
      {"a keyword", "<root><window name='delete'/></root>", 1, "no identifier"},
      {"the first record's name", "<root><window name='_name_start'/></root>", 1, "no identifier"},
      {"one name, two ids", "<root><window name='a' id='1'/><window name='a' id='2'/></root>", 1, "ids 1 and 2"},
      {"one name, its id twice", "<root><window name='a' id='1'/><window name='a' id='1'/></root>", 0, ""},
      {"one id, two names", "<root><window name='a' id='7'/><window name='b' id='7'/></root>", 1, "id 7 on"},
      {"an explicit id on a counted one", "<root><window name='a'/><window name='b' id='65536'/></root>", 1,
       "id 65536 on"},
      {"the first record's id", "<root><window name='a' id='65535'/></root>", 1, "id 65535 on"},
      {"an id that is no number", "<root><window name='a' id='1x'/></root>", 1, "no number"},
      {"not XML", "<root><window name='a'>", 1, "LAYOUT:XML_MAIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Generate({{"LAYOUT", "XML_MAIN", "<SOUI>" + c.layout + "</SOUI>"}});
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists(dir_ / "R.h"), c.exit == 0);
  }
}

}  // namespace
