// The environment test's own parts on simulated machines: the resource keys and replies, the
// fourteen machine checks with their faces, the work and PE folders, and the locked Wi-Fi folder.
#include "OnlineRenew/OnlineRenewEnvTestHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "BLLRegedit.h"
#include "BLLUserMgr.h"
#include "QXLog.h"
#include "ServiceSettings.h"
#include "host_files.h"
#include "maker_server.h"
#include "qx/environment.h"
#include "qx/machine.h"
#include "qx/toolsinstall.h"
#include "test_paths.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "untouched.h"

struct EnvTestProbe {
  using Failure = OnlineRenewEnvTestHandler::CheckFailure;
  static void SetImage(OnlineRenewEnvTestHandler& h, const SelectedSystemInfo& s) { h.system_ = s; }
  static Failure Run(OnlineRenewEnvTestHandler& h) { return h.RunChecks(); }
};

namespace {

using qx::machine::Json;
using qx::test::kUntouched;

constexpr uint64_t kGiB = uint64_t{1} << 30;
const char kMd5[] = "0123456789abcdef0123456789abcdef";

SelectedSystemInfo Image(const std::string& family, const std::string& arch, int64_t build = 19045) {
  SelectedSystemInfo s;
  s.system_val = family;
  s.system_name = "Windows";
  s.mirror.mirror_name = "专业版";
  s.mirror.arch = arch;
  s.mirror.mirror_version = build;
  s.mirror.mirror_md5 = kMd5;
  s.mirror.mirror_suffix = "wim";
  return s;
}

// A machine made from its description, so that disk 0 is laid out with its fixed drives and its
// firmware's partition style (a patch after the making changes neither).
class MadeMachine {
 public:
  explicit MadeMachine(const Json& desc) : root_(scratch_.Path("made")) {
    std::filesystem::create_directories(root_);
    std::ofstream(root_ + "/machine.json") << desc.dump();
    std::string error;
    if (!qx::machine::Init(root_, std::nullopt, std::nullopt, &error)) throw std::runtime_error(error);
    Use(root_);
    std::filesystem::create_directories(Path("drives/C/logs"));
    if (!qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
      throw std::runtime_error(error);
  }
  ~MadeMachine() { Use(scratch_.Root()); }
  MadeMachine(const MadeMachine&) = delete;
  MadeMachine& operator=(const MadeMachine&) = delete;
  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  void Set(const std::string& key, const Json& value) {
    std::string error;
    ASSERT_TRUE(qx::machine::SetKey(root_, key, value, &error)) << error;
    qx::machine::Switch(root_);
  }

 private:
  static void Use(const std::string& root) {
    setenv("QX_MACHINE", root.c_str(), 1);
    qx::machine::Switch(root);
  }
  qx::test::TempMachine scratch_;
  std::string root_;
};

// The product's log in C:\logs\env.log of the current machine, read back whole.
class LogFile {
 public:
  LogFile() {
    QXLogInit::CLogMgr::Instance()->SetLogFolder(L"C:\\logs", QXLogInit::kLogId);
    QXLogInit::CLogMgr::Instance()->InitLogger(2, L"env.log", QXLogInit::kLogId);
  }
  ~LogFile() { QXLogInit::CLogMgr::Instance()->ReleaseLogger(QXLogInit::kLogId); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  std::string Text() {
    QXLogInit::CLogMgr::FlushLogger(QXLogInit::kLogId);
    return hostfs::Get("drives/C/logs/env.log");
  }
  // Lines that hold the piece.
  std::vector<std::string> Lines(const std::string& piece) {
    std::vector<std::string> out;
    std::istringstream in(Text());
    for (std::string line; std::getline(in, line);)
      if (line.find(piece) != std::string::npos) out.push_back(line);
    return out;
  }
};

TEST(ResourceKeys, FollowTheFamilyTheArchitectureAndThePePackage) {
  const std::vector<std::string> tail = {"DaemonX64_v1.1", "DaemonX86_v1.1"};
  struct Row {
    const char* what;
    SelectedSystemInfo image;
    bool pePlus;
    std::vector<std::string> keys;
  } rows[] = {
      {"win10 amdx64",
       Image("win10", "amdx64"),
       false,
       {"boot", "QXWinPE_v2.3_online", "Devices_Win10x64_db", "Devices_Win10x64_7z", "DaemonX64_v1.1",
        "DaemonX86_v1.1"}},
      {"win7 x86 with PE Plus",
       Image("Win7", "x86"),
       true,
       {"boot", "QXWinPE_Plus_online", "win7-fix-KB4490628-x86", "Windows6.1-KB2990941-v3-x86",
        "Windows6.1-KB3087873-v2-x86", "win7-fix-KB4474419-v3-x86", "Devices_Win7x86_db", "Devices_Win7x86_7z",
        "DaemonX64_v1.1", "DaemonX86_v1.1"}},
      {"win7 amdx64",
       Image("win7", "amdx64"),
       false,
       {"boot", "QXWinPE_v2.3_online", "win7-fix-KB4490628-x64", "Windows6.1-KB2990941-v3-x64",
        "Windows6.1-KB3087873-v2-x64", "win7-fix-KB4474419-v3-x64", "Devices_Win7x64_db", "Devices_Win7x64_7z",
        "DaemonX64_v1.1", "DaemonX86_v1.1"}},
      {"win8 x86",
       Image("win8", "x86"),
       false,
       {"boot", "QXWinPE_v2.3_online", "Devices_Win10x86_db", "Devices_Win10x86_7z", "DaemonX64_v1.1",
        "DaemonX86_v1.1"}},
      {"an unknown architecture",
       Image("win7", "arm64"),
       false,
       {"boot", "QXWinPE_v2.3_online", "DaemonX64_v1.1", "DaemonX86_v1.1"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(OnlineRenewEnvTestHandler::ResourceKeys(r.image, r.pePlus), r.keys);
  }
}

TEST(ResourceReply, IsReadOrRefusedWithItsPanelText) {
  qx::test::TempMachine machine;
  const std::wstring kRequest = L"请求网络数据失败", kParse = L"解析网络数据失败";
  auto body = [](const std::string& result) { return R"({"code":200,"result":)" + result + "}"; };
  struct Row {
    const char* what;
    std::string body;
    std::wstring error;  // empty: read
    ResourceFileInfo record;
  } rows[] = {
      {"every member",
       body(R"({"file_name":"boot.sdi","file_size":3170304,"file_md5":"ab12","url":"https://h/f/boot.sdi","x":1})"),
       L"",
       {"boot", "https://h/f/boot.sdi", "boot.sdi", 3170304, "ab12"}},
      {"only file_name and file_size",
       body(R"({"file_name":"a_b-1.7z","file_size":7})"),
       L"",
       {"boot", "", "a_b-1.7z", 7, ""}},
      {"a size above 4 GiB",
       body(R"({"file_name":"x.wim","file_size":6000000000})"),
       L"",
       {"boot", "", "x.wim", 6000000000ull, ""}},
      {"not JSON", "<html>", kParse, {}},
      {"an array", "[1]", kParse, {}},
      {"code 500", R"({"code":500,"msg":"busy"})", kRequest, {}},
      {"no code", R"({"result":{}})", kRequest, {}},
      {"no result", R"({"code":200})", kParse, {}},
      {"a result that is no object", R"({"code":200,"result":[]})", kParse, {}},
      {"a name that climbs", body(R"({"file_name":"../x","url":"https://h/x"})"), kParse, {}},
      {"a blank in the name", body(R"({"file_name":"a b.wim"})"), kParse, {}},
      {"a backslash", body(R"({"file_name":"a\\b.wim"})"), kParse, {}},
      {"dot dot", body(R"({"file_name":".."})"), kParse, {}},
      {"a trailing dot", body(R"({"file_name":"boot."})"), kParse, {}},
      {"no name", body(R"({"file_size":1})"), kParse, {}},
      {"a name of 101 characters", body(R"({"file_name":")" + std::string(101, 'a') + R"("})"), kParse, {}},
      {"a file: address", body(R"({"file_name":"a.wim","url":"file:///etc/passwd"})"), kParse, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ResourceFileInfo record;
    record.file_md5 = "untouched";
    std::wstring error;
    const bool read = OnlineRenewEnvTestHandler::ParseResourceReply("boot", r.body, &record, &error);
    EXPECT_EQ(read, r.error.empty());
    EXPECT_EQ(error, r.error);
    if (!read) {
      EXPECT_EQ(record.file_md5, "untouched");
      continue;
    }
    EXPECT_EQ(record.name, r.record.name);
    EXPECT_EQ(record.url, r.record.url);
    EXPECT_EQ(record.file_name, r.record.file_name);
    EXPECT_EQ(record.file_size, r.record.file_size);
    EXPECT_EQ(record.file_md5, r.record.file_md5);
  }
}

// ---- The machine checks ----

class MachineChecks : public qx::test::OnMakerServer<::testing::Test> {
 protected:
  // With the plain-HTTP listener the network check asks.
  static void SetUpTestSuite() { server_ = new qx::test::MakerServer("127.0.0.1:0", "", "127.0.0.1:0"); }
  // The probe names the maker's server, which answers; `down` names a closed port.
  static void SetProbe(bool up) {
    std::wstring url =
        up ? std::wstring(server_->http_url().begin(), server_->http_url().end()) : L"http://127.0.0.1:1/";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXReNewSystem", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"NetworkProbeUrl", 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()),
                   static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // A machine with C: of 64 GiB and D: of 20 GiB, 8 GiB of memory and four cores at 3 GHz,
  // patched by the row.
  static Json Base(const Json& patch) {
    Json base = {{"drives",
                  {{"C", {{"type", "fixed"}, {"size", 64 * kGiB}}},
                   {"D", {{"type", "fixed"}, {"size", 20 * kGiB}, {"fs", "NTFS"}}}}},
                 {"memory", {{"total", 8 * kGiB}}},
                 {"processor", {{"cores", 4}, {"logical", 8}, {"mhz", 3000}}}};
    base.merge_patch(patch);
    return base;
  }
};

struct CheckRow {
  const char* what;
  Json patch;
  SelectedSystemInfo image;
  bool probeUp;
  int kind;  // 0 passes
  std::wstring cause;
  std::string log;
  std::wstring text;
  std::wstring need;
  bool noBcdedit = false;
};

void Expect(const CheckRow& r, const EnvTestProbe::Failure& f) {
  EXPECT_EQ(f.kind, r.kind);
  EXPECT_EQ(f.cause, r.cause);
  EXPECT_EQ(qx::utf8::Encode(f.log), r.log);
  EXPECT_EQ(f.text, r.text);
  EXPECT_EQ(f.need, r.need);
}

TEST_F(MachineChecks, TheFirstFailingCheckGivesItsCauseLogAndPanel) {
  const std::wstring arm = L"当前CPU为ARM架构，无法进行系统重装";
  const std::wstring apple = L"当前系统安装在苹果电脑中，无法进行系统重装";
  const std::wstring m13 = L"当前系统所在硬盘是GPT，无法安装32位系统和win7系统";
  const std::wstring m14 = L"检测到当前电脑CPU大于Intel 6th，无法安装win7系统";
  const SelectedSystemInfo win10 = Image("win10", "amdx64"), win11 = Image("win11", "amdx64", 22631);
  const Json bios = {{"firmware", "bios"}};
  CheckRow rows[] = {
      {"ARM64 and not an administrator",
       {{"windows", {{"arch", "arm64"}}}, {"user", {{"admin", false}}}},
       win10,
       true,
       9,
       arm,
       "CPU为ARM架构",
       arm + L"!",
       L""},
      {"an Apple computer", {{"apple", true}}, win10, true, 9, apple, "当前系统安装在苹果电脑", apple + L"!", L""},
      {"not elevated",
       {{"user", {{"elevated", false}}}},
       win10,
       true,
       9,
       L"不是管理员运行程序",
       "不是管理员",
       L"不是管理员，请以管理员身份运行此程序!",
       L""},
      {"BitLocker on C:",
       {{"drives", {{"C", {{"bitlocker", true}}}}}},
       win10,
       true,
       9,
       L"系统分区被BitLocker加密",
       "系统分区被BitLocker加密",
       L"系统分区被BitLocker加密，请解密后重试!",
       L""},
      {"C: with 1 GiB in all",
       {{"drives", {{"C", {{"size", kGiB}}}}}},
       win10,
       true,
       2,
       L"系统分区可用空间不足",
       "系统分区可用空间不足",
       L"",
       L""},
      {"no work partition",
       {{"drives", {{"D", {{"fs", "FAT32"}}}}}},
       win10,
       true,
       1,
       L"没有找到工作目录",
       "没有找到工作目录",
       L"",
       L""},
      {"bcdedit.exe removed", Json::object(), win10, true, 4, L"缺少必要的系统工具", "缺少必要的系统工具", L"", L"",
       true},
      {"the probe on a closed port", Json::object(), win10, false, 5, L"本地网络不可用", "本地网络不可用", L"", L""},
      {"win11 with 3.4 GiB of memory",
       {{"memory", {{"total", 3650722201ull}}}},
       win11,
       true,
       9,
       L"当前内存容量为: 3.40 GB，无法进行系统重装，最小内存需求为 4GB",
       "内存不足4GB",
       L"当前内存容量为: 3.40 GB，无法进行系统重装，最小内存需求为 4GB",
       L""},
      {"win11 with 3.6 GiB of memory", {{"memory", {{"total", 3865470566ull}}}}, win11, true, 0, L"", "", L"", L""},
      {"win11 on a C: of 47 GiB",
       {{"drives", {{"C", {{"size", 47 * kGiB}}}}}},
       win11,
       true,
       8,
       L"当前系统盘容量为: 47 GB，无法进行系统重装，最小系统盘需求为 49GB",
       "系统盘不足49GB",
       L"47.00GB",
       L"49GB"},
      {"win11 on a C: of 48 GiB", {{"drives", {{"C", {{"size", 48 * kGiB}}}}}}, win11, true, 0, L"", "", L"", L""},
      {"win11 on four cores at 999 MHz",
       {{"processor", {{"mhz", 999}}}},
       win11,
       true,
       9,
       L"当前CPU不满足最低要求",
       "CPU架构: 64位, 核心数量: 4个, 主频: 999Mhz",
       L"当前CPU不满足最低要求",
       L""},
      {"win11 on one core",
       {{"processor", {{"cores", 1}, {"logical", 1}}}},
       win11,
       true,
       9,
       L"当前CPU不满足最低要求",
       "CPU架构: 64位, 核心数量: 1个, 主频: 3000Mhz",
       L"当前CPU不满足最低要求",
       L""},
      {"win10 x86 on GPT", Json::object(), Image("win10", "x86"), true, 9, m13, qx::utf8::Encode(m13), m13, L""},
      {"win10 amdx64 on GPT", Json::object(), win10, true, 0, L"", "", L"", L""},
      {"win10 x86 on MBR", bios, Image("win10", "x86"), true, 0, L"", "", L"", L""},
      {"win7 amdx64 on GPT", Json::object(), Image("win7", "amdx64"), true, 9, m13, qx::utf8::Encode(m13), m13, L""},
  };
  for (const CheckRow& r : rows) {
    SCOPED_TRACE(r.what);
    Json patch = r.patch;
    Json user = patch.contains("user") ? patch["user"] : Json();
    patch.erase("user");
    MadeMachine machine(Base(patch));
    qx::test::InstallProduct(machine.Root(), server_);
    SetProbe(r.probeUp);
    if (r.noBcdedit) std::filesystem::remove(machine.Path("drives/C/Windows/System32/bcdedit.exe"));
    if (!user.is_null()) {
      Json merged = {{"name", "User"}, {"sid", "S-1-5-21-100-200-300-1001"}, {"admin", true}, {"elevated", true}};
      merged.merge_patch(user);
      machine.Set("user", merged);
    }
    OnlineRenewEnvTestHandler handler(nullptr);
    EnvTestProbe::SetImage(handler, r.image);
    Expect(r, EnvTestProbe::Run(handler));
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
  }
}

// A processor pinned by its identification leaves: an Intel brand text, SSE4.2 (leaf 1, ECX bit
// 20) on or off.
Json CpuPins(const std::string& brand, bool sse42) {
  uint32_t b[12] = {};
  std::memcpy(b, brand.data(), std::min<size_t>(brand.size(), 48));
  Json leaves = {{"0x0", {7, 0x756e6547u, 0x6c65746eu, 0x49656e69u}},
                 {"0x1", {0, 0, sse42 ? 1u << 20 : 0u, 0}},
                 {"0x80000000", {0x80000008u, 0, 0, 0}}};
  for (int i = 0; i < 3; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "0x%x", 0x80000002 + i);
    leaves[key] = {b[4 * i], b[4 * i + 1], b[4 * i + 2], b[4 * i + 3]};
  }
  return {{"processor", {{"cpuid", leaves}}}};
}

TEST_F(MachineChecks, Windows7NeedsAnOlderProcessorOnAnMbrDisk) {
  const std::wstring m14 = L"检测到当前电脑CPU大于Intel 6th，无法安装win7系统";
  CheckRow rows[] = {
      {"an 8th generation Core", CpuPins("Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz", true), Image("win7", "x86"), true,
       9, m14, qx::utf8::Encode(m14), m14, L""},
      {"a 6th generation Core", CpuPins("Intel(R) Core(TM) i7-6700K CPU @ 4.00GHz", true), Image("win7", "x86"), true,
       0, L"", "", L"", L""},
  };
  for (CheckRow& r : rows) {
    SCOPED_TRACE(r.what);
    r.patch["firmware"] = "bios";
    MadeMachine machine(Base(r.patch));
    qx::test::InstallProduct(machine.Root(), server_);
    SetProbe(true);
    OnlineRenewEnvTestHandler handler(nullptr);
    EnvTestProbe::SetImage(handler, r.image);
    Expect(r, EnvTestProbe::Run(handler));
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
  }
}

// ---- Work space and work folders ----

const char kWork[] = "$$QXReNewSystem$$";

// A machine of the given drives (letter to patch) with C: of 64 GiB; the folders of drives
// beyond C: and D: made; the product's log in C:\logs.
class WorkFolders : public ::testing::Test {
 protected:
  void Make(const Json& drives) {
    Json desc = {{"drives", {{"C", {{"type", "fixed"}, {"size", 64 * kGiB}}}}}};
    for (auto& [letter, value] : drives.items()) {
      desc["drives"][letter] = {{"type", "fixed"}};
      desc["drives"][letter].merge_patch(value);
    }
    machine_ = std::make_unique<MadeMachine>(desc);
    log_ = std::make_unique<LogFile>();
    handler_ = std::make_unique<OnlineRenewEnvTestHandler>(nullptr);
    EnvTestProbe::SetImage(*handler_, Image("win10", "amdx64"));
  }
  void TearDown() override {
    handler_.reset();
    log_.reset();
    machine_.reset();
  }
  // A sparse file of that size (it takes no room from the drive).
  void Sparse(const std::string& relative, uint64_t size) {
    std::filesystem::create_directories(std::filesystem::path(machine_->Path(relative)).parent_path());
    std::ofstream(machine_->Path(relative)).close();
    std::filesystem::resize_file(machine_->Path(relative), size);
  }
  std::wstring WorkDir() const {
    const wchar_t* w = handler_->GetWorkDir();
    return w ? w : L"(null)";
  }
  std::unique_ptr<MadeMachine> machine_;
  std::unique_ptr<LogFile> log_;
  std::unique_ptr<OnlineRenewEnvTestHandler> handler_;
};

TEST_F(WorkFolders, TheFirstUnlockedNtfsDriveWithRoomIsChosenAndLogged) {
  Make({{"D", {{"fs", "FAT32"}, {"size", 20 * kGiB}}},
        {"E", {{"type", "fixed"}, {"fs", "NTFS"}, {"bitlocker", true}, {"size", 20 * kGiB}}},
        {"F", {{"type", "fixed"}, {"fs", "NTFS"}, {"size", 20 * kGiB}}}});
  EXPECT_TRUE(handler_->TestSysDriveFreeSpace());
  EXPECT_TRUE(handler_->TestWorkSpaceAvailable());
  EXPECT_EQ(WorkDir(), L"F:\\$$QXReNewSystem$$");
  EXPECT_STREQ(handler_->GetPeWorkDir(), L"C:\\$$QXReNewSystemPE$$");
  EXPECT_EQ(log_->Lines("Drive[").size(), 2u);
  EXPECT_EQ(log_->Lines("Drive[E:] 加密状态：True").size(), 1u);
  EXPECT_EQ(log_->Lines("Drive[F:] 加密状态：False").size(), 1u);
  for (const char* sub : {"pe", "image", "main", "config", "driver", "guid", "upgrades", "wifi_backup"})
    EXPECT_TRUE(std::filesystem::is_directory(machine_->Path(std::string("drives/F/") + kWork + "/" + sub))) << sub;
  EXPECT_TRUE(std::filesystem::is_directory(machine_->Path("drives/C/$$QXReNewSystemPE$$/guid")));
  EXPECT_FALSE(hostfs::Exists(std::string("drives/E/") + kWork));
  // Hidden, and nothing else besides being a folder.
  for (const wchar_t* folder : {L"F:\\$$QXReNewSystem$$", L"C:\\$$QXReNewSystemPE$$"})
    EXPECT_EQ(GetFileAttributesW(folder), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN});
}

TEST_F(WorkFolders, WhatAnEarlierRunLeftCountsTowardsTheEightGiB) {
  const std::string image = std::string("drives/D/") + kWork + "/image/" + kMd5 + ".wim";
  struct Row {
    const char* what;
    uint64_t free;  // the drive's size: it holds nothing that takes room
    uint64_t imageSize, tempSize, peSize;
    bool chosen;
  } rows[] = {
      {"exactly 8 GiB and nothing before", 8 * kGiB, 0, 0, 0, false},
      {"a 5 GiB image: 3.5 GiB is enough", 7 * kGiB / 2, 5 * kGiB, 0, 0, true},
      {"a 5 GiB image: 3 GiB is not", 3 * kGiB, 5 * kGiB, 0, 0, false},
      {"a 2 GiB temp file: 6.5 GiB", 13 * kGiB / 2, 0, 2 * kGiB, 0, true},
      {"a 2 GiB temp file: 6 GiB is not", 6 * kGiB, 0, 2 * kGiB, 0, false},
      {"image and temp file: only the image", 11 * kGiB / 2, 2 * kGiB, 5 * kGiB, 0, false},
      {"the PE package too", 2 * kGiB, 5 * kGiB, 0, 2 * kGiB, true},
      {"more than 8 GiB there: any room", kGiB / 1024, 9 * kGiB, 0, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Make({{"D", {{"fs", "NTFS"}, {"size", r.free}}}});
    if (r.imageSize || r.tempSize || r.peSize)
      std::filesystem::create_directories(machine_->Path(std::string("drives/D/") + kWork));
    if (r.imageSize) Sparse(image, r.imageSize);
    if (r.tempSize) Sparse(image + ".xltd", r.tempSize);
    if (r.peSize)
      Sparse(std::string("drives/D/") + kWork + "/pe/" +
                 (CBLLRegedit::IsEnablePePlus() ? "QXWinPE_Plus_online" : "QXWinPE_v2.3_online"),
             r.peSize);
    EXPECT_EQ(handler_->TestWorkSpaceAvailable(), r.chosen);
    EXPECT_EQ(WorkDir(), r.chosen ? L"D:\\$$QXReNewSystem$$" : L"(null)");
    // The PE folder is made on every test.
    EXPECT_STREQ(handler_->GetPeWorkDir(), L"C:\\$$QXReNewSystemPE$$");
    EXPECT_TRUE(std::filesystem::is_directory(machine_->Path("drives/C/$$QXReNewSystemPE$$/guid")));
    TearDown();
  }
}

TEST_F(WorkFolders, DriverKeepsItsContentWifiBackupIsEmptiedAndLocked) {
  Make({{"D", {{"fs", "NTFS"}, {"size", 20 * kGiB}}}});
  const std::string w = std::string("drives/D/") + kWork;
  hostfs::Put(w + "/driver/pack.7z", "drivers");
  hostfs::Put(w + "/wifi_backup/old.xml", "<key>secret</key>");
  ASSERT_TRUE(handler_->TestWorkSpaceAvailable());
  EXPECT_EQ(hostfs::Get(w + "/driver/pack.7z"), "drivers");
  EXPECT_FALSE(hostfs::Exists(w + "/wifi_backup/old.xml"));
  EXPECT_TRUE(std::filesystem::is_directory(machine_->Path(w + "/wifi_backup")));
  if (!hostfs::UserXattrs()) GTEST_SKIP() << "no user extended attributes here";
  // What netsh exports there later: an elevated token reads it, another is refused.
  const wchar_t* profile = L"D:\\$$QXReNewSystem$$\\wifi_backup\\WLAN-home.xml";
  HANDLE h = CreateFileW(profile, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
  machine_->Set("user.elevated", false);
  SetLastError(kUntouched);
  EXPECT_EQ(CreateFileW(profile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  SetLastError(kUntouched);
  EXPECT_EQ(
      CreateFileW(L"D:\\$$QXReNewSystem$$\\wifi_backup\\new.xml", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
      INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  // The other folders stay open to everyone.
  h = CreateFileW(L"D:\\$$QXReNewSystem$$\\driver\\pack.7z", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                  nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(WorkFolders, AFileNamedDriverMakesWayForTheFolder) {
  Make({{"D", {{"fs", "NTFS"}, {"size", 20 * kGiB}}}});
  hostfs::Put(std::string("drives/D/") + kWork + "/driver", "not a folder");
  ASSERT_TRUE(handler_->TestWorkSpaceAvailable());
  EXPECT_TRUE(std::filesystem::is_directory(machine_->Path(std::string("drives/D/") + kWork + "/driver")));
}

TEST_F(WorkFolders, WithoutAWorkPartitionOnlyThePeFolderIsMade) {
  Make({{"D", {{"fs", "FAT32"}, {"size", 20 * kGiB}}}});
  EXPECT_FALSE(handler_->TestWorkSpaceAvailable());
  EXPECT_EQ(WorkDir(), L"(null)");
  EXPECT_FALSE(hostfs::Exists(std::string("drives/C/") + kWork));
  EXPECT_TRUE(std::filesystem::is_directory(machine_->Path("drives/C/$$QXReNewSystemPE$$/guid")));
  EXPECT_EQ(GetFileAttributesW(L"C:\\$$QXReNewSystemPE$$"), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN});
}

TEST_F(WorkFolders, BeforeAnyTestThePeFolderStillHoldsItsMark) {
  Make({{"D", {{"fs", "NTFS"}, {"size", 20 * kGiB}}}});
  EXPECT_STREQ(handler_->GetPeWorkDir(), L"#:\\$$QXReNewSystemPE$$");
  EXPECT_EQ(handler_->GetWorkDir(), nullptr);
}

TEST_F(WorkFolders, TheSystemDriveNeedsMoreThanOneGiBFree) {
  Make({{"D", {{"fs", "NTFS"}, {"size", 20 * kGiB}}}});
  // What C: holds takes room: its size less its free space, read once while it is large.
  ULARGE_INTEGER total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", nullptr, &total, &free));
  const uint64_t held = total.QuadPart - free.QuadPart;
  const struct {
    const char* what;
    uint64_t size;
    bool passes;
  } rows[] = {
      {"1 GiB in all", kGiB, false},
      {"exactly 1 GiB free", held + kGiB, false},
      {"1 GiB and a cluster of 4 KiB free", held + kGiB + 4096, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    machine_->Set("drives.C.size", r.size);
    EXPECT_EQ(handler_->TestSysDriveFreeSpace(), r.passes);
  }
}

}  // namespace
