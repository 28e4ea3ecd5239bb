#include "SrvProduct.h"

#include <gtest/gtest.h>

#include "qx/testing.h"

namespace {

std::string Mirror(const std::string& members) { return "{" + members + "}"; }

TEST(ParseMirrorList, KeepsOnlyWhatTheCatalogueShapeAllows) {
  const std::string good = R"({"system_val":"win10","data":[{"mirror_val":"a","arch":"amdx64"}]})";
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> systems;  // system_val of each system kept
  } cases[] = {
      {"result []", R"({"code":200,"result":[]})", {}},
      {"code as a string", R"({"code":"200","result":[)" + good + "]}", {}},
      {"code missing", R"({"result":[)" + good + "]}", {}},
      {"code 500", R"({"code":500,"result":[)" + good + "]}", {}},
      {"not JSON", "<html>", {}},
      {"an array root", "[" + good + "]", {}},
      {"result an object", R"({"code":200,"result":{}})", {}},
      {"data an object drops that system only",
       R"({"code":200,"result":[{"system_val":"win7","data":{}},)" + good + "]}",
       {"win10"}},
      {"a system with a string index drops that system only",
       R"({"code":200,"result":[{"system_val":"win8","data":[{"mirror_index":"1"}]},)" + good + "]}",
       {"win10"}},
      {"an element that is not an object", R"({"code":200,"result":[7,)" + good + "]}", {"win10"}},
      {"all x86: kept, empty", R"({"code":200,"result":[{"system_val":"win7","data":[{"arch":"x86"}]}]})", {"win7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> got;
    for (const auto& s : CSrvProduct::ParseMirrorList(c.body)) got.push_back(s.system_val);
    EXPECT_EQ(got, c.systems);
  }
}

TEST(ParseMirrorList, SaysWhatMadeAnAnswerOrASystemUnreadable) {
  const std::string good = R"({"system_val":"win10","data":[{"mirror_val":"a","arch":"amdx64"}]})";
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> problems;
    size_t systems;
  } cases[] = {
      {"not JSON",
       "<html>",
       {"not JSON: parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: "
        "'<'"},
       0},
      {"cut short",
       R"({"code":200,"result":[)" + good.substr(0, 20),
       {"not JSON: parse error at line 1, column 43: syntax error while parsing value - invalid string: missing "
        "closing quote; last read: '\"win10'"},
       0},
      {"empty",
       "",
       {"not JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end "
        "of input; expected '[', '{', or a literal"},
       0},
      {"an array root", "[" + good + "]", {"the answer: array, not an object"}, 0},
      {"code as a string", R"({"code":"200","result":[)" + good + "]}", {"code: string, not an integer"}, 0},
      {"code missing", R"({"result":[]})", {"code: missing"}, 0},
      {"code 500", R"({"code":500,"result":[]})", {"code: 500, not 200"}, 0},
      {"result an object", R"({"code":200,"result":{}})", {"result: object, not an array"}, 0},
      {"a system that is a number",
       R"({"code":200,"result":[7,)" + good + "]}",
       {"result[0]: number, not an object; system left out"},
       1},
      {"data missing",
       R"({"code":200,"result":[{"system_val":"win7"},)" + good + "]}",
       {"result[0].data: missing; system left out"},
       1},
      {"a string size",
       R"({"code":200,"result":[)" + good + R"(,{"data":[{},{"mirror_size":"12"}]}]})",
       {"result[1].data[1].mirror_size: string, not a number; system left out"},
       1},
      {"a numeric name",
       R"({"code":200,"result":[{"system_name":10,"data":[]}]})",
       {"result[0].system_name: number, not a string; system left out"},
       0},
      {"a readable answer", R"({"code":200,"result":[)" + good + "]}", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> problems;
    EXPECT_EQ(CSrvProduct::ParseMirrorList(c.body, &problems).size(), c.systems);
    EXPECT_EQ(problems, c.problems);
  }
}

TEST(ParseMirrorList, DropsExactlyX86AndZeroesMissingNumbers) {
  auto catalogue = CSrvProduct::ParseMirrorList(
      R"({"code":200,"result":[{"system_val":"win10","system_name":"Windows 10","data":[)" +
      Mirror(R"("mirror_val":"a","arch":"x86")") + "," + Mirror(R"("mirror_val":"b","arch":"X86")") + "," +
      Mirror(R"("mirror_val":"c","arch":"x86 ")") + "," +
      Mirror(R"("mirror_val":"d","arch":"amdx64","is_recommend":1,"mirror_index":3,"mirror_size":5000000000,)"
             R"("mirror_version":19045,"version":"22H2")") +
      "," + Mirror(R"("mirror_val":"e","is_recommend":2)") + "]}]}");
  ASSERT_EQ(catalogue.size(), 1u);
  const auto& data = catalogue[0].data;
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(data[0].mirror_val, "b");
  EXPECT_EQ(data[1].mirror_val, "c");
  EXPECT_EQ(data[2].mirror_size, 5000000000);
  EXPECT_EQ(data[2].mirror_index, 3);
  EXPECT_TRUE(data[2].is_recommend);
  EXPECT_FALSE(data[3].is_recommend);
  EXPECT_EQ(data[0].mirror_size, 0);
  EXPECT_EQ(data[0].mirror_version, 0);
  EXPECT_EQ(data[0].mirror_index, 0);
  EXPECT_EQ(NormalizeArchName(data[0].arch), "x86");
  EXPECT_EQ(NormalizeArchName(data[1].arch), "x86");
}

TEST(NormalizeArchName, MapsTheArchitectureWords) {
  struct Case {
    const char* word;
    const char* normal;
  } cases[] = {{"x86_64", "x64"}, {"x86-64", "x64"}, {"AMD64", "x64"}, {"amdx64", "x64"}, {"WOW64-32", "x86"},
               {"x86-32", "x86"}, {"x86", "x86"},    {"", ""},         {"ARM64", "arm64"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(NormalizeArchName(c.word), c.normal);
  }
  EXPECT_EQ(NormalizeText("Windows 10 Pro (x86-64)"), "win10prox8664");
}

TEST(MakeImageKey, JoinsNameVersionAndArchitecture) {
  struct Case {
    const char* what;
    std::string systemName, mirrorName, version;
    int64_t build;
    std::string arch, key;
  } cases[] = {
      {"all parts", "Windows 10", "专业版", "22H2", 19045, "amdx64", "win10专业版22h2x64"},
      {"build when no version", "Windows 11", "家庭版", "", 26100, "x86", "win11家庭版26100x86"},
      {"no system name", "", "Pro", "", 0, "", "pro"},
      {"nothing", "", "", "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SystemImageInfo s{"v", c.systemName, "", {}};
    MirrorInfo m;
    m.mirror_name = c.mirrorName;
    m.version = c.version;
    m.mirror_version = c.build;
    m.arch = c.arch;
    EXPECT_EQ(MakeImageKey(s, m), c.key);
    EXPECT_EQ(MakeImageKey(SelectedSystemInfo{"v", c.systemName, "", m}), c.key);
  }
}

MirrorInfo Image(const std::string& val, const std::string& name, int64_t build, const std::string& arch,
                 bool recommend = false) {
  MirrorInfo m;
  m.mirror_val = val;
  m.mirror_name = name;
  m.mirror_version = build;
  m.arch = arch;
  m.is_recommend = recommend;
  return m;
}

std::string Pick(const std::vector<MirrorInfo>& images, const SystemImageEntry& running) {
  auto choice = CSrvProduct::PickDefaultImage({{"win10", "Windows 10", "", images}}, running);
  return choice ? choice->selected.mirror.mirror_val : "(none)";
}

TEST(PickDefaultImage, ScoresAndBreaksTies) {
  SystemImageEntry pro = CSrvProduct::DescribeSystem("Microsoft Windows 10 专业版", "22H2", 19045, 64);
  EXPECT_EQ(pro.arch, "x64");
  EXPECT_EQ(pro.keywords, (std::vector<std::string>{"microsoft专业版", "专业", "pro"}));
  struct Case {
    const char* what;
    std::vector<MirrorInfo> images;
    std::string winner;
  } cases[] = {
      {"keyword bonus", {Image("home", "家庭版", 19045, "amdx64"), Image("pro", "专业版", 19045, "amdx64")}, "pro"},
      {"higher build on a tie", {Image("a", "x", 19041, "amdx64"), Image("b", "x", 19043, "amdx64")}, "b"},
      {"recommended on equal versions",
       {Image("a", "x", 19045, "amdx64"), Image("b", "x", 19045, "amdx64", true)},
       "b"},
      {"first on an exact tie", {Image("a", "x", 19045, "amdx64"), Image("b", "x", 19045, "amdx64")}, "a"},
      {"empty arch never gets the arch points", {Image("a", "x", 19045, ""), Image("b", "x", 19045, "amd64")}, "b"},
      {"no image", {}, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Pick(c.images, pro), c.winner);
  }
  // The points of the table, one image at a time.
  EXPECT_EQ(CSrvProduct::ScoreImage(Image("a", "x", 19045, "amdx64", true), "zzz", pro), 5 + 40 + 60);
  EXPECT_EQ(CSrvProduct::ScoreImage(Image("a", "x", 19040, ""), "zzz", pro), 40);
  EXPECT_EQ(CSrvProduct::ScoreImage(Image("a", "x", 19000, ""), "zzz", pro), 25);
  EXPECT_EQ(CSrvProduct::ScoreImage(Image("a", "x", 18900, ""), "zzz", pro), 10);
  EXPECT_EQ(CSrvProduct::ScoreImage(Image("a", "x", 18000, ""), "zzz", pro), 0);
  EXPECT_EQ(CSrvProduct::ScoreImage(Image("a", "x", 0, ""), pro.match_key, pro), 30 + 20 + 100);
}

TEST(DescribeRunningSystem, ReadsTheMachinesWindows) {
  qx::test::TempMachine m;
  SystemImageEntry e = CSrvProduct::DescribeRunningSystem();
  EXPECT_FALSE(e.caption.empty());
  EXPECT_GT(e.build, 0);
  EXPECT_TRUE(e.arch == "x64" || e.arch == "x86");
}

}  // namespace
