// The P2SP SDK's stand-in dk.dll through its exports, downloading from the maker's server.
#include <windows.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host_files.h"
#include "maker_server.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/trust.h"
#include "thread_wait.h"
#include "own_process.h"

namespace {

// The module's task ids run on for the life of the process, across its restarts.
QX_TEST_SUITE_NEEDS_OWN_PROCESS(DkSdk);

using qx::machine::Json;
using qx::test::MakerServer;

constexpr size_t kSize = 1024 * 1024;
constexpr int32_t kRefused = 1, kNoLogin = 2, kBadTarget = 3, kUnknownTask = 4;
constexpr uint8_t kCreated = 1, kStopped = 7, kFinished = 8, kFailed = 9;
constexpr uint64_t kUntouchedId = 0x5555555555555555ull;
const char kConfig[] = "C:\\ProgramData\\xldl_conf";

struct InitRecord {
  const char* appId;
  const char* appVersion;
  const char* configFolder;
  uint8_t flag;
};
struct TaskRecord {
  const char* saveFolder;
  const char* fileName;
  const char* url;
};

// The ten exports, from the module the loader finds by name.
struct Dk {
  HMODULE module = LoadLibraryW(L"dk.dll");
  template <typename F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  int32_t (*init)(const InitRecord*) = Get<int32_t(const InitRecord*)>("xl_dl_init");
  int32_t (*uploadSwitch)(int32_t) = Get<int32_t(int32_t)>("xl_dl_set_upload_switch");
  int32_t (*login)(const char*, char*) = Get<int32_t(const char*, char*)>("xl_dl_login");
  int32_t (*create)(const TaskRecord*,
                    uint64_t*) = Get<int32_t(const TaskRecord*, uint64_t*)>("xl_dl_create_p2sp_task");
  int32_t (*token)(uint64_t, const char*) = Get<int32_t(uint64_t, const char*)>("xl_dl_set_task_token");
  int32_t (*start)(uint64_t) = Get<int32_t(uint64_t)>("xl_dl_start_task");
  int32_t (*state)(uint64_t, void*) = Get<int32_t(uint64_t, void*)>("xl_dl_get_task_state");
  int32_t (*stop)(uint64_t) = Get<int32_t(uint64_t)>("xl_dl_stop_task");
  int32_t (*unfinished)(uint64_t*, uint32_t*) = Get<int32_t(uint64_t*, uint32_t*)>("xl_dl_get_unfinished_tasks");
  int32_t (*uninit)() = Get<int32_t()>("xl_dl_uninit");
};

struct State {
  uint64_t id, total, done;
  uint8_t status;
  bool restZero;
};

std::string SessionOf(const std::string& token) {
  const std::string text = "session:" + token;
  unsigned char digest[32];
  EVP_Digest(text.data(), text.size(), digest, nullptr, EVP_sha256(), nullptr);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

class DkSdk : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    source_ = qx::test::RandomBytes(kSize, 27);
    server_->put_file("d.bin", source_);
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override {
    std::string error;
    ASSERT_EQ(qx::trust::Add(machine_.Root(), server_->ca_file(), &error), qx::trust::AddResult::kAdded) << error;
    ASSERT_TRUE(CreateDirectoryW(L"D:\\dl", nullptr));
    Init();
  }
  void TearDown() override {
    qx::faults::Clear();
    dk_.uninit();
  }
  void Init() {
    InitRecord record{"app", "1.2.3", kConfig, 1};
    ASSERT_EQ(dk_.init(&record), 0);
  }
  void Login() {
    char text[4096] = {};
    ASSERT_EQ(dk_.login("token", text), 0);
  }
  static std::string Url(const std::string& rest = "/files/d.bin") { return server_->url() + rest; }
  uint64_t Create(const std::string& url, const char* name = "d.bin") {
    TaskRecord record{"D:\\dl", name, url.c_str()};
    uint64_t id = kUntouchedId;
    EXPECT_EQ(dk_.create(&record, &id), 0);
    return id;
  }
  State Read(uint64_t id) {
    unsigned char record[40];
    std::memset(record, 0xEE, sizeof record);
    EXPECT_EQ(dk_.state(id, record), 0);
    State s{};
    std::memcpy(&s.id, record, 8);
    std::memcpy(&s.total, record + 8, 8);
    std::memcpy(&s.done, record + 16, 8);
    s.status = record[24];
    s.restZero = std::all_of(record + 25, record + 40, [](unsigned char b) { return b == 0; });
    return s;
  }
  State Await(uint64_t id) {
    qx::test::Until([&] { return Read(id).status >= kFinished; });
    return Read(id);
  }
  static std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const auto& line : hostfs::JsonLines("out/vendor.jsonl")) calls.push_back(line.at("call"));
    return calls;
  }

  qx::test::TempMachine machine_;
  Dk dk_;
  static MakerServer* server_;
  static std::string source_;
};

MakerServer* DkSdk::server_ = nullptr;
std::string DkSdk::source_;

