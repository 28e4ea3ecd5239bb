// The USB download page in the main window on the manual clock against the maker's server: the
// work drive, the resource list, each resource and the image checked by size and MD5 through cuts,
// partial files, corrupt and refused replies, the P2SP download and its HTTP fallback, the page's
// rows and its cancel.
#include "UDiskRenew/UDiskRenewDownloadHandler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "BLLUserMgr.h"
#include "ServiceSettings.h"
#include "UDiskRenew/UDiskRenewHandler.h"
#include "main_support.h"
#include "maker_server.h"
#include "qx/utf8.h"
#include "test_paths.h"
#include "vendor_modules.h"

namespace maintest {
namespace {

using qx::machine::Json;

constexpr uint64_t kGiB = uint64_t{1} << 30;
const char* const kKeys[] = {"boot",           "QXWinPE_v2.3_udisk", "Devices_Win10x64_db", "Devices_Win10x64_7z",
                             "DaemonX64_v1.1", "DaemonX86_v1.1"};
const char kImage[] = "images/usb-win10.esd";
const char kImagePath[] = "/files/images/usb-win10.esd";

std::string Md5(const std::string& path) { return qx::test::RunProgram("/usr/bin/md5sum", {path}).out.substr(0, 32); }

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteHost(const std::string& path, const std::string& bytes) {
  qx::test::RunProgram("/bin/mkdir", {"-p", path.substr(0, path.rfind('/'))});
  std::ofstream(path, std::ios::binary) << bytes;
}

bool HostExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class UDiskDownloadTest : public qx::test::OnMakerServer<InstalledMainWndTest> {
 protected:
  // With the plain-HTTP listener the network check asks.
  static void SetUpTestSuite() {
    server_ = new qx::test::MakerServer("127.0.0.1:0", "", "127.0.0.1:0");
    unsigned seed = 57;
    for (const char* key : kKeys) server_->put_file(std::string("resources/usb-") + key + ".bin", Bytes(key, seed++));
    server_->put_file(kImage, qx::test::RandomBytes(600000, 7));
  }
  static std::string Bytes(const std::string& key, unsigned seed) {
    return qx::test::RandomBytes(key.rfind("Daemon", 0) == 0 ? 3000 : 40000 + seed, seed);
  }
  void SetUp() override {
    MainWndTest::SetUp();
    machine_.Set("modules", qx::test::MissingVendorModules(true));
    machine_.Set("drives", {{"C", {{"size", 64 * kGiB}}}, {"D", {{"size", 20 * kGiB}, {"fs", "NTFS"}}}});
    server_->put_data("faults.json", "[]");
    server_->put_data(
        "config.json",
        R"({"code":200,"msg":"ok","data":{"app_id_xl":"qx-p2sp","ReportSwitch":"0","downloadToken":"T0K3N"}})");
    PutResources(nullptr);
    PutCatalogue(Md5(server_->files_dir() + "/" + kImage), "esd");
    qx::test::InstallProduct(machine_.Root(), server_);
    SetProbe(true);
    Forget();
  }
  // resources.json for the six keys; `change` may alter them.
  static void PutResources(const std::function<void(Json&)>& change) {
    Json resources = Json::object();
    for (const char* key : kKeys) {
      const std::string file = server_->files_dir() + "/resources/usb-" + key + ".bin";
      resources[key] = {{"file_name", std::string("usb-") + key + ".bin"},
                        {"file_size", ReadHost(file).size()},
                        {"file_md5", Md5(file)},
                        {"url", server_->url() + "/files/resources/usb-" + key + ".bin"}};
    }
    if (change) change(resources);
    server_->put_data("resources.json", resources.dump());
  }
  static void PutCatalogue(const std::string& md5, const std::string& suffix) {
    Json mirror = {{"mirror_val", "win10_pro_x64"},
                   {"mirror_name", "专业版"},
                   {"is_recommend", 1},
                   {"mirror_index", 1},
                   {"arch", "amdx64"},
                   {"mirror_size", ReadHost(server_->files_dir() + "/" + kImage).size()},
                   {"mirror_url", std::string("{base}{sp}") + kImagePath},
                   {"mirror_suffix", suffix},
                   {"mirror_md5", md5},
                   {"mirror_version", 19045},
                   {"version", "22H2"}};
    Json catalogue = {{"code", 200},
                      {"msg", "ok"},
                      {"result", Json::array({{{"system_val", "win10"},
                                               {"system_name", "Windows 10"},
                                               {"logo_url", "{base}/files/logos/win10.png"},
                                               {"data", Json::array({mirror})}}})}};
    server_->put_data("catalogue.json", catalogue.dump());
  }
  static void SetProbe(bool up) {
    maintest::SetProbe(up ? qx::utf8::Decode(server_->http_url()) : L"http://127.0.0.1:1/");
  }
  static SWindow* W(const wchar_t* name) {
    SWindow* page = drv::Find(L"page_udisk_renew");
    SWindow* w = page ? page->FindChildByName(name) : nullptr;
    return w ? w : drv::Find(name);
  }
  // The host path of a file in the work folder on D:.
  std::string Work(const std::string& rest) const { return machine_.Root() + "/drives/D/$$QXReNewSystem$$/" + rest; }
  std::string ImageFile() const { return Work("image/" + Md5(server_->files_dir() + "/" + kImage) + ".esd"); }
  static std::string Served(const std::string& rel) { return ReadHost(server_->files_dir() + "/" + rel); }
  // The window on the USB page with the catalogue's system chosen.
  CMainDlg* Open() {
    drv::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { EXPECT_TRUE(drv::Click(L"btn_confirm")); }});
    CMainDlg* dlg = CMainDlg::CreateMainWindow();
    EXPECT_TRUE(Until([dlg] { return dlg->IsReady() && !drv::StepsPending(); }));
    drv::ClearSteps();
    EXPECT_TRUE(drv::Click(L"btn_navigation_udisk_renew"));
    EXPECT_TRUE(Until([] { return !Text(W(L"text_select_system")).empty(); }));
    return dlg;
  }
  static int Page() { return Tab(L"tabctrl_page_udisk_renew_work")->GetCurSel(); }
  static UDiskRenewDownloadHandler* Download(CMainDlg* dlg) { return dlg->GetUDiskRenewHandler().GetDownloadHandler(); }
  // Starts the download page and waits for the build page or the error page.
  int Run(CMainDlg* dlg) {
    (void)dlg;
    EXPECT_TRUE(Tab(L"tabctrl_page_udisk_renew_work")->SetCurSel(1));
    EXPECT_TRUE(Until([] { return Page() == 2 || Page() == 3; }));
    return Page();
  }
  // The panel the error page shows, with its text.
  static std::wstring Shown() {
    for (const wchar_t* panel :
         {L"wnd_download_error_workspace", L"wnd_download_error_need_space", L"wnd_download_error_network"})
      if (W(panel)->IsVisible(TRUE)) return panel;
    if (W(L"wnd_download_error_common")->IsVisible(TRUE)) return Text(W(L"text_common_error"));
    return L"(none)";
  }
  // Requests for the file since `from`, with their ranges ("" for none).
  static std::vector<std::string> Requests(const std::string& target, size_t from) {
    std::vector<std::string> ranges;
    std::vector<nlohmann::json> log = server_->log();
    for (size_t i = from; i < log.size(); ++i)
      if (log[i].value("target", "") == target) ranges.push_back(log[i].value("range", ""));
    return ranges;
  }
  void Close() {
    delete CMainDlg::Instance();
    drv::PumpUntilIdle();
    Forget();
  }
};

