// Crash reports: faults in child processes (qxdev maker crash) and the observer in process.
#include "BLLDumpCatchUpload.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "BLLUserMgr.h"
#include "ServiceSettings.h"
#include "UrlCode.h"
#include "maker_fixture.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

constexpr uint32_t kThreadList = 3, kMemoryList = 5, kException = 6, kModuleList = 4;
constexpr uint32_t kContextAmd64Control = 0x00100001;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// A minidump's streams by type: where each starts.
std::map<uint32_t, uint32_t> Streams(const std::string& dump) {
  std::map<uint32_t, uint32_t> streams;
  if (dump.size() < 32 || dump.compare(0, 4, "MDMP") != 0) return streams;
  for (uint32_t i = 0, at = U32(dump, 12); i < U32(dump, 8); ++i, at += 12) streams[U32(dump, at)] = U32(dump, at + 8);
  return streams;
}

// The context flags of the dump's only thread.
uint32_t ThreadContextFlags(const std::string& dump) {
  uint32_t threads = Streams(dump)[kThreadList];
  return U32(dump, U32(dump, threads + 4 + 44) + 0x30);
}

std::vector<std::filesystem::path> Files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) files.push_back(entry.path());
  return files;
}

std::string LineWith(const std::string& text, const std::string& part) {
  size_t at = text.find(part);
  if (at == std::string::npos) return "";
  size_t start = text.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, text.find('\n', at) - start);
}

class CrashReports : public qx::test::WithMakerServer {
 protected:
  void SetUp() override {
    std::remove((server_->data_dir() + "/crashes.jsonl").c_str());
    Install(machine_.Root());
  }
  qx::test::ToolResult Crash(const std::string& how) {
    // Under AddressSanitizer the faults must reach the crash module's handlers, not the sanitizer's.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                                "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0";
    return qx::test::RunTool("qxdev", {"maker", "crash", how}, {"QX_MACHINE=" + machine_.Root(), options});
  }
  std::vector<nlohmann::json> Reports() { return qx::test::JsonLines(server_->data_dir() + "/crashes.jsonl"); }
  std::vector<nlohmann::json> Boxes() { return qx::test::JsonLines(machine_.Path("out/messageboxes.jsonl")); }
  qx::test::TempMachine machine_;
};

TEST_F(CrashReports, AFaultIsReportedOnceAndTheProcessDiesOfIt) {
  struct Case {
    const char* how;
    int exit;
    const char* text;
    const char* code;
    int dumpSignal;
  } cases[] = {
      {"segv", 128 + SIGSEGV, "SIGSEGV at qxdev+0x", "ExceptionCode:0xc0000005", SIGSEGV},
      {"fpe", 128 + SIGFPE, "SIGFPE at qxdev+0x", "ExceptionCode:0xc0000094", SIGFPE},
      {"throw", 128 + SIGABRT, "uncaught C++ exception", "ExceptionCode:0xe06d7363", SIGABRT},  // abort(): 3 to Windows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::remove((server_->data_dir() + "/crashes.jsonl").c_str());
    std::filesystem::remove_all(machine_.Path("drives/C/ProgramData/QXReNewSystem/dumps"));
    auto r = Crash(c.how);
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    std::string exception = reports[0]["exception"];
    EXPECT_EQ(exception.rfind(c.text, 0), 0u) << exception;
    EXPECT_NE(exception.find(c.code), std::string::npos) << exception;
    EXPECT_EQ(reports[0]["vform"], "119350001");
    EXPECT_EQ(reports[0]["mcode"].get<std::string>().size(), 35u);
    EXPECT_TRUE(reports[0].contains("uid"));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back()["caption"], "提示");
    EXPECT_EQ(Boxes().back()["text"].get<std::string>().find("report "), 0u);
    auto dumps = Files(machine_.Path("drives/C/ProgramData/QXReNewSystem/dumps"));
    ASSERT_EQ(dumps.size(), 1u);
    std::string dump = ReadAll(dumps[0]);
    EXPECT_EQ(U32(dump, Streams(dump)[kException] + 8), static_cast<uint32_t>(c.dumpSignal));
  }
}