TEST_F(DkSdk, InitRefusesAnEmptyApplicationIdAndMakesItsFolder) {
  dk_.uninit();
  for (const char* id : {"", static_cast<const char*>(nullptr)}) {
    InitRecord record{id, "1.2.3", "C:\\ProgramData\\other", 1};
    EXPECT_EQ(dk_.init(&record), kRefused);
  }
  EXPECT_FALSE(hostfs::Exists("drives/C/ProgramData/other"));
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/C/ProgramData/xldl_conf")));
  EXPECT_EQ(dk_.uploadSwitch(0), 0);
}

TEST_F(DkSdk, LoginTakesOnePrintableTokenAndWritesItsSessionText) {
  struct Case {
    const char* what;
    std::string token;
    bool accepted;
  };
  const Case cases[] = {
      {"one character", "t", true},
      {"512 characters", std::string(512, 'x'), true},
      {"blank inside", "a b~", true},
      {"empty", "", false},
      {"513 characters", std::string(513, 'x'), false},
      {"a line feed", "a\nb", false},
      {"a byte above ASCII", "a\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char text[4096];
    std::memset(text, 'U', sizeof text);
    EXPECT_EQ(dk_.login(c.token.c_str(), text), c.accepted ? 0 : kRefused);
    if (c.accepted) {
      EXPECT_EQ(std::string(text), SessionOf(c.token));
    } else {
      EXPECT_TRUE(std::all_of(text, text + sizeof text, [](char b) { return b == 'U'; }));
    }
  }
}

TEST_F(DkSdk, CreateNeedsALoginAnExistingFolderAndAPlainName) {
  TaskRecord first{"D:\\dl", "d.bin", "https://h/x"};
  uint64_t id = kUntouchedId;
  EXPECT_EQ(dk_.create(&first, &id), kNoLogin);
  EXPECT_EQ(id, kUntouchedId);
  Login();
  struct Case {
    const char* what;
    const char* folder;
    const char* name;
    const char* url;
  };
  const Case cases[] = {
      {"no such folder", "D:\\none", "d.bin", "https://h/x"},   {"parent step", "D:\\dl", "..\\x", "https://h/x"},
      {"a separator", "D:\\dl", "a\\b", "https://h/x"},         {"a slash", "D:\\dl", "a/b", "https://h/x"},
      {"a drive colon", "D:\\dl", "c:x", "https://h/x"},        {"dot dot", "D:\\dl", "..", "https://h/x"},
      {"a control character", "D:\\dl", "a\tb", "https://h/x"}, {"not a web address", "D:\\dl", "d.bin", "ftp://h/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TaskRecord record{c.folder, c.name, c.url};
    EXPECT_EQ(dk_.create(&record, &id), kBadTarget);
    EXPECT_EQ(id, kUntouchedId);
  }
  EXPECT_TRUE(std::filesystem::is_empty(hostfs::Path("drives/D/dl")));
  EXPECT_EQ(Create(Url()), 1u);
  EXPECT_EQ(hostfs::Get("drives/D/dl/d.bin.xltd"), "");
  EXPECT_EQ(hostfs::Get("drives/D/dl/d.bin.xltd.cfg"), "");
  EXPECT_EQ(Create(Url(), "e.bin"), 2u);
  State s = Read(2);
  EXPECT_EQ(s.status, kCreated);
  EXPECT_EQ(s.id, 2u);
}

TEST_F(DkSdk, ATaskDownloadsWithItsTokenAndReportsItsStateRecord) {
  Login();
  // The echo route answers with the request's headers: the file shows what the task sent.
  const uint64_t echo = Create(Url("/echo"), "echo.json");
  ASSERT_EQ(dk_.token(echo, "T0K3N-secret"), 0);
  const uint64_t id = Create(Url());
  for (uint64_t task : {echo, id}) ASSERT_EQ(dk_.start(task), 0);
  State s = Await(id);
  EXPECT_EQ(s.status, kFinished);
  EXPECT_EQ(s.id, id);
  EXPECT_EQ(s.total, kSize);
  EXPECT_EQ(s.done, kSize);
  EXPECT_TRUE(s.restZero);
  EXPECT_TRUE(hostfs::Get("drives/D/dl/d.bin") == source_);
  EXPECT_FALSE(hostfs::Exists("drives/D/dl/d.bin.xltd"));
  EXPECT_FALSE(hostfs::Exists("drives/D/dl/d.bin.xltd.cfg"));
  ASSERT_EQ(Await(echo).status, kFinished);
  const std::string echoed = hostfs::Get("drives/D/dl/echo.json");
  EXPECT_NE(echoed.find("T0K3N-secret"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("X-Task-Token"), std::string::npos);
  // The token stays in memory: neither the call record nor the task table holds it.
  for (const char* file : {"out/vendor.jsonl", "drives/C/ProgramData/xldl_conf/tasks.json"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(hostfs::Get(file).find("T0K3N"), std::string::npos);
  }
  for (auto call : {dk_.start, dk_.stop}) EXPECT_EQ(call(99), kUnknownTask);
  unsigned char record[40];
  EXPECT_EQ(dk_.state(99, record), kUnknownTask);
  EXPECT_EQ(dk_.token(99, "t"), kUnknownTask);
}

TEST_F(DkSdk, ARefusedRequestOrAFullDriveFailsAndKeepsThePartialFile) {
  machine_.Set("drives.D.size", 64 * 1024 * 1024);
  Login();
  struct Case {
    const char* what;
    std::string url;
  };
  const Case cases[] = {
      {"403", Url("/files/d.bin?status=403")},
      {"404", Url("/files/none.bin")},
      {"cut short", Url("/files/d.bin?cut=300000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t id = Create(c.url);
    ASSERT_EQ(dk_.start(id), 0);
    EXPECT_EQ(Await(id).status, kFailed);
    EXPECT_TRUE(hostfs::Exists("drives/D/dl/d.bin.xltd"));
  }
  EXPECT_EQ(hostfs::Get("drives/D/dl/d.bin.xltd"), source_.substr(0, 300000));
  machine_.Set("drives.D.size", 512 * 1024);
  const uint64_t id = Create(Url(), "full.bin");
  ASSERT_EQ(dk_.start(id), 0);
  EXPECT_EQ(Await(id).status, kFailed);
  EXPECT_FALSE(hostfs::Exists("drives/D/dl/full.bin"));
}

TEST_F(DkSdk, StoppedTasksAndTheirIdsComeBackAfterARestart) {
  Login();
  const uint64_t slow = Create(Url("/files/d.bin?slow=200000"));
  const uint64_t idle = Create(Url(), "idle.bin");
  ASSERT_EQ(dk_.start(slow), 0);
  qx::test::Until([&] { return !hostfs::Get("drives/D/dl/d.bin.xltd").empty(); });
  ASSERT_EQ(dk_.stop(slow), 0);
  EXPECT_EQ(Read(slow).status, kStopped);  // on return
  ASSERT_EQ(dk_.uninit(), 0);
  const std::string kept = hostfs::Get("drives/D/dl/d.bin.xltd");

  // A process that died while a task downloaded left it as downloading in the table.
  Json table = Json::parse(hostfs::Get("drives/C/ProgramData/xldl_conf/tasks.json"));
  table["tasks"][1]["status"] = 5;
  hostfs::Put("drives/C/ProgramData/xldl_conf/tasks.json", table.dump());
  Init();
  State s = Read(slow);
  EXPECT_EQ(s.status, kStopped);
  EXPECT_EQ(s.done, kept.size());
  EXPECT_EQ(s.total, kSize);
  EXPECT_EQ(Read(idle).status, kStopped);
  uint64_t ids[24] = {};
  uint32_t count = 77;
  ASSERT_EQ(dk_.unfinished(ids, &count), 0);
  EXPECT_EQ(count, 0u);
  Login();
  EXPECT_EQ(Create(Url(), "next.bin"), 3u);
  // Started again, the task resumes from its temp file.
  ASSERT_EQ(dk_.start(slow), 0);
  EXPECT_EQ(Await(slow).status, kFinished);
  EXPECT_TRUE(hostfs::Get("drives/D/dl/d.bin") == source_);
  EXPECT_EQ(server_->await_log_target("/files/d.bin?slow=200000").value("range", ""),
            "bytes=" + std::to_string(kept.size()) + "-");
}

TEST_F(DkSdk, UnfinishedTasksComeAtMost24AtATime) {
  Login();
  for (int i = 0; i < 30; ++i) Create(Url(), ("t" + std::to_string(i)).c_str());
  uint64_t ids[30];
  std::fill(std::begin(ids), std::end(ids), kUntouchedId);
  uint32_t count = 0;
  ASSERT_EQ(dk_.unfinished(ids, &count), 0);
  EXPECT_EQ(count, 24u);
  for (uint64_t i = 0; i < 24; ++i) EXPECT_EQ(ids[i], i + 1);
  for (size_t i = 24; i < 30; ++i) EXPECT_EQ(ids[i], kUntouchedId);
}

TEST_F(DkSdk, AFaultedCallDoesNothingAndAnswersItsCode) {
  Login();
  qx::faults::Add({{"call", "xl_dl_create_p2sp_task"}, {"error", 6}});
  TaskRecord record{"D:\\dl", "d.bin", "https://h/x"};
  uint64_t id = kUntouchedId;
  EXPECT_EQ(dk_.create(&record, &id), 6);
  EXPECT_EQ(id, kUntouchedId);
  EXPECT_FALSE(hostfs::Exists("drives/D/dl/d.bin.xltd"));
  auto lines = hostfs::JsonLines("out/vendor.jsonl");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), Json({{"module", "dk.dll"}, {"call", "xl_dl_create_p2sp_task"}, {"result", 6}}));
}

}  // namespace