TEST(UDiskDownloadRules, WorkDrivesAreTriedByLetterWithTheSystemDriveLast) {
  auto drive = [](char letter) {
    FixedDriveInfo d{};
    d.Letter = letter;
    return d;
  };
  struct Case {
    char system, a, b;
    bool before;
  } cases[] = {{'C', 'D', 'E', true},  {'C', 'E', 'D', false}, {'C', 'C', 'D', false}, {'C', 'D', 'C', true},
               {'c', 'C', 'Z', false}, {'E', 'D', 'E', true},  {'C', 'C', 'C', false}};
  for (const Case& c : cases) {
    SCOPED_TRACE((std::string{c.system, c.a, c.b}));
    EXPECT_EQ(UDiskRenewDownloadHandler::CompareWorkDrives(c.system, drive(c.a), drive(c.b)), c.before);
  }
}

TEST_F(UDiskDownloadTest, ARunFetchesEveryResourceAndTheImageThenOpensTheBuildPage) {
  const size_t from = server_->log().size();
  CMainDlg* dlg = Open();
  ASSERT_EQ(Run(dlg), 2) << qx::utf8::Encode(Shown());
  UDiskRenewDownloadHandler* page = Download(dlg);
  EXPECT_EQ(page->GetDownloadFolder(), L"D:\\$$QXReNewSystem$$");
  std::vector<std::string> keys;
  for (const auto& [key, file] : page->GetResourceMap()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"DaemonX64_v1.1", "DaemonX86_v1.1", "Devices_Win10x64_7z",
                                            "Devices_Win10x64_db", "QXWinPE_v2.3_udisk", "boot"}));
  for (const char* key : {"boot", "QXWinPE_v2.3_udisk"})
    EXPECT_EQ(ReadHost(Work(std::string("pe/usb-") + key + ".bin")),
              Served(std::string("resources/usb-") + key + ".bin"))
        << key;
  for (const char* key : {"Devices_Win10x64_db", "Devices_Win10x64_7z"})
    EXPECT_EQ(ReadHost(Work(std::string("driver/usb-") + key + ".bin")),
              Served(std::string("resources/usb-") + key + ".bin"));
  EXPECT_EQ(ReadHost(ImageFile()), Served(kImage));
  // Without the P2SP module the image came over HTTP, from the address without the CDN part.
  EXPECT_EQ(Requests(kImagePath, from), std::vector<std::string>{""});
  EXPECT_EQ(page->GetSystemPercent(), 100);
  EXPECT_EQ(page->GetFilePercent(), 100);
  EXPECT_EQ(page->GetFileCount(), 6);
  EXPECT_EQ(page->GetSystemCount(), 1);
  // The page is behind the build page now: its own flags tell what the last tick showed.
  drv::Advance(100);
  EXPECT_TRUE(W(L"icon_success_download_file")->IsVisible(FALSE));
  EXPECT_TRUE(W(L"icon_success_download_system")->IsVisible(FALSE));
  EXPECT_FALSE(W(L"textanimate_download_system")->IsVisible(FALSE));
  EXPECT_EQ(Text(W(L"text_download_file_count")), L"6");
  EXPECT_EQ(Text(W(L"text_dst_system")), L"Windows 10 专业版");
  // A second run finds everything complete: not one file is fetched again.
  const size_t second = server_->log().size();
  ASSERT_EQ(Run(dlg), 2);
  std::vector<nlohmann::json> log = server_->log();
  for (size_t i = second; i < log.size(); ++i)
    EXPECT_EQ(log[i].value("target", "").rfind("/files/", 0), std::string::npos) << log[i].dump();
  Close();
}