TEST_F(CrashReports, ASegvLeavesADumpThatLldbReadsAndSendsOneWithoutMemoryOrKeys) {
  auto r = Crash("segv");
  ASSERT_EQ(r.exitCode, 128 + SIGSEGV) << r.err;
  auto local = Files(machine_.Path("drives/C/ProgramData/QXReNewSystem/dumps"));
  ASSERT_EQ(local.size(), 1u);
  std::string name = local[0].filename().string();
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0]["exception"].get<std::string>().find("dump " + name), std::string::npos);

  auto lldb = qx::test::RunProgram("/usr/bin/lldb", {"--batch", "-c", local[0].string(), "-o", "bt"});
  EXPECT_NE(lldb.out.find("stop reason = signal SIGSEGV"), std::string::npos) << lldb.out << lldb.err;
  EXPECT_NE(LineWith(lldb.out, "frame #0:").find("CrashOnPurpose"), std::string::npos) << lldb.out;

  std::string full = ReadAll(local[0]);
  std::string sent = ReadAll(std::filesystem::path(server_->data_dir()) / "dumps" / name);
  ASSERT_FALSE(sent.empty());
  struct Case {
    const char* what;
    const std::string& dump;
    bool memory;
    uint32_t context;
  } cases[] = {
      {"on the machine", full, true, kContextAmd64Control | 2 | 4 | 8},
      {"sent", sent, false, kContextAmd64Control},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto streams = Streams(c.dump);
    for (uint32_t type : {kThreadList, kException, kModuleList}) EXPECT_TRUE(streams.count(type)) << type;
    EXPECT_EQ(streams.count(kMemoryList), c.memory ? 1u : 0u);
    EXPECT_EQ(ThreadContextFlags(c.dump), c.context);
    EXPECT_EQ(U32(c.dump, streams[kException] + 8), static_cast<uint32_t>(SIGSEGV));
  }
  for (const char* key : {"app_key", "sign_key"}) {
    std::string value = server_->keys()[key];
    EXPECT_EQ(sent.find(value), std::string::npos) << key;
  }
}

TEST_F(CrashReports, TwoThreadsFaultingTogetherPostOnceAndLeaveOneDump) {
  auto r = Crash("twice");
  EXPECT_EQ(r.exitCode, 128 + SIGSEGV) << r.err;
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Files(machine_.Path("drives/C/ProgramData/QXReNewSystem/dumps")).size(), 1u);
}

TEST_F(CrashReports, AnUnregisteredObserverPostsNothing) {
  auto r = Crash("unregistered");
  EXPECT_EQ(r.exitCode, 128 + SIGSEGV);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CrashReports, AServerThatIsDownGivesTheErrorBox) {
  WritePrivateProfileStringW(L"Service", L"crash_base", L"https://127.0.0.1:1/",
                             (std::wstring(L"C:\\ProgramData\\QXReNewSystem\\service.ini")).c_str());
  auto r = Crash("segv");
  EXPECT_EQ(r.exitCode, 128 + SIGSEGV);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back()["caption"], "错误");
}

TEST_F(CrashReports, TheModulesLoadFailuresEachShowTheirBox) {
  struct Case {
    const char* what;
    const char* modules;
    const char* text;
  } cases[] = {
      {"missing module", R"([{"name": "catchhelper.dll", "missing": true}])", "无法加载DLL,catchhelper.dll"},
      {"hidden export", R"([{"name": "catchhelper.dll", "hide": ["getBLLDumpCatchMgrExportInterface"]}])",
       "无法获取导出函数,getBLLDumpCatchMgrExportInterface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_.Set("modules", nlohmann::json::parse(c.modules));
    auto r = Crash("segv");
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back()["text"], c.text);
    EXPECT_EQ(Boxes().back()["caption"], "提示");
  }
}

TEST_F(CrashReports, TheObserverPostsOnceWithItsFieldsEncoded) {
  CBLLDumpCatchUpload observer;
  std::string form = observer.BuildForm(nullptr, "a&b=c");
  EXPECT_EQ(form.rfind("exception=a%26b%3Dc&mcode=", 0), 0u) << form;
  EXPECT_EQ(observer.OnExceptionCaught(nullptr, "first"), 1);
  EXPECT_EQ(observer.OnExceptionCaught(nullptr, "second"), 1);
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["exception"], "first");
  EXPECT_EQ(reports[0]["vform"], "");  // no user module started here
}

}  // namespace