TEST_F(UDiskDownloadTest, ResourcesCompleteOnlyWithTheirSizeAndDigest) {
  const std::string boot = "/files/resources/usb-boot.bin";
  const std::string bytes = Served("resources/usb-boot.bin");
  const std::string part = bytes.substr(0, bytes.size() * 2 / 5);
  std::string wrong = bytes;
  wrong[5] ^= 0x40;
  struct Row {
    const char* what;
    std::string faults;
    std::string present;              // the file in pe\ before the run; empty: none
    std::vector<std::string> ranges;  // requests of boot
    std::wstring error;               // empty: the build page
  } rows[] = {
      {"a partial file resumes", "[]", part, {"bytes=" + std::to_string(part.size()) + "-"}, L""},
      {"a cut transfer resumes once",
       R"([{"path":")" + boot + R"(","cut":1000,"times":1}])",
       "",
       {"", "bytes=1000-"},
       L""},
      {"a full-size file of another digest is fetched from its start", "[]", wrong, {""}, L""},
      {"a corrupt byte on every reply fails after two attempts",
       R"([{"path":")" + boot + R"(","corrupt":10}])",
       "",
       {"", ""},
       L"必要文件下载失败，请重试"},
      {"a 404 writes nothing",
       R"([{"path":")" + boot + R"(","status":404}])",
       "",
       {"", ""},
       L"必要文件下载失败，请重试"},
      {"a refused resume deletes the partial file",
       R"([{"path":")" + boot + R"(","status":200,"times":1}])",
       part,
       {"bytes=" + std::to_string(part.size()) + "-", ""},
       L""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    server_->put_data("faults.json", r.faults);
    qx::test::RunProgram("/bin/rm", {"-rf", Work("")});
    if (!r.present.empty()) WriteHost(Work("pe/usb-boot.bin"), r.present);
    const size_t from = server_->log().size();
    CMainDlg* dlg = Open();
    const int page = Run(dlg);
    EXPECT_EQ(Requests(boot, from), r.ranges);
    if (r.error.empty()) {
      EXPECT_EQ(page, 2) << qx::utf8::Encode(Shown());
      EXPECT_EQ(ReadHost(Work("pe/usb-boot.bin")), bytes);
    } else {
      EXPECT_EQ(page, 3);
      EXPECT_EQ(Shown(), r.error);
      EXPECT_FALSE(HostExists(Work("pe/usb-boot.bin")) && ReadHost(Work("pe/usb-boot.bin")) != bytes);
      EXPECT_FALSE(HostExists(Work("image")) && HostExists(ImageFile()));
    }
    Close();
  }
}

TEST_F(UDiskDownloadTest, ServerNamesThatLeaveTheirFolderEndTheRunWithNothingWritten) {
  struct Row {
    const char* what;
    std::function<void()> put;
    std::wstring error;
  } rows[] = {
      {"a file name that climbs out", [] { PutResources([](Json& r) { r["boot"]["file_name"] = "..\\x"; }); },
       L"必要文件下载失败，请重试"},
      {"an image digest that is no digest", [] { PutCatalogue("..\\..\\0123456789abcdef0123456789", "esd"); },
       L"系统镜像下载失败，请重试"},
      {"an image suffix with a separator", [] { PutCatalogue(std::string(32, 'a'), "e\\sd"); },
       L"系统镜像下载失败，请重试"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.put();
    const size_t from = server_->log().size();
    CMainDlg* dlg = Open();
    EXPECT_EQ(Run(dlg), 3);
    EXPECT_EQ(Shown(), r.error);
    std::vector<nlohmann::json> log = server_->log();
    for (size_t i = from; i < log.size(); ++i) {
      const std::string target = log[i].value("target", "");
      EXPECT_NE(target.rfind("/files/resources/", 0), 0u) << target;
      EXPECT_NE(target.rfind("/files/images/", 0), 0u) << target;
    }
    EXPECT_FALSE(HostExists(machine_.Root() + "/drives/D/x"));
    Close();
    PutResources(nullptr);
    PutCatalogue(Md5(server_->files_dir() + "/" + kImage), "esd");
  }
}

TEST_F(UDiskDownloadTest, TheImageCompletesOnlyWithItsDigestOverHttp) {
  const std::string bytes = Served(kImage);
  const std::string path = kImagePath;
  struct Row {
    const char* what;
    std::string faults;
    std::string present;
    std::vector<std::string> ranges;
    std::wstring error;
  } rows[] = {
      {"a verified image is not fetched", "[]", bytes, {}, L""},
      {"a cut transfer resumes",
       R"([{"path":")" + path + R"(","cut":200000,"times":1}])",
       "",
       {"", "bytes=200000-"},
       L""},
      {"a corrupt image fails after two attempts",
       R"([{"path":")" + path + R"(","corrupt":100}])",
       "",
       {"", ""},
       L"系统镜像下载失败，请重试"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    server_->put_data("faults.json", r.faults);
    qx::test::RunProgram("/bin/rm", {"-rf", Work("")});
    if (!r.present.empty()) WriteHost(ImageFile(), r.present);
    const size_t from = server_->log().size();
    CMainDlg* dlg = Open();
    const int page = Run(dlg);
    EXPECT_EQ(Requests(path, from), r.ranges);
    if (r.error.empty()) {
      EXPECT_EQ(page, 2) << qx::utf8::Encode(Shown());
      EXPECT_EQ(ReadHost(ImageFile()), bytes);
    } else {
      EXPECT_EQ(page, 3);
      EXPECT_EQ(Shown(), r.error);
      EXPECT_FALSE(HostExists(ImageFile()));
    }
    Close();
  }
}

// The SDK module is loaded once per process: its suite runs alone, the module never hidden before.
class UDiskPeerDownloadTest : public UDiskDownloadTest {};

TEST_F(UDiskPeerDownloadTest, ThePeerCopyCountsOnlyWithItsDigestElseHttpBringsTheImage) {
  const std::string bytes = Served(kImage);
  const std::string cdn = std::string("/downs-win-ph9dhk") + kImagePath;
  struct Row {
    const char* what;
    Json calls;          // the machine's call rules
    std::string faults;  // the server's
    size_t fromCdn;      // at least this many CDN requests
    std::vector<std::string> plain;
  } rows[] = {
      {"the peer download finishes the image", Json::array(), "[]", 1, {}},
      {"a start that fails twice falls back to the address without the CDN part",
       Json::array({{{"call", "xl_dl_start_task"}, {"error", 1}}}),
       "[]",
       0,
       {""}},
      {"a corrupt peer copy is deleted and HTTP brings the good file",
       Json::array(),
       R"([{"path":")" + cdn + R"(","corrupt":100}])",
       1,
       {""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Json modules = Json::array();
    // The account module hands the SDK its application id.
    for (const char* name : {"WvHotPlug.dll", "catchhelper.dll", "node.dll"})
      modules.push_back({{"name", name}, {"missing", true}});
    machine_.Set("modules", modules);
    machine_.Set("faults", r.calls);
    server_->put_data("faults.json", r.faults);
    qx::test::RunProgram("/bin/rm", {"-rf", Work("")});
    const size_t from = server_->log().size();
    CMainDlg* dlg = Open();
    ASSERT_EQ(Run(dlg), 2) << qx::utf8::Encode(Shown());
    EXPECT_EQ(ReadHost(ImageFile()), bytes);
    if (r.fromCdn == 0) {
      EXPECT_TRUE(Requests(cdn, from).empty());
    } else {
      EXPECT_GE(Requests(cdn, from).size(), r.fromCdn);
    }
    EXPECT_EQ(Requests(kImagePath, from), r.plain) << ReadHost(machine_.Root() + "/out/vendor.jsonl");
    for (const char* temp : {".xltd", ".xltd.cfg"}) EXPECT_FALSE(HostExists(ImageFile() + temp)) << temp;
    Close();
  }
}

TEST_F(UDiskDownloadTest, AServerThatSendsNothingForTheStallTimeIsACut) {
  WritePrivateProfileStringW(L"Download", L"stall_seconds", L"1", GetServiceIniPath().c_str());
  Forget();
  const std::string boot = "/files/resources/usb-boot.bin";
  // Without the stall limit the first reply would hold the run for a minute.
  server_->put_data("faults.json", R"([{"path":")" + boot + R"(","delay_ms":60000,"times":1}])");
  CMainDlg* dlg = Open();
  ASSERT_EQ(Run(dlg), 2) << qx::utf8::Encode(Shown());
  EXPECT_EQ(ReadHost(Work("pe/usb-boot.bin")), Served("resources/usb-boot.bin"));
  Close();
}

TEST_F(UDiskDownloadTest, ACancelDuringTheImageEndsTheRunWithoutAnErrorAndThePageShowsAtBothScales) {
  // The image trickles in: the page stands in its second row.
  server_->put_data("faults.json", R"([{"path":")" + std::string(kImagePath) + R"(","slow":20000}])");
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    machine_.Set("monitors", Json::array({{{"width", 1920}, {"height", 1080}, {"dpi", dpi}}}));
    SLayoutSize::setDefUnit(SLayoutSize::dp);
    CMainDlg* dlg = Open();
    UDiskRenewDownloadHandler* page = Download(dlg);
    EXPECT_TRUE(Tab(L"tabctrl_page_udisk_renew_work")->SetCurSel(1));
    ASSERT_TRUE(Until([page] { return page->GetFilePercent() == 100 && page->GetSystemPercent() > 0; }));
    drv::Advance(100);
    EXPECT_TRUE(W(L"icon_success_download_file")->IsVisible(TRUE));
    EXPECT_TRUE(W(L"textanimate_download_system")->IsVisible(TRUE));
    EXPECT_FALSE(W(L"icon_success_download_system")->IsVisible(TRUE));
    EXPECT_EQ(Text(W(L"text_download_file_percent")), L"100");
    EXPECT_TRUE(drv::Shot(dlg->m_hWnd, ::testing::TempDir() + "udisk_download_" + std::to_string(dpi) + ".png"));
    std::vector<std::wstring> boxes;
    std::function<void()> arm = [&] {
      drv::OnModal(L"LAYOUT:XML_DLG_CUSTOM_TEXT", {[&] {
                     boxes.push_back(Text(W(L"text_content")));
                     arm();
                     EXPECT_TRUE(drv::Click(L"btn_confirm"));
                   }});
    };
    arm();
    EXPECT_TRUE(drv::Click(L"btn_cancel_make"));
    drv::PumpUntilIdle();
    drv::ClearSteps();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], L"执行该操作将取消制作U盘启动盘并清空\n当前所选U盘的空间。\n\n确定执行该操作吗?\n");
    // The run ends at its next block, silently: the device choice stays.
    const int before = page->GetSystemPercent();
    for (int i = 0; i < 40; ++i) drv::Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    drv::PumpUntilIdle();
    EXPECT_EQ(Page(), 0);
    EXPECT_LE(page->GetSystemPercent(), before + 5);
    Close();
  }
  SLayoutSize::setDefUnit(SLayoutSize::px);
}

TEST_F(UDiskDownloadTest, TheWorkDriveIsTheFirstNtfsDriveWithMoreFreeSpaceThanTheRunStillNeeds) {
  const Json fat = {{"size", 64 * kGiB}, {"fs", "FAT32"}};
  const Json d1 = {{"C", {{"size", 64 * kGiB}}}, {"D", {{"size", 1 * kGiB}, {"fs", "NTFS"}}}};
  const Json d2 = {{"C", {{"size", 64 * kGiB}}}, {"D", {{"size", 2 * kGiB}, {"fs", "NTFS"}}}};
  struct Row {
    const char* what;
    Json drives;
    uint64_t leftOnD;     // a sparse image part left on D: by an earlier run
    std::wstring folder;  // empty: the error page
    std::wstring error;
  } rows[] = {
      {"a FAT32 drive is never chosen, the system drive last",
       {{"C", {{"size", 64 * kGiB}}}, {"D", fat}},
       0,
       L"C:\\$$QXReNewSystem$$",
       L""},
      {"another NTFS drive before the system drive",
       {{"C", {{"size", 64 * kGiB}}}, {"D", {{"size", 9 * kGiB}, {"fs", "NTFS"}}}},
       0,
       L"D:\\$$QXReNewSystem$$",
       L""},
      {"8 GiB free exactly is not enough",
       {{"C", {{"size", 8 * kGiB}}}, {"D", {{"size", 8 * kGiB}, {"fs", "NTFS"}}}},
       0,
       L"",
       L"wnd_download_error_workspace"},
      {"an earlier run's part counts towards the 8 GiB",
       {{"C", {{"size", 64 * kGiB}}}, {"D", {{"size", 5 * kGiB}, {"fs", "NTFS"}}}},
       4 * kGiB,
       L"D:\\$$QXReNewSystem$$",
       L""},
      {"more than 8 GiB left leaves nothing to need", d2, 9 * kGiB, L"D:\\$$QXReNewSystem$$", L""},
      {"a drive short of the image and 1 GiB shows the disk-space panel", d1, 7 * kGiB + kGiB / 2, L"",
       L"wnd_download_error_need_space"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    machine_.Set("drives", r.drives);
    qx::test::RunProgram("/bin/rm", {"-rf", Work("")});
    if (r.leftOnD) {
      WriteHost(ImageFile() + ".xltd", "");
      qx::test::RunProgram("/usr/bin/truncate", {"-s", std::to_string(r.leftOnD), ImageFile() + ".xltd"});
    }
    CMainDlg* dlg = Open();
    const int page = Run(dlg);
    if (r.folder.empty()) {
      EXPECT_EQ(page, 3) << qx::utf8::Encode(Download(dlg)->GetDownloadFolder());
      EXPECT_EQ(Shown(), r.error);
    } else {
      EXPECT_EQ(page, 2) << qx::utf8::Encode(Shown());
      EXPECT_EQ(Download(dlg)->GetDownloadFolder(), r.folder);
      EXPECT_FALSE(HostExists(ImageFile() + ".xltd")) << "left on D: " << r.leftOnD;
    }
    if (r.error == L"wnd_download_error_need_space") {
      EXPECT_EQ(Text(W(L"text_drive")), L"D");
      // 1 GiB and the image: the unit steps up only while the truncated value is above 1024.
      EXPECT_EQ(Text(W(L"text_need_space")), L"1024.57MB");
    }
    Close();
  }
}

TEST_F(UDiskDownloadTest, ACancelInTheFramesFirstHalfSecondLeavesNoDownload) {
  CMainDlg* dlg = Open();
  const size_t from = server_->log().size();
  int answered = 0;
  std::function<void()> arm = [&] {
    drv::OnModal(L"LAYOUT:XML_DLG_CUSTOM_TEXT", {[&] {
                   ++answered;
                   arm();
                   EXPECT_TRUE(drv::Click(L"btn_confirm"));
                 }});
  };
  arm();
  EXPECT_TRUE(Tab(L"tabctrl_page_udisk_renew_work")->SetCurSel(1));
  drv::PumpUntilIdle();
  EXPECT_TRUE(drv::Click(L"btn_cancel_make"));
  drv::PumpUntilIdle();
  EXPECT_EQ(answered, 2);  // the confirmation and the preparation's result
  EXPECT_EQ(Page(), 0);
  // Past the frame's pause and any run it could have started.
  for (int i = 0; i < 100; ++i) drv::Advance(100);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  drv::PumpUntilIdle();
  std::vector<nlohmann::json> log = server_->log();
  for (size_t i = from; i < log.size(); ++i)
    EXPECT_EQ(log[i].value("target", "").find("getOtherSourceV2"), std::string::npos) << log[i].dump();
  EXPECT_EQ(Download(dlg)->GetFilePercent(), 0);
  drv::ClearSteps();
  Close();
}

}  // namespace
}  // namespace maintest
